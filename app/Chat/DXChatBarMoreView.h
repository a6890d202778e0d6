#pragma once
// The more panel under the chat's input bar: photo, location, camera and video, and for a
// one-to-one chat the audio and video calls in a second row.
#include <memory>

#include "platform/ui/Control.h"

class DXChatBarMoreView;

class DXChatBarMoreViewDelegate {
public:
    virtual ~DXChatBarMoreViewDelegate() = default;
    virtual void moreViewTakePicAction(DXChatBarMoreView&) {}
    virtual void moreViewPhotoAction(DXChatBarMoreView&) {}
    virtual void moreViewLocationAction(DXChatBarMoreView&) {}
    virtual void moreViewVideoAction(DXChatBarMoreView&) {}
    virtual void moreViewAudioCallAction(DXChatBarMoreView&) {}
    virtual void moreViewVideoCallAction(DXChatBarMoreView&) {}
};

class DXChatBarMoreView : public ui::View {
public:
    enum Kind : int64_t { kKindChat = 0, kKindGroup = 1 };
    static constexpr double kButtonSide = 60;

    // The panel with its buttons; a one-to-one chat's panel is 150 high, a group's 80, any other
    // kind keeps the frame's height.
    static std::shared_ptr<DXChatBarMoreView> initWithFrame(const ui::Rect& frame, int64_t typw);

    DXChatBarMoreView(const ui::Rect& frame, int64_t kind);

    int64_t kind() const { return kind_; }
    std::shared_ptr<DXChatBarMoreViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<DXChatBarMoreViewDelegate> d) { delegate_ = std::move(d); }

    const std::shared_ptr<ui::Button>& photoButton() const { return photoButton_; }
    const std::shared_ptr<ui::Button>& locationButton() const { return locationButton_; }
    const std::shared_ptr<ui::Button>& takePicButton() const { return takePicButton_; }
    const std::shared_ptr<ui::Button>& videoButton() const { return videoButton_; }
    // Null on a group's panel.
    const std::shared_ptr<ui::Button>& audioCallButton() const { return audioCallButton_; }
    const std::shared_ptr<ui::Button>& videoCallButton() const { return videoCallButton_; }

private:
    using Action = void (DXChatBarMoreViewDelegate::*)(DXChatBarMoreView&);
    void setupSubviews();
    std::shared_ptr<ui::Button> addButton(const char* picture, const char* pressed, double x, double y, Action action);

    int64_t kind_;
    std::weak_ptr<DXChatBarMoreViewDelegate> delegate_;
    std::shared_ptr<ui::Button> photoButton_, locationButton_, takePicButton_, videoButton_;
    std::shared_ptr<ui::Button> audioCallButton_, videoCallButton_;
};
