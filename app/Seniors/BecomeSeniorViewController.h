#pragma once
// Step two of the request to be certified as a senior: a picture of the identity card and one of
// the diploma, each uploaded as soon as it is picked, and the request itself with the values of
// step one. Leaving it, or a request that went through, closes both steps.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/Seniors/SeniorCertificationPanels.h"
#include "app/Views/BaseViewController.h"
#include "app/Views/ImagePickerController.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Alert.h"
#include "platform/ui/ScrollView.h"

class BecomeSeniorViewController : public UIBaseViewController,
                                   public imageSelectDelegate,
                                   public ui::ActionSheetDelegate {
public:
    static constexpr const char* kUploadKind = "Member";
    static constexpr double kPictureSide = 200;
    static constexpr double kCloseDelay = 1.0;

    explicit BecomeSeniorViewController(std::string nibName = "BecomeSeniorViewController");
    ~BecomeSeniorViewController() override;

    void viewDidLoad() override;
    void responseUpdateData(std::shared_ptr<ResponseData> response, std::shared_ptr<KVError> error) override;

    // ---- Values of step one
    const std::string& name() const { return name_; }
    void setName(const std::string& v) { name_ = v; }
    const std::optional<std::string>& SexId() const { return SexId_; }
    void setSexId(std::optional<std::string> v) { SexId_ = std::move(v); }
    const std::string& birthDayDate() const { return birthDayDate_; }
    void setBirthDayDate(const std::string& v) { birthDayDate_ = v; }
    const std::string& UniversityId() const { return UniversityId_; }
    void setUniversityId(const std::string& v) { UniversityId_ = v; }
    const std::string& SpecialityId() const { return SpecialityId_; }
    void setSpecialityId(const std::string& v) { SpecialityId_ = v; }
    const std::string& seniorDate() const { return seniorDate_; }
    void setSeniorDate(const std::string& v) { seniorDate_ = v; }

    // ---- Actions
    // An upload button: its tag (0 identity card, 1 diploma) says which picture is chosen.
    void btClickUploadPic(ui::Control& button);
    // The source menu: the album, and the camera when the device has one.
    void imageSingleClick();
    void clickedButtonAtIndex(ui::ActionSheet& sheet, int64_t buttonIndex) override;
    void showImagePicker(ui::ImagePickerSourceType source);
    void selectedImage(const std::shared_ptr<ui::Image>& small, const std::shared_ptr<ui::Image>& big) override;
    // Sends the request once at least one picture is on the server.
    void btClickConfirmAction(ui::Control&);
    // Back to the screen under both steps.
    void clickLeftBt(ui::Control&);

    // ---- State
    std::shared_ptr<ui::ScrollView> scrollVSendiorBk() const { return scrollVSendiorBk_; }
    const std::shared_ptr<IDCardSeniorView>& cardView() const { return cardView_; }
    const std::shared_ptr<DiplomaSeniorView>& diplomaView() const { return diplomaView_; }
    const std::shared_ptr<ui::Button>& confirmButton() const { return confirmButton_; }
    const platform::Bytes& dataObj() const { return dataObj_; }
    int64_t nImageClickType() const { return nImageClickType_; }
    const std::string& idCardPicId() const { return idCardPicId_; }
    const std::string& diplomaPicId() const { return diplomaPicId_; }
    const std::shared_ptr<ui::Button>& leftBtn() const { return leftBtn_; }

private:
    std::shared_ptr<BecomeSeniorViewController> selfStep();
    // Pops to the first screen under the two steps; nothing when the stack holds only them.
    void leaveBothSteps();
    // Instructions, button and height of one panel.
    void setUpPanel(SeniorCertificationPanel& panel, const std::string& remark, int64_t tag);
    std::shared_ptr<ui::ImageView> pictureViewOf(int64_t kind) const;

    std::string name_;
    std::optional<std::string> SexId_;
    std::string birthDayDate_, UniversityId_, SpecialityId_, seniorDate_;
    std::shared_ptr<ui::ScrollView> scrollVSendiorBk_;
    std::shared_ptr<IDCardSeniorView> cardView_;
    std::shared_ptr<DiplomaSeniorView> diplomaView_;
    std::shared_ptr<ui::Button> confirmButton_;
    platform::Bytes dataObj_;
    int64_t nImageClickType_ = 0;
    std::string idCardPicId_, diplomaPicId_;
    // The upload on its way: its kind and the picture its panel showed before, put back if it fails.
    std::optional<int64_t> uploadingKind_;
    std::shared_ptr<ui::Image> pictureBeforeUpload_;
    std::shared_ptr<platform::dispatch::Timer> closeTimer_;
    std::shared_ptr<ui::Button> leftBtn_;
};
