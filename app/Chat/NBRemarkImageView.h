#pragma once
// A member tile of the member grids and the chosen-friends strip: a rounded picture with the user
// name as a caption across its bottom third.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace ui {
class Image;
class ImageView;
class Label;
}  // namespace ui

class NBRemarkImageView : public ui::View {
public:
    explicit NBRemarkImageView(const ui::Rect& frame);

    int64_t index() const { return index_; }
    void setIndex(int64_t index) { index_ = index; }
    bool editing() const { return editing_; }
    virtual void setEditing(bool editing) { editing_ = editing; }
    const std::string& remark() const { return remark_; }
    void setRemark(const std::string& remark);
    const std::shared_ptr<ui::Image>& image() const { return image_; }
    void setImage(std::shared_ptr<ui::Image> image);

    const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<ui::Label>& remarkLabel() const { return remarkLabel_; }

private:
    int64_t index_ = 0;
    bool editing_ = false;
    std::string remark_;
    std::shared_ptr<ui::Image> image_;
    std::shared_ptr<ui::ImageView> imageView_;
    std::shared_ptr<ui::Label> remarkLabel_;
};
