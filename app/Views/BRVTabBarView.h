#pragma once
// The segment bar: one tab per title across the screen, the selected one marked by an orange title
// and an underline picture; every tap is reported to the delegate.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

class BRVTabBarViewDelegate {
public:
    virtual ~BRVTabBarViewDelegate() = default;
    virtual void BRVTabBarCurIndex(int64_t /*index*/) {}
};

class BRVTabBarView : public ui::View {
public:
    struct Tab {
        std::shared_ptr<ui::Label> lab;
        std::shared_ptr<ui::ImageView> imageLine;
    };

    using ui::View::View;
    // The bar as its layout file "BRVTabBarView" builds it (container and separator line).
    static std::shared_ptr<BRVTabBarView> loadFromLayout();

    void registerBtClickEvent(std::weak_ptr<BRVTabBarViewDelegate> delegate, const std::vector<std::string>& arryTitle);
    void btClick(ui::GestureRecognizer& recognizer);

    std::shared_ptr<BRVTabBarViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<BRVTabBarViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<ui::View> viewBtBk() const { return viewBtBk_.lock(); }
    void setViewBtBk(std::weak_ptr<ui::View> v) { viewBtBk_ = std::move(v); }
    std::shared_ptr<ui::View> viewSeparatorLine() const { return viewSeparatorLine_.lock(); }
    void setViewSeparatorLine(std::weak_ptr<ui::View> v) { viewSeparatorLine_ = std::move(v); }
    const std::vector<Tab>& mbtArrayBt() const { return mbtArrayBt_; }

private:
    std::weak_ptr<BRVTabBarViewDelegate> delegate_;
    std::weak_ptr<ui::View> viewBtBk_, viewSeparatorLine_;
    std::vector<Tab> mbtArrayBt_;
};
