#pragma once
// A member tile with a delete badge, shown while the grid is being edited.
#include <cstdint>
#include <functional>
#include <memory>

#include "app/Chat/NBRemarkImageView.h"

namespace ui {
class Button;
}

class ContactView : public NBRemarkImageView {
public:
    using DeleteBlock = std::function<void(int64_t index)>;

    explicit ContactView(const ui::Rect& frame);

    // The badge shows exactly while editing; the present value changes nothing.
    void setEditing(bool editing) override;
    const DeleteBlock& deleteContact() const { return deleteContact_; }
    void setDeleteContact(DeleteBlock block) { deleteContact_ = std::move(block); }
    const std::shared_ptr<ui::Button>& deleteButton() const { return deleteButton_; }

private:
    void deleteTapped();

    DeleteBlock deleteContact_;
    std::shared_ptr<ui::Button> deleteButton_;
};
