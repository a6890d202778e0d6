/*
 * Runs the trend composer: a layout builder makes the text box, counter and picture row and hands
 * weak references to the controller, edits are held to kMaxLength UTF-16 units, and each picked
 * picture becomes a tile with its own upload client. Each upload reply lands in uploadEnded, which
 * either drops the tile or appends the returned id to attachId_. publish then sends the text with
 * those ids through the controller's own client. A publish pressed while uploads are outstanding
 * waits on publishWaitsForUploads_ and runs from the last successful reply. The publish reply
 * resets the form, posts a refresh notification chosen by nParentType_ and pops the screen.
 */
#include "app/Seniors/PublishTrendsInfoViewController.h"

#include <algorithm>

#include "app/Common/Utility.h"
#include "app/Views/CustomerControl.h"
#include "app/Views/Style.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Utf16.h"
#include "platform/foundation/ValueHelpers.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"

namespace {

// Side of the add-picture image and height of the picture row; layoutTiles falls back to it when
// the add image is gone.
constexpr double kTileSide = 70;

// Registers build under the layout file's name during static initialisation, so
// LayoutRegistry::load can find it by that name.
const bool layoutsPublishTrendsInfoViewControllerRegistered = [] {
    ui::LayoutRegistry::add("PublishTrendsInfoViewController", PublishTrendsInfoViewController::build);
    return true;
}();

// Counter text: the units left before kMaxLength, never below zero, followed by a fixed suffix.
// For 990 units it gives 10; for 1000 or more it gives 0, so the size_t subtraction never wraps.
std::string remainingText(size_t length) {
    const size_t max = PublishTrendsInfoViewController::kMaxLength;
    return std::to_string(length >= max ? 0 : max - length) + "字";
}

// The picture id of an upload reply: "info"."ID" as text (a number is taken as its digits).
std::string uploadedId(const platform::Value& data) {
    // Any other shape of reply yields an empty id, which uploadEnded treats as a failed upload.
    // For {"info":{"ID":42}} dump() gives "42", and {"info":{"ID":"42"}} gives the same text
    // directly.
    if (!data.is_object() || !data.contains("info") || !data["info"].is_object()) return {};
    const auto& info = data["info"];
    if (!info.contains("ID")) return {};
    const auto& id = info["ID"];
    if (id.is_string()) return id.get<std::string>();
    if (id.is_number_integer()) return id.dump();
    return {};
}

// Strips semicolons from both ends only: "12;34;" becomes "12;34" and ";;" becomes empty, while
// inner runs stay as they are.
std::string trimmedSemicolons(const std::string& ids) {
    const size_t first = ids.find_first_not_of(';');
    if (first == std::string::npos) return {};
    // The length runs from the first to the last non-semicolon inclusive, hence the + 1.
    return ids.substr(first, ids.find_last_not_of(';') - first + 1);
}

}  // namespace

// An upload's client answers here; the composer is held weakly, so a closed composer hears nothing.
struct PublishTrendsInfoViewController::Upload : CommonBLLNetDataDelegate,
                                                 std::enable_shared_from_this<PublishTrendsInfoViewController::Upload> {
    std::weak_ptr<PublishTrendsInfoViewController> composer;
    // The tile showing this picture; uploadEnded takes it out of the row when the upload fails.
    std::shared_ptr<ui::ImageView> tile;
    // Each upload has its own client, so several can be outstanding at once and each reply comes
    // back through this object.
    std::shared_ptr<CommonBll> bll = std::make_shared<CommonBll>();
    // True from creation until the reply arrives; uploadsOutstanding counts these.
    bool outstanding = true;

    void responseUpdateData(std::shared_ptr<ResponseData> response, std::shared_ptr<KVError> error) override {
        // shared_from_this hands over the same pointer that uploads_ stores, which is how
        // uploadEnded finds and erases the entry.
        if (auto owner = composer.lock()) owner->uploadEnded(shared_from_this(), response, error);
    }
};

