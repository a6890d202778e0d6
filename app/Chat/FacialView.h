#pragma once
// The grid of the emoji panel: the faces row by row, 8 columns by 5 rows, with a send button and
// a delete button in the bottom right corner.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace ui {
class Button;
class Control;
}  // namespace ui

class FacialViewDelegate {
public:
    virtual ~FacialViewDelegate() = default;
    virtual void selectedFacialView(const std::string& /*face*/) {}
    // The delete button: no face.
    virtual void deleteSelected(const std::optional<std::string>& /*face*/) {}
    virtual void sendFace() {}
};

class FacialView : public ui::View {
public:
    static constexpr int kColumns = 8;
    static constexpr int kRows = 5;
    static constexpr int64_t kDeleteTag = 10000;
    // The platform's colour emoji font.
    static constexpr const char* kEmojiFontName = "Noto Color Emoji";

    explicit FacialView(const ui::Rect& frame = {});

    // Lays the buttons out over the view's frame; the page and the face size change nothing.
    void loadFacialView(int page, ui::Size size);
    const std::vector<std::string>& faces() const { return faces_; }
    // Made by loadFacialView.
    const std::shared_ptr<ui::Button>& sendButton() const { return sendButton_; }
    std::shared_ptr<FacialViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<FacialViewDelegate> d) { delegate_ = std::move(d); }

private:
    // Adds the button, its taps reported by the member (once the grid is shared-owned).
    void addButton(const std::shared_ptr<ui::Button>& button, void (FacialView::*tapped)(ui::Control&));
    void faceTapped(ui::Control& button);
    void deleteTapped(ui::Control&);
    void sendTapped(ui::Control&);

    std::vector<std::string> faces_;
    std::shared_ptr<ui::Button> sendButton_;
    std::weak_ptr<FacialViewDelegate> delegate_;
};
