#pragma once
// The profile editor ("编辑个人信息"): the member's avatar, nickname, sex, identity, phone,
// undergraduate school, graduate school with speciality, subjects and signature, loaded from the
// profile action, edited in place (text inputs, bottom-sheet pickers, the picture chooser) and sent
// whole with one save. After a successful save the stored profile takes the new values, the opener
// is told (refreshUserInfo) and the screen closes 1.0 s later.
//
// The layout file "EditPersonalInfoViewController" supplies the table and its bottom constraint.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/Shell/CommonPickerMultSelectView.h"
#include "app/Views/BaseViewController.h"
#include "app/Views/ImagePickerController.h"
#include "app/Views/KLRPickerView.h"
#include "app/Views/KLRSectionPickerView.h"
#include "app/Views/KVLazyImageView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextInput.h"

class EditPersonalInfoDelegate {
public:
    virtual ~EditPersonalInfoDelegate() = default;
    // After a successful save.
    virtual void refreshUserInfo() {}
};

class EditPersonalInfoViewController : public UIBaseViewController,
                                       public ui::TableViewDataSource,
                                       public ui::TableViewDelegate,
                                       public KLRPickerDelegate,
                                       public KLRSectionPickerDelegate,
                                       public CommonPickerMultSelectDelegate,
                                       public KVLazyImageViewSingleClickDelegate,
                                       public imageSelectDelegate,
                                       public ui::ActionSheetDelegate {
public:
    // The rows, by their "itemIndex".
    enum Item : int64_t {
        kAvatar = 0,
        kName = 1,
        kSex = 2,
        kIdentity = 3,
        kPhone = 4,
        kUndergraduate = 5,
        kGraduate = 6,
        kSubjects = 7,
        kSignature = 8,
        kItemCount = 9
    };
    // The tag of the button the save's delayed close passes: the opener is told.
    static constexpr int64_t kSavedCloseTag = 99;
    static constexpr double kCloseDelay = 1.0;
    // The side of a newly chosen avatar, in points.
    static constexpr double kAvatarSide = 200;
    static constexpr int64_t kSeparatorTag = 1002;

    explicit EditPersonalInfoViewController(std::string nibName = "EditPersonalInfoViewController");
    ~EditPersonalInfoViewController() override;

    void viewDidLoad() override;

    void initMenu();
    void registerForKeyboardNotifications();
    void keyboardWillShow(const platform::Notification& notification);
    void btClickHideKeyboard(ui::GestureRecognizer& gesture);

    // Opens the picker of the value label's row.
    void btClickLab(ui::GestureRecognizer& gesture);
    void clickRightBt(ui::Control* sender);
    // Tag 99: the delegate is told first. Then the screen closes.
    void clickLeftBt(ui::Control* sender);
    void saveUserModifyInfo();

    // ---- Avatar
    void imageSingleClick(KVLazyImageView& view) override;
    void clickedButtonAtIndex(ui::ActionSheet& sheet, int64_t buttonIndex) override;
    // 0 photo library, 1 camera.
    void showImagePicker(int64_t sourceType);
    void selectedImage(const std::shared_ptr<ui::Image>& small, const std::shared_ptr<ui::Image>& big) override;

    // ---- Pickers
    void CommonPickerSelectData(KLRPickerView& picker) override;
    void KLRPickerDidChangeDataStatus(KLRPickerView& picker) override;
    void pickerDidChangeSectionStatus(KLRSectionPickerView& picker) override;
    void CommonPickerMultSelectStatus(CommonPickerMultSelectView& picker) override;

    // ---- Table
    int64_t numberOfSections(ui::TableView&) override { return 1; }
    int64_t numberOfRows(ui::TableView& tableView, int64_t section) override;
    std::optional<double> heightForRow(ui::TableView& tableView, ui::IndexPath indexPath) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& tableView, ui::IndexPath indexPath) override;
    void didSelectRow(ui::TableView& tableView, ui::IndexPath indexPath) override;
    std::shared_ptr<ui::View> getCellView(ui::IndexPath indexPath);

    void responseUpdateData(std::shared_ptr<ResponseData> response, std::shared_ptr<KVError> error) override;

    // The row record of an item; null before the profile has come.
    const platform::Value* rowRecord(int64_t item) const;
    // The avatar text a save sends: the Base64 JPEG of the picture chosen in this edit, else of
    // the downloaded avatar; "" when there is neither (the placeholder is never sent).
    std::string avatarForSave() const;

    // ---- Fields
    std::shared_ptr<EditPersonalInfoDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<EditPersonalInfoDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<ui::TableView> tableViewPersonalInfo() const { return tableViewPersonalInfo_.lock(); }
    void setTableViewPersonalInfo(std::weak_ptr<ui::TableView> v) { tableViewPersonalInfo_ = std::move(v); }
    ui::LayoutConstraint& layoutConstTableViewBottom() { return layoutConstTableViewBottom_; }
    // The one section's rows (an array of row records); empty until the profile reply.
    const platform::Value& groupList() const { return groupList_; }
    const std::shared_ptr<KVLazyImageView>& kvlUserHead() const { return kvlUserHead_; }
    const std::shared_ptr<ui::TextField>& textFieldName() const { return textFieldName_; }
    const std::shared_ptr<ui::Label>& labSex() const { return labSex_; }
    const std::shared_ptr<ui::Label>& labIdentity() const { return labIdentity_; }
    const std::shared_ptr<ui::TextField>& textFieldPhone() const { return textFieldPhone_; }
    const std::shared_ptr<ui::Label>& labUndergraduateCollege() const { return labUndergraduateCollege_; }
    const std::shared_ptr<ui::Label>& labSeniorCollege() const { return labSeniorCollege_; }
    const std::shared_ptr<ui::Label>& labGooddiscipLine() const { return labGooddiscipLine_; }
    const std::shared_ptr<ui::TextView>& textViewSignature() const { return textViewSignature_; }
    const std::shared_ptr<KLRPickerView>& locatePicker() const { return locatePicker_; }
    const std::shared_ptr<KLRSectionPickerView>& locateSectionPicker() const { return locateSectionPicker_; }
    const std::shared_ptr<CommonPickerMultSelectView>& locateMultPicker() const { return locateMultPicker_; }
    int64_t nCurItemIndex() const { return nCurItemIndex_; }
    const std::shared_ptr<ui::Image>& chosenAvatar() const { return chosenAvatar_; }