PublishTrendsInfoViewController::PublishTrendsInfoViewController(std::string nibName)
    : UIBaseViewController(std::move(nibName)) {
    (void)layoutsPublishTrendsInfoViewControllerRegistered;
    // The nav buttons are made before the view loads, because setNavBar needs them; their targets
    // are attached in viewDidLoad through selfComposer.
    leftBtn_ = ui::Button::withType(ui::ButtonType::Custom);
    leftBtn_->setImage(Utility::getImageFromNamed("Nav_back"), ui::StateNormal);
    leftBtn_->setFrame({0, 0, 40, 28});
    rightBtn_ = ui::Button::withType(ui::ButtonType::Custom);
    rightBtn_->setImage(Utility::getImageFromNamed("Nav_Save"), ui::StateNormal);
    rightBtn_->setFrame({0, 0, 51, 29});
    CustomerControl::setNavBar("发表动态", navigationItem(), leftBtn_, rightBtn_);
}

PublishTrendsInfoViewController::~PublishTrendsInfoViewController() {
    // Cancels every upload's client when the composer goes; any reply that still comes finds the
    // weak composer expired.
    for (auto& upload : uploads_) upload->bll->cancel();
}

std::shared_ptr<PublishTrendsInfoViewController> PublishTrendsInfoViewController::selfComposer() {
    // self() gives a base-class pointer; the static cast holds because this object is a composer.
    return std::static_pointer_cast<PublishTrendsInfoViewController>(self());
}

// ---- Layout file: the text box with its placeholder and counter, the picture row below it.

std::shared_ptr<ui::View> PublishTrendsInfoViewController::build(ui::Responder* owner) {
    // Sizes follow the screen: the page is the screen height minus 64, the text box spans y 10 to
    // 210, and the picture row starts at 225, 15 below the box.
    const auto screen = ui::Screen::bounds();
    const double w = screen.width();
    auto view = std::make_shared<ui::View>(ui::Rect{0, 0, w, screen.height() - 64});
    view->setBackgroundColor(style::kPageBackground);
    auto box = std::make_shared<ui::View>(ui::Rect{0, 10, w, 200});
    box->setBackgroundColor(ui::Color::whiteColor());
    auto text = std::make_shared<ui::TextView>(ui::Rect{15, 10, w - 30, 160});
    text->setFont(ui::Font::systemFont(15));
    // The placeholder lies over the text view and takes no touches, so taps reach the text view
    // beneath.
    auto placeholder = style::label({20, 18, w - 40, 20}, 15, ui::Color::gray(0.7), "分享你的考研点滴…");
    placeholder->setUserInteractionEnabled(false);
    auto remaining =
        style::label({w - 115, 174, 100, 20}, 13, ui::Color::grayColor(), remainingText(0), ui::TextAlignment::Right);
    box->addSubview(text);
    box->addSubview(placeholder);
    box->addSubview(remaining);
    auto row = std::make_shared<ui::View>(ui::Rect{15, 225, w - 30, kTileSide});
    auto add = std::make_shared<ui::ImageView>(ui::Rect{0, 0, kTileSide, kTileSide});
    add->setImage(Utility::getImageFromNamed("PublishTrends_AddPic"));
    add->setUserInteractionEnabled(true);
    row->addSubview(add);
    view->addSubview(box);
    view->addSubview(row);
    // When the owner is not a composer, or is null, the weak fields stay empty, and the methods
    // below check each accessor before use.
    if (auto composer = dynamic_cast<PublishTrendsInfoViewController*>(owner)) {
        composer->textViewContent_ = text;
        composer->labPlaceholder_ = placeholder;
        composer->labMaxWord_ = remaining;
        composer->imagViewPicBk_ = add;
        composer->viewAddPicBk_ = row;
    }
    return view;
}

