// What the web pages ask of the root tab controller: dialling after a confirmation, the page's
// alert with its "returnHome" call, and a picture picked, uploaded and handed back to the page.
#include "app/Class/NavController/CustomerUITab.h"
#include "app/Common/DaoUtils.h"
#include "app/Common/Utility.h"
#include "app/Views/Web/CommonClient.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImagePicker.h"

namespace {

constexpr const char* kUploadKind = "FunnyTesting";
constexpr double kUploadSide = 200;

}  // namespace

// The number is kept in strPhone_ because the dial happens later, in the alert handler: only
// button 1 of the kAlertDial alert calls it, and only while strPhone_ is not empty.
void CustomerUITab::callPhone(const std::string& number) {
    strPhone_ = number;
    auto alert = std::make_shared<ui::AlertView>("", number, std::static_pointer_cast<CustomerUITab>(self()), "取消",
                                                 std::vector<std::string>{"拨打"});
    alert->setTag(kAlertDial);
    alert->show();
}

// The page alert has just the one button, index 0, and pressing it runs returnHome() in the
// current page.
void CustomerUITab::showAleartMsg(const std::string& title, const std::string& content) {
    auto alert =
        std::make_shared<ui::AlertView>(title, content, std::static_pointer_cast<CustomerUITab>(self()), "确定");
    alert->setTag(kAlertPage);
    alert->show();
}

void CustomerUITab::imageSingleClick() {
    std::vector<std::string> buttons = {"从相册里选择"};
    // The camera option is added only when a camera is available, so the sheet has either three
    // buttons (album, camera, cancel) or two.
    if (ui::ImagePicker::isSourceTypeAvailable(ui::ImagePickerSourceType::Camera)) buttons.push_back("拍照");
    auto sheet = std::make_shared<ui::ActionSheet>("", std::static_pointer_cast<CustomerUITab>(self()), "取消",
                                                   std::nullopt, buttons);
    sheet->showInView(view());
}

void CustomerUITab::clickedButtonAtIndex(ui::ActionSheet& sheet, int64_t buttonIndex) {
    // Index 1 opens the camera only when the sheet has three buttons, and index 0 always opens the
    // album; any other index does nothing.
    if (sheet.numberOfButtons() == 3 && buttonIndex == 1)
        showImagePicker(1);
    else if (buttonIndex == 0)
        showImagePicker(0);
}

// A sourceType of 1 selects the camera and any other value the photo library. The picked picture
// comes back through selectedImage, because this controller is the picker's selDelegate.
void CustomerUITab::showImagePicker(int64_t sourceType) {
    auto picker = std::make_shared<ImagePickerController>();
    picker->setAllowsEditing(true);
    picker->setSelDelegate(std::static_pointer_cast<CustomerUITab>(self()));
    picker->setSourceType(sourceType == 1 ? ui::ImagePickerSourceType::Camera
                                          : ui::ImagePickerSourceType::PhotoLibrary);
    presentViewController(picker, true);
}

void CustomerUITab::selectedImage(const std::shared_ptr<ui::Image>& small, const std::shared_ptr<ui::Image>& big) {
    // A large picture is scaled to a 200 by 200 square; without one, the small picture is used
    // unchanged.
    auto picture = big ? Utility::scaleToSize(big, {kUploadSide, kUploadSide}) : small;
    if (!picture) return;
    auto data = picture->jpegData(1.0);
    if (data.empty()) return;
    // The loading indicator stays up until responseUpdateData hides it, and the reply then reaches
    // uploadPictureReply.
    showLoading();
    bLL_->mainIndex_personPage_upLoadPic(Utility::convertImageToBase64(data), kUploadKind);
}

void CustomerUITab::uploadPictureReply(const platform::Value& info) {
    std::optional<platform::Value> id;
    if (info.is_object() && info.contains("ID")) id = info["ID"];
    std::string pictureId = DaoUtils::stringValueFromObj(id, "");
    // A reply without an ID, or with an empty one, leaves the page untold.
    if (pictureId.empty()) return;
    // The id goes in as a quoted literal, so nothing in it can end the string.
    CommonClient::runInCurrentPage(
        std::string("uploadPicCallback(").append(ui::scriptStringLiteral(pictureId)).append(")"));
}
