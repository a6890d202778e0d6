/*
 * Lays out the emoji panel as a grid of kColumns by kRows cells sized from the frame, with a
 * delete button in the bottom-right cell, a send button just left of it, and the faces filling the
 * cells row by row. Every button targets this view, and each tap is passed on to the delegate.
 */
#include "app/Chat/FacialView.h"

#include "app/Chat/Emoji.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"

namespace {

constexpr double kEmojiFontSize = 29;
// The send button's blue.
const ui::Color kSendColor = ui::Color::rgba(10 / 255.0, 82 / 255.0, 104 / 255.0);

}  // namespace

FacialView::FacialView(const ui::Rect& frame) : ui::View(frame), faces_(Emoji::allEmoji()) {}

// Both arguments are ignored; the cell size comes from the current frame, so the frame must be set
// before this call.
void FacialView::loadFacialView(int, ui::Size) {
    const double cellWidth = frame().width() / kColumns;
    const double cellHeight = frame().height() / kRows;

    auto remove = ui::Button::withType(ui::ButtonType::Custom);
    remove->setBackgroundColor(ui::Color::clearColor());
    remove->setFrame({(kColumns - 1) * cellWidth, (kRows - 1) * cellHeight, cellWidth, cellHeight});
    remove->setImage(ui::Image::named("faceDelete"));
    remove->setTag(kDeleteTag);
    addButton(remove, &FacialView::deleteTapped);

    // It ends where the delete button begins.
    auto send = ui::Button::withType(ui::ButtonType::Custom);
    // Widened 10 points to the left and inset 5 points top and bottom; its right edge meets the
    // delete button's left edge.
    send->setFrame({(kColumns - 2) * cellWidth - 10, (kRows - 1) * cellHeight + 5, cellWidth + 10, cellHeight - 10});
    send->setTitle(platform::localizedString("send"));
    send->setBackgroundColor(kSendColor);
    addButton(send, &FacialView::sendTapped);
    sendButton_ = send;

    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            // The tag is the face's index in faces_, which faceTapped reads back; cells past the
            // last face stay empty.
            const size_t index = size_t(row * kColumns + column);
            if (index >= faces_.size()) continue;
            auto face = ui::Button::withType(ui::ButtonType::Custom);
            face->setBackgroundColor(ui::Color::clearColor());
            face->setFrame({column * cellWidth, row * cellHeight, cellWidth, cellHeight});
            face->titleLabel()->setFont(ui::Font::named(kEmojiFontName, kEmojiFontSize));
            face->setTitle(faces_[index]);
            face->setTag(int64_t(index));
            addButton(face, &FacialView::faceTapped);
        }
    }
}

void FacialView::addButton(const std::shared_ptr<ui::Button>& button, void (FacialView::*tapped)(ui::Control&)) {
    addSubview(button);
    // weak_from_this is empty while no shared_ptr owns the view, and the button then gets no
    // target.
    auto grid = std::static_pointer_cast<FacialView>(weak_from_this().lock());
    if (grid) button->addTarget(grid, tapped, ui::TouchUpInside);
}

void FacialView::faceTapped(ui::Control& button) {
    const auto index = size_t(button.tag());
    // A negative tag becomes a huge size_t and fails this check too.
    if (index >= faces_.size()) return;
    if (auto d = delegate()) d->selectedFacialView(faces_[index]);
}

void FacialView::deleteTapped(ui::Control&) {
    if (auto d = delegate()) d->deleteSelected(std::nullopt);
}

void FacialView::sendTapped(ui::Control&) {
    if (auto d = delegate()) d->sendFace();
}