void PublishTrendsInfoViewController::viewDidLoad() {
    UIBaseViewController::viewDidLoad();
    // This shared pointer is the target and delegate for every control set up below.
    auto me = selfComposer();
    leftBtn_->addTarget(me, &PublishTrendsInfoViewController::clickLeftBt, ui::TouchUpInside);
    rightBtn_->addTarget(me, &PublishTrendsInfoViewController::clickRightBt, ui::TouchUpInside);
    attachId_.clear();
    // A tap anywhere closes the keyboard; the controls beneath still get their taps.
    auto anywhere = std::make_shared<ui::TapGestureRecognizer>();
    anywhere->setCancelsTouchesInView(false);
    anywhere->addTarget(me, &PublishTrendsInfoViewController::hideKeyboard);
    view()->addGestureRecognizer(anywhere);
    if (auto add = imagViewPicBk()) {
        auto tap = std::make_shared<ui::TapGestureRecognizer>();
        tap->addTarget(me, &PublishTrendsInfoViewController::imageSingleClick);
        add->addGestureRecognizer(tap);
    }
    // The composer receives the text view callbacks that keep the counter and placeholder right.
    if (auto text = textViewContent()) text->setDelegate(std::static_pointer_cast<ui::TextViewDelegate>(me));
    // Stays false until a publish succeeds in responseUpdateData.
    bIsPublished_ = false;
}

void PublishTrendsInfoViewController::hideKeyboard(ui::GestureRecognizer& tap) {
    // The tap point is converted into the text view's coordinates so it can be tested against its
    // bounds.
    auto text = textViewContent();
    if (!text) return;
    // A tap on the text box itself puts the caret there.
    if (text->bounds().contains(tap.locationInView(text.get()))) return;
    text->resignFirstResponder();
}

void PublishTrendsInfoViewController::clickLeftBt(ui::Control&) {
    // Leaves without publishing; the destructor cancels any uploads still outstanding.
    if (auto nav = navigationController()) nav->popViewController(true);
}

// ---- Text

void PublishTrendsInfoViewController::showRemaining(const std::string& text) {
    // Counts UTF-16 units, matching the limit check in shouldChangeText.
    if (auto remaining = labMaxWord()) remaining->setText(remainingText(platform::utf16Length(text)));
}

void PublishTrendsInfoViewController::textViewDidBeginEditing(ui::TextView&) {
    if (auto placeholder = labPlaceholder()) placeholder->setHidden(true);
}

void PublishTrendsInfoViewController::textViewDidEndEditing(ui::TextView& textView) {
    // Shown again only when the box is left empty.
    if (auto placeholder = labPlaceholder()) placeholder->setHidden(!textView.text().empty());
}

void PublishTrendsInfoViewController::textViewDidChange(ui::TextView& textView) {
    // Follows each edit, so pasting or deleting shows or hides the placeholder at once.
    if (auto placeholder = labPlaceholder()) placeholder->setHidden(!textView.text().empty());
}

bool PublishTrendsInfoViewController::shouldChangeText(ui::TextView& textView, ui::TextRange range,
                                                       const std::string& replacement) {
    // Builds the text as it would be after this edit; range and limit are both in UTF-16 units.
    const std::string changed = platform::utf16Replaced(textView.text(), range.location, range.length, replacement);
    // Within the limit the edit goes ahead, and the counter is updated from the would-be text
    // before the text view applies it.
    if (platform::utf16Length(changed) <= kMaxLength) {
        showRemaining(changed);
        return true;
    }
    // The cut keeps whole characters: an emoji across the limit goes whole.
    textView.setText(platform::utf16Truncate(changed, kMaxLength));
    // Example: 998 units plus a pasted 5-unit string gives 1003, which is cut to 1000; the counter
    // then reads 0 and a notice is shown.
    showCustomLoading("字符限制在1000字");
    // The edit itself is refused, so the counter and placeholder are set here from the truncated
    // text the box now holds.
    showRemaining(textView.text());
    if (auto placeholder = labPlaceholder()) placeholder->setHidden(!textView.text().empty());
    return false;
}

// ---- Pictures

void PublishTrendsInfoViewController::imageSingleClick(ui::GestureRecognizer&) {
    // The camera button is offered only where the device has a camera, so the sheet has two or
    // three buttons counting cancel.
    std::vector<std::string> buttons = {"从相册里选择"};
    if (ui::ImagePicker::isSourceTypeAvailable(ui::ImagePickerSourceType::Camera)) buttons.push_back("拍照");
    auto sheet = std::make_shared<ui::ActionSheet>(
        "", std::static_pointer_cast<ui::ActionSheetDelegate>(selfComposer()), "取消", std::nullopt, buttons);
    sheet->showInView(view());
}

