/*
 * Shows a movie file's first frame and ends playback on a timer instead of decoding. prepareToPlay
 * reads the file once; play schedules finish on the main queue after the duration. playback_ acts
 * as a token, so stop or a newer play makes an earlier scheduled end do nothing. Views are built
 * in viewDidLoad and playback starts when the view appears.
 */
#include "platform/ui/MoviePlayer.h"

#include "platform/dispatch/Queue.h"
#include "platform/media/Video.h"
#include "platform/ui/Image.h"

namespace ui {

namespace {

std::string filePath(const std::string& url) {
    const std::string scheme = "file://";
    return url.rfind(scheme, 0) == 0 ? url.substr(scheme.size()) : url;
}

}  // namespace

MoviePlayerViewController::MoviePlayerViewController(std::string contentURL) : contentURL_(std::move(contentURL)) {}

void MoviePlayerViewController::prepareToPlay() {
    if (prepared_) return;
    // Set before opening, so a file that fails to open is not retried. Its duration then stays 0
    // and play ends on the next turn of the main queue.
    prepared_ = true;
    auto asset = platform::media::VideoAsset::open(filePath(contentURL_));
    if (!asset) return;
    duration_ = asset->duration();
    if (auto frame = asset->frameAt(0))
        firstFrame_ = Image::fromPixels(frame->width(), frame->height(), frame->pixels());
    // Covers preparing after the view loaded; viewDidLoad covers the other order.
    if (frameView_) frameView_->setImage(firstFrame_);
}

void MoviePlayerViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    view()->setBackgroundColor(Color::blackColor());
    const Rect bounds = view()->bounds();
    frameView_ = std::make_shared<ImageView>(bounds);
    frameView_->setContentMode(ContentMode::ScaleAspectFit);
    frameView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    frameView_->setImage(firstFrame_);
    view()->addSubview(frameView_);

    doneButton_ = Button::withType(ButtonType::Custom);
    doneButton_->setFrame({10, 24, 60, 32});
    doneButton_->setTitle("完成");
    doneButton_->setTitleColor(Color::whiteColor());
    // The button is owned by this controller, so the action holds it weakly and forms no cycle.
    std::weak_ptr<MoviePlayerViewController> weak =
        std::static_pointer_cast<MoviePlayerViewController>(shared_from_this());
    doneButton_->addTarget(
        weak,
        [weak](Control&) {
            if (auto player = weak.lock()) player->finish();
        },
        TouchUpInside);
    view()->addSubview(doneButton_);
}

void MoviePlayerViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    if (!playing_) play();
}

void MoviePlayerViewController::play() {
    prepareToPlay();
    playing_ = true;
    // A second play before the first ends bumps the token, so only the latest schedule can finish.
    const uint64_t playback = ++playback_;
    std::weak_ptr<MoviePlayerViewController> weak =
        std::static_pointer_cast<MoviePlayerViewController>(shared_from_this());
    platform::dispatch::Queue::main()->after(duration_, [weak, playback] {
        auto player = weak.lock();
        if (player && player->playing_ && player->playback_ == playback) player->finish();
    });
}

void MoviePlayerViewController::stop() {
    playing_ = false;
    ++playback_;
}

void MoviePlayerViewController::finish() {
    stop();
    // Dismisses only when presented; otherwise playback just stops.
    if (presentingViewController()) dismissViewController(true);
}

}  // namespace ui
