#pragma once
// The home screen's banner: keeps the banner rows the server named and rebuilds its carousel from
// them; tells its delegate the page last shown when a page is tapped.
#include <cstdint>
#include <memory>
#include <vector>

#include "app/Views/LoopBannerFrame.h"
#include "platform/foundation/Value.h"

class ScrollPageViewDelegate {
public:
    virtual ~ScrollPageViewDelegate() = default;
    virtual void didScrollPageViewChangedPage(int64_t page) = 0;
};

class SGAutoAdvertView : public ui::View, public LoopBannerFrameDelegate {
public:
    using ui::View::View;

    // Rebuilds the carousel from the rows (which must hold at least one row).
    void refreshAdvertData() { initAdvertData(); }
    void initAdvertData();
    // Hands the carousel the looped items of the rows.
    void initAutoAdertView(LoopBannerFrame& carousel);

    void loopBannerFrameDidSelectItem(LoopBannerFrame& carousel, const BannerItem& item) override;
    void loopBannerFrameCurrentItem(LoopBannerFrame& carousel, int32_t index) override;

    std::shared_ptr<ScrollPageViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ScrollPageViewDelegate> d) { delegate_ = std::move(d); }
    // Each row a dictionary whose "sImage" is the picture address.
    const std::vector<platform::Value>& arrayAdvertInfo() const { return arrayAdvertInfo_; }
    void setArrayAdvertInfo(std::vector<platform::Value> rows) { arrayAdvertInfo_ = std::move(rows); }
    bool bIsRefreshFlag() const { return bIsRefreshFlag_; }
    void setBIsRefreshFlag(bool b) { bIsRefreshFlag_ = b; }
    int64_t mCurrentPage() const { return mCurrentPage_; }
    std::shared_ptr<LoopBannerFrame> carousel() const;

private:
    int64_t mCurrentPage_ = 0;
    std::weak_ptr<ScrollPageViewDelegate> delegate_;
    std::vector<platform::Value> arrayAdvertInfo_;
    bool bIsRefreshFlag_ = false;
};