void PublishTrendsInfoViewController::clickedButtonAtIndex(ui::ActionSheet& sheet, int64_t buttonIndex) {
    // Index 1 opens the camera only when the sheet has three buttons, which happens only when the
    // camera was offered.
    if (buttonIndex == 0)
        showImagePicker(ui::ImagePickerSourceType::PhotoLibrary);
    else if (buttonIndex == 1 && sheet.numberOfButtons() == 3)
        showImagePicker(ui::ImagePickerSourceType::Camera);
}

void PublishTrendsInfoViewController::showImagePicker(ui::ImagePickerSourceType source) {
    auto picker = std::make_shared<ImagePickerController>();
    // The picked picture comes back through selectedImage, via the delegate set on the next line.
    picker->setAllowsEditing(true);
    picker->setSelDelegate(std::static_pointer_cast<imageSelectDelegate>(selfComposer()));
    picker->setSourceType(source);
    presentViewController(picker, true);
}

std::vector<std::shared_ptr<ui::ImageView>> PublishTrendsInfoViewController::tiles() const {
    std::vector<std::shared_ptr<ui::ImageView>> shown;
    for (const auto& upload : uploads_) shown.push_back(upload->tile);
    return shown;
}

size_t PublishTrendsInfoViewController::uploadsOutstanding() const {
    // Counts the uploads whose reply has not come back yet.
    return size_t(std::count_if(uploads_.begin(), uploads_.end(), [](const auto& u) { return u->outstanding; }));
}

void PublishTrendsInfoViewController::layoutTiles() {
    auto add = imagViewPicBk();
    // Spacing follows the add image's actual width, so tiles step by that width plus kTileGap.
    const double side = add ? add->frame().width() : kTileSide;
    double left = 0;
    // With a side of 70 and a gap of 5, two tiles sit at x 0 and 75, and the add image moves to
    // 150.
    for (const auto& upload : uploads_) {
        auto f = upload->tile->frame();
        upload->tile->setFrame({left, f.y(), f.width(), f.height()});
        left += side + kTileGap;
    }
    // The constraint keeps where the next tile goes; selectedImage places a new tile there.
    layoutConstPicBkLeft_.constant = left;
    if (add) {
        auto f = add->frame();
        add->setFrame({left, f.y(), f.width(), f.height()});
        // At three uploads the add image is hidden, so no more pictures can be picked; a failed
        // upload makes room again.
        add->setHidden(uploads_.size() >= kMaxPictures);
    }
}

void PublishTrendsInfoViewController::selectedImage(const std::shared_ptr<ui::Image>& small,
                                                    const std::shared_ptr<ui::Image>& big) {
    auto row = viewAddPicBk();
    auto add = imagViewPicBk();
    // Nothing happens without the row or the add image, or when three pictures are already held.
    if (!row || !add || uploads_.size() >= kMaxPictures) return;
    // The large picture is scaled to a kPictureSide square; the small one is used as is only when
    // no large one is given.
    auto picture = big ? Utility::scaleToSize(big, {kPictureSide, kPictureSide}) : small;
    if (!picture) return;
    // Full-quality JPEG; an image that gives no bytes is dropped before any tile is made.
    dataObj_ = picture->jpegData(1.0);
    if (dataObj_.empty()) return;

    auto upload = std::make_shared<Upload>();
    upload->composer = selfComposer();
    // The upload is its own client's delegate, so the reply reaches Upload::responseUpdateData.
    upload->bll->setBllDelegate(std::static_pointer_cast<CommonBLLNetDataDelegate>(upload));
    upload->tile = std::make_shared<ui::ImageView>(
        ui::Rect{layoutConstPicBkLeft_.constant, add->frame().y(), add->frame().width(), add->frame().height()});
    upload->tile->setImage(picture);
    upload->tile->setTag(kTileTag);
    row->addSubview(upload->tile);
    uploads_.push_back(upload);
    layoutTiles();

    showLoading();
    // The picture is sent as Base64 text with kUploadKind, and the reply lands in uploadEnded.
    upload->bll->mainIndex_personPage_upLoadPic(Utility::convertImageToBase64(dataObj_), kUploadKind);
}

