#pragma once
// The full-screen movie player, presented over a screen. There is no sound and no video output
// here: it shows the file's first frame for the movie's duration on the platform clock, then
// leaves as a finished movie does; its "完成" button leaves at once.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ViewController.h"

namespace ui {

enum class MovieSourceType { Unknown, File, Streaming };

class MoviePlayerViewController : public ViewController {
public:
    // `contentURL`: a file path or a "file://" address.
    explicit MoviePlayerViewController(std::string contentURL);

    const std::string& contentURL() const { return contentURL_; }
    MovieSourceType movieSourceType() const { return sourceType_; }
    void setMovieSourceType(MovieSourceType type) { sourceType_ = type; }
    // Reads the file: its duration and first frame (none when it does not decode).
    void prepareToPlay();
    bool isPreparedToPlay() const { return prepared_; }
    // Plays from the start (preparing first when needed); the end comes after the duration.
    void play();
    void stop();
    bool isPlaying() const { return playing_; }
    double duration() const { return duration_; }

    const std::shared_ptr<ImageView>& frameView() const { return frameView_; }
    const std::shared_ptr<Button>& doneButton() const { return doneButton_; }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

private:
    void finish();

    std::string contentURL_;
    MovieSourceType sourceType_ = MovieSourceType::Unknown;
    bool prepared_ = false, playing_ = false;
    double duration_ = 0;
    std::shared_ptr<Image> firstFrame_;
    // Counts plays and stops: the end of an older playback is dropped.
    uint64_t playback_ = 0;
    std::shared_ptr<ImageView> frameView_;
    std::shared_ptr<Button> doneButton_;
};

}  // namespace ui
