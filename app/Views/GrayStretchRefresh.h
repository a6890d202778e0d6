/*
 * A factory for the gray stretching pull-to-refresh control of the lists.
 */
#pragma once
// The stretching pull-to-refresh control of the app's lists, in its gray look.
#include <memory>

#include "platform/ui/RefreshHeader.h"

// Attaches the control to the scroll view, with no top inset, and hides it on scrolling back.
inline std::shared_ptr<ui::StretchRefreshControl> makeGrayStretchRefresh(
    const std::shared_ptr<ui::ScrollView>& scrollView) {
    auto control = std::make_shared<ui::StretchRefreshControl>();
    control->attachTo(scrollView);
    control->setOriginalTopContentInset(0);
    control->setDisappearsWhenScrolledBack(true);
    control->setBodyColor(ui::Color::grayColor());
    control->setSkinColor(ui::Color::grayColor());
    control->setShadowColor(ui::Color::grayColor());
    control->setLineWidth(1);
    control->setShadowBlur(4);
    return control;
}
