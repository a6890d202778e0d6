/*
 * Wraps the face grid in an inset panel and turns the grid's reports into calls on the panel's own
 * delegate, which it holds weakly.
 */
#include "app/Chat/DXFaceView.h"

#include <algorithm>

namespace {

constexpr double kInset = 5;

}  // namespace

DXFaceView::DXFaceView(const ui::Rect& frame) : ui::View(frame) {
    facialView_ =
        std::make_shared<FacialView>(ui::Rect{kInset, kInset, frame.width() - 2 * kInset, frame.height() - 2 * kInset});
    facialView_->loadFacialView(1, {30, 30});
    addSubview(facialView_);
}

std::shared_ptr<DXFaceView> DXFaceView::create(const ui::Rect& frame) {
    auto panel = std::make_shared<DXFaceView>(frame);
    // The grid reports to the panel, so this link can only be made once the panel has a shared
    // owner, which the constructor does not have.
    panel->facialView_->setDelegate(std::static_pointer_cast<FacialViewDelegate>(panel));
    return panel;
}

bool DXFaceView::stringIsFace(const std::string& text) const {
    const auto& faces = facialView_->faces();
    return std::find(faces.begin(), faces.end(), text) != faces.end();
}

void DXFaceView::selectedFacialView(const std::string& face) {
    if (auto d = delegate()) d->selectedFacialView(face, false);
}

void DXFaceView::deleteSelected(const std::optional<std::string>&) {
    // The face the grid passes is ignored: a delete always reaches the delegate as no face with
    // isDelete true.
    if (auto d = delegate()) d->selectedFacialView(std::nullopt, true);
}

void DXFaceView::sendFace() {
    if (auto d = delegate()) d->sendFace();
}
