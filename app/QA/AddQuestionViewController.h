#pragma once
// The first of the two asking screens: the question text (at most 500 characters) and one picture,
// uploaded at once; next hands both to the subject screen, which posts the question.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Views/BRVcamaraViewgate.h"
#include "app/Views/BaseViewController.h"
#include "app/Views/ImagePickerController.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextInput.h"

class AddQuestionViewController : public UIBaseViewController,
                                  public BRVcamaraViewgate,
                                  public imageSelectDelegate,
                                  public ui::ActionSheetDelegate,
                                  public ui::TextViewDelegate {
public:
    static constexpr size_t kMaxLength = 500;  // UTF-16 units
    static constexpr double kAlbumPictureSide = 450;
    static constexpr const char* kUploadKind = "Ask";

    explicit AddQuestionViewController(std::string nibName = "AddQuestionViewController");

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void responseUpdateData(std::shared_ptr<ResponseData> response, std::shared_ptr<KVError> error) override;

    // The crop screen's picture: shown and uploaded every time this screen is about to appear.
    void setImageQuestion(std::shared_ptr<ui::Image> picture) { imageQuestion_ = std::move(picture); }
    const std::shared_ptr<ui::Image>& imageQuestion() const { return imageQuestion_; }
    void receiveCroppedImage(const std::shared_ptr<ui::Image>& picture) override { setImageQuestion(picture); }
    // A picture from the camera or the crop screen: shown aspect-filled over the slot and uploaded.
    void captureImage(const std::shared_ptr<ui::Image>& picture) override;
    // A picture from the album: shown at 450 x 450 over the slot and uploaded.
    void selectedImage(const std::shared_ptr<ui::Image>& small, const std::shared_ptr<ui::Image>& big) override;

    // Picture sheet: 0 the album, 1 the camera when the sheet has three buttons.
    void clickedButtonAtIndex(ui::ActionSheet& sheet, int64_t buttonIndex) override;

    void textViewDidBeginEditing(ui::TextView&) override;
    void textViewDidEndEditing(ui::TextView& textView) override;
    void textViewDidChange(ui::TextView& textView) override;
    bool shouldChangeText(ui::TextView& textView, ui::TextRange range, const std::string& replacement) override;

    void btClickNext(ui::Control&);
    void imageSingleClick(ui::GestureRecognizer&);
    // 0 the album, 1 the camera.
    void showImagePicker(int64_t sourceType);
    void btClickHideKeyboard(ui::GestureRecognizer&);
    void clickLeftBt(ui::Control&);

    // The sample question for the placeholder is drawn with this source (tests make it predictable);
    // empty restores the default.
    static void setRandomSource(std::function<uint32_t()> source);

    std::shared_ptr<ui::Button> btNext() const { return btNext_.lock(); }
    void setBtNext(std::weak_ptr<ui::Button> v) { btNext_ = std::move(v); }
    std::shared_ptr<ui::TextView> textViewContent() const { return textViewContent_.lock(); }
    void setTextViewContent(std::weak_ptr<ui::TextView> v) { textViewContent_ = std::move(v); }
    std::shared_ptr<ui::Label> labPlaceholder() const { return labPlaceholder_.lock(); }
    void setLabPlaceholder(std::weak_ptr<ui::Label> v) { labPlaceholder_ = std::move(v); }
    std::shared_ptr<ui::ImageView> imageViewPic() const { return imageViewPic_.lock(); }
    void setImageViewPic(std::weak_ptr<ui::ImageView> v) { imageViewPic_ = std::move(v); }
    const std::optional<platform::Bytes>& dataObj() const { return dataObj_; }
    const std::shared_ptr<ui::ImageView>& imageViewBk() const { return imageViewBk_; }
    const std::optional<std::string>& attachId() const { return attachId_; }
    // Uploads sent whose reply has not come back.
    int uploadsOutstanding() const { return uploadsOutstanding_; }

private:
    std::shared_ptr<AddQuestionViewController> selfAsk();
    void upload();
    void goNext();
    void openCamera();

    std::shared_ptr<ui::Image> imageQuestion_;
    std::weak_ptr<ui::Button> btNext_;
    std::weak_ptr<ui::TextView> textViewContent_;
    std::weak_ptr<ui::Label> labPlaceholder_;
    std::weak_ptr<ui::ImageView> imageViewPic_;
    std::optional<platform::Bytes> dataObj_;
    std::shared_ptr<ui::ImageView> imageViewBk_;
    std::optional<std::string> attachId_;
    std::shared_ptr<ui::Button> backButton_;
    int uploadsOutstanding_ = 0;
    // Next was asked while an upload was outstanding: it runs when the upload's reply arrives.
    bool nextWaitsForUpload_ = false;
};