private:
    std::shared_ptr<EditPersonalInfoViewController> selfEditor();
    platform::Value& rows() { return groupList_; }
    platform::Value* mutableRow(int64_t item);
    // Rebuilds every row from the records, after the typed texts were written back into them.
    void reloadRows();
    void keepTypedTexts();
    void buildRows(const platform::Value& info);
    void openPicker(int64_t item, bool fromLabel);
    void openSectionPicker(int64_t item);
    void openSchoolPicker(int64_t item);
    void openSubjectPicker(bool withChosen);
    void showSchoolPicker(const platform::Value& provinces);
    // A cancelled sheet lets go of its field.
    template <class Sheet>
    void dropOnCancel(const std::shared_ptr<Sheet>& sheet,
                      std::shared_ptr<Sheet> EditPersonalInfoViewController::*field);
    std::shared_ptr<ui::Label> valueLabel(double width, int64_t position);
    std::shared_ptr<ui::TextField> textField(double width, const std::string& placeholder, const std::string& text);

    std::weak_ptr<EditPersonalInfoDelegate> delegate_;
    std::weak_ptr<ui::TableView> tableViewPersonalInfo_;
    ui::LayoutConstraint layoutConstTableViewBottom_{"tableView.bottom", 0};
    platform::Value groupList_ = platform::Value::array();
    std::shared_ptr<KVLazyImageView> kvlUserHead_;
    std::shared_ptr<ui::TextField> textFieldName_, textFieldPhone_;
    std::shared_ptr<ui::Label> labSex_, labIdentity_, labUndergraduateCollege_, labSeniorCollege_, labGooddiscipLine_;
    std::shared_ptr<KLRPickerView> locatePicker_;
    std::shared_ptr<KLRSectionPickerView> locateSectionPicker_;
    std::shared_ptr<CommonPickerMultSelectView> locateMultPicker_;
    int64_t nCurItemIndex_ = 0;
    std::shared_ptr<ui::TextView> textViewSignature_;
    // The picture chosen in this edit, already 200 x 200 when it came big; survives row rebuilds.
    std::shared_ptr<ui::Image> chosenAvatar_;
    std::shared_ptr<ui::Button> backButton_, saveButton_;
    std::shared_ptr<ui::GestureRecognizerDelegate> inputTaps_;
};
