#pragma once
// The full-screen share panel: a dimmed background and six share targets. It holds the content of
// the next share; a tap on a target hands the content and the target's index to the share dispatch
// (the shareRecord route), a tap on the background asks the delegate to hide the panel.
#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

class CommonShareViewDelegate {
public:
    virtual ~CommonShareViewDelegate() = default;
    // The background was tapped.
    virtual void changeShareView() {}
};

class CommonShareView : public ui::View {
public:
    enum Target : int64_t { Sina = 0, QQ = 1, QQSpace = 2, WxChat = 3, SMS = 4, WxFriend = 5 };
    static constexpr int64_t kTargetCount = 6;

    using ui::View::View;
    // From the "CommonShareView" layout file.
    static std::shared_ptr<CommonShareView> loadFromNib();

    // Dims the panel, attaches the background's and each target's tap.
    void initView();
    void btClickShare(ui::GestureRecognizer& recognizer);
    void btClickHideView(ui::GestureRecognizer& recognizer);
    // The record a tap on the target hands on: content, url, pic, btIndex, title.
    platform::Value shareRecord(int64_t index) const;

    std::shared_ptr<CommonShareViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<CommonShareViewDelegate> d) { delegate_ = std::move(d); }
    const std::string& shareUrl() const { return shareUrl_; }
    void setShareUrl(const std::string& v) { shareUrl_ = v; }
    const std::string& sharePic() const { return sharePic_; }
    void setSharePic(const std::string& v) { sharePic_ = v; }
    const std::string& shareContent() const { return shareContent_; }
    void setShareContent(const std::string& v) { shareContent_ = v; }
    const std::string& shareTitle() const { return shareTitle_; }
    void setShareTitle(const std::string& v) { shareTitle_ = v; }
    // The target's picture (index 0 to 5), and the background area.
    std::shared_ptr<ui::ImageView> targetView(int64_t index) const;
    void setTargetView(int64_t index, const std::shared_ptr<ui::ImageView>& view);
    std::shared_ptr<ui::View> viewBk() const { return viewBk_.lock(); }
    void setViewBk(const std::shared_ptr<ui::View>& v) { viewBk_ = v; }

private:
    std::weak_ptr<CommonShareViewDelegate> delegate_;
    std::string shareUrl_, sharePic_, shareContent_, shareTitle_;
    std::weak_ptr<ui::ImageView> targets_[kTargetCount];
    std::weak_ptr<ui::View> viewBk_;
};