void PublishTrendsInfoViewController::uploadEnded(const std::shared_ptr<Upload>& upload,
                                                  const std::shared_ptr<ResponseData>& response,
                                                  const std::shared_ptr<KVError>& error) {
    // Each reply hides the loading view, even while other uploads are still out.
    hiddenLoading();
    // Marked done first, so uploadsOutstanding is right for the publish check below.
    upload->outstanding = false;
    const std::string id = response ? uploadedId(response->data()) : std::string();
    if ((error && error->foundError()) || id.empty()) {
        // The picture is not on the server: its tile goes and its place is free again.
        upload->tile->removeFromSuperview();
        uploads_.erase(std::remove(uploads_.begin(), uploads_.end(), upload), uploads_.end());
        layoutTiles();
        publishWaitsForUploads_ = false;
        // An empty id with no error removes the tile without any message.
        if (error && error->foundError()) showError(error->no(), error->message());
        return;
    }
    // Ids are appended in reply order, each with a trailing semicolon, for example "12;34;";
    // publish trims the ends.
    attachId_ += id + ";";
    // Only the last outstanding reply sends a waiting publish, and only if it succeeded.
    if (publishWaitsForUploads_ && uploadsOutstanding() == 0) {
        publishWaitsForUploads_ = false;
        publish();
    }
}

// ---- Publishing

void PublishTrendsInfoViewController::clickRightBt(ui::Control&) {
    // A second press while the publish request is out does nothing.
    if (publishing_) return;
    if (uploadsOutstanding() > 0) {
        // The press is remembered; uploadEnded publishes once no upload is outstanding, and a
        // failed upload drops the wait.
        publishWaitsForUploads_ = true;
        return;
    }
    publish();
}

void PublishTrendsInfoViewController::publish() {
    const std::string ids = trimmedSemicolons(attachId_);
    auto text = textViewContent();
    const std::string content = text ? text->text() : std::string();
    // Something must be sent: at least one picture id, or text that Utility::stringIsNull does not
    // count as empty.
    if (ids.empty() && Utility::stringIsNull(platform::Value(content))) {
        showCustomLoading("请填写相关内容");
        return;
    }
    // Set only once the request is sent; responseUpdateData clears it.
    publishing_ = true;
    showLoading();
    // Goes through the controller's own client, so the reply comes to responseUpdateData and not
    // to an Upload.
    bLL()->mainIndex_personPage_publishTrendsInfo(content, ids);
}

void PublishTrendsInfoViewController::responseUpdateData(std::shared_ptr<ResponseData> response,
                                                         std::shared_ptr<KVError> error) {
    hiddenLoading();
    // Any reply, failed or not, ends the publishing state so the button works again.
    publishing_ = false;
    if (error && error->foundError()) {
        showError(error->no(), error->message());
        return;
    }
    // Other reply kinds on this client are ignored.
    if (!response || response->dataType() != ApiAction::PostTrend) return;
    const auto& data = response->data();
    showCustomLoading(data.is_object() && data.contains("status") ? platform::stringOr(data["status"], "message")
                                                                  : std::string());
    resetForm();
    bIsPublished_ = true;
    // nParentType_ 0 refreshes the own page's list; any other value refreshes the circle list.
    platform::NotificationCenter::defaultCenter().post(nParentType_ == 0 ? kRefreshPersonPage : kRefreshCircle);
    if (auto nav = navigationController()) nav->popViewController(true);
}

void PublishTrendsInfoViewController::resetForm() {
    attachId_.clear();
    if (auto text = textViewContent()) text->setText("");
    showRemaining("");
    if (auto placeholder = labPlaceholder()) placeholder->setHidden(false);
    for (auto& upload : uploads_) upload->tile->removeFromSuperview();
    uploads_.clear();
    // With uploads_ empty, layoutTiles puts the add image back at the row start and shows it.
    layoutTiles();
}
