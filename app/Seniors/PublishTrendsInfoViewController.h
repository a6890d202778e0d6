#pragma once
// The trend composer ("PublishTrendsInfoViewController" layout file): a text of at most 1000
// characters and up to three pictures, each uploaded once chosen, then one publish request with
// the text and the uploaded pictures' ids. A successful publish tells the opener's list to reload
// ("RefreshPersonPage_TrendList" from the own page, "RefreshSeniorFriend_TrendList" from the
// circle and the web pages) and closes the screen.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/Views/BaseViewController.h"
#include "app/Views/ImagePickerController.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextInput.h"

class PublishTrendsInfoViewController : public UIBaseViewController,
                                        public imageSelectDelegate,
                                        public ui::ActionSheetDelegate,
                                        public ui::TextViewDelegate {
public:
    static constexpr size_t kMaxLength = 1000;  // UTF-16 units
    static constexpr size_t kMaxPictures = 3;
    static constexpr int64_t kTileTag = 1203;
    static constexpr double kPictureSide = 200;  // pixels of an uploaded picture
    static constexpr double kTileGap = 5;
    static constexpr const char* kUploadKind = "MyDynamic";
    static constexpr const char* kRefreshPersonPage = "RefreshPersonPage_TrendList";
    static constexpr const char* kRefreshCircle = "RefreshSeniorFriend_TrendList";

    explicit PublishTrendsInfoViewController(std::string nibName = "PublishTrendsInfoViewController");
    ~PublishTrendsInfoViewController() override;

    void viewDidLoad() override;
    void responseUpdateData(std::shared_ptr<ResponseData> response, std::shared_ptr<KVError> error) override;

    // 0 opened from the own page, 1 from the circle or a web page.
    int64_t nParentType() const { return nParentType_; }
    void setNParentType(int64_t v) { nParentType_ = v; }

    // The picked picture: drawn into 200 x 200 pixels, shown as a tile and uploaded.
    void selectedImage(const std::shared_ptr<ui::Image>& small, const std::shared_ptr<ui::Image>& big) override;
    // Picture sheet: 0 the album, 1 the camera when the sheet has three buttons.
    void clickedButtonAtIndex(ui::ActionSheet& sheet, int64_t buttonIndex) override;

    void textViewDidBeginEditing(ui::TextView&) override;
    void textViewDidEndEditing(ui::TextView& textView) override;
    void textViewDidChange(ui::TextView& textView) override;
    bool shouldChangeText(ui::TextView& textView, ui::TextRange range, const std::string& replacement) override;

    void clickLeftBt(ui::Control&);
    // Publishes; waits for outstanding uploads, does nothing while a publish is outstanding.
    void clickRightBt(ui::Control&);
    void imageSingleClick(ui::GestureRecognizer&);
    void hideKeyboard(ui::GestureRecognizer&);

    std::shared_ptr<ui::TextView> textViewContent() const { return textViewContent_.lock(); }
    std::shared_ptr<ui::Label> labPlaceholder() const { return labPlaceholder_.lock(); }
    std::shared_ptr<ui::Label> labMaxWord() const { return labMaxWord_.lock(); }
    std::shared_ptr<ui::ImageView> imagViewPicBk() const { return imagViewPicBk_.lock(); }
    std::shared_ptr<ui::View> viewAddPicBk() const { return viewAddPicBk_.lock(); }
    ui::LayoutConstraint& layoutConstPicBkLeft() { return layoutConstPicBkLeft_; }
    const std::shared_ptr<ui::Button>& leftBtn() const { return leftBtn_; }
    const std::shared_ptr<ui::Button>& rightBtn() const { return rightBtn_; }
    const std::string& attachId() const { return attachId_; }
    const platform::Bytes& dataObj() const { return dataObj_; }
    bool bIsPublished() const { return bIsPublished_; }
    // The picture tiles on show, in their places.
    std::vector<std::shared_ptr<ui::ImageView>> tiles() const;
    size_t uploadsOutstanding() const;
    bool isPublishing() const { return publishing_; }

    // The layout file's builder.
    static std::shared_ptr<ui::View> build(ui::Responder* owner);

private:
    // One picture's upload: its tile and its own client, so that its reply finds its tile.
    struct Upload;

    std::shared_ptr<PublishTrendsInfoViewController> selfComposer();
    void showImagePicker(ui::ImagePickerSourceType source);
    void uploadEnded(const std::shared_ptr<Upload>& upload, const std::shared_ptr<ResponseData>& response,
                     const std::shared_ptr<KVError>& error);
    // Places the tiles from the start of the row and the add-picture image after them (hidden
    // once the row is full).
    void layoutTiles();
    void publish();
    void resetForm();
    void showRemaining(const std::string& text);

    int64_t nParentType_ = 0;
    std::string attachId_;
    platform::Bytes dataObj_;
    bool bIsPublished_ = false;
    bool publishing_ = false;
    // Publish was pressed while uploads were outstanding: it runs when the last one has come back.
    bool publishWaitsForUploads_ = false;
    std::vector<std::shared_ptr<Upload>> uploads_;
    std::weak_ptr<ui::TextView> textViewContent_;
    std::weak_ptr<ui::Label> labPlaceholder_, labMaxWord_;
    std::weak_ptr<ui::ImageView> imagViewPicBk_;
    std::weak_ptr<ui::View> viewAddPicBk_;
    ui::LayoutConstraint layoutConstPicBkLeft_{"imagViewPicBk.left", 0};
    std::shared_ptr<ui::Button> leftBtn_, rightBtn_;
};
