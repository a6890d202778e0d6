#pragma once
// A table footer for loading a further page: "上拉加载" with a stopped spinner, "正在载入" with a
// turning one while the next page loads.
#include <memory>

#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Widgets.h"

class MoreLoadingView : public ui::View {
public:
    explicit MoreLoadingView(const ui::Rect& frame);
    // Starts loading when the person pulled past the end of the list; whether it did.
    bool adjustMoreLoadingAfterDrag(const ui::ScrollView& scrollView);
    void setFootLoading(bool loading);
    bool bMoreLoading() const { return bMoreLoading_; }
    void setBMoreLoading(bool b) { bMoreLoading_ = b; }
    const std::shared_ptr<ui::Label>& loadingLabel() const { return loadingLabel_; }
    const std::shared_ptr<ui::ActivityIndicatorView>& loadingView() const { return loadingView_; }

private:
    std::shared_ptr<ui::Label> loadingLabel_;
    std::shared_ptr<ui::ActivityIndicatorView> loadingView_;
    bool bMoreLoading_ = false;
};
