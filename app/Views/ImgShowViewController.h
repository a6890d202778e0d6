#pragma once
// The full-screen picture browser: pages through pictures with wrap-around at both ends, zooms the
// current one by double tap (1.0 to 3.0), closes on a single tap.
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

// A picture, or the address of one; the first element of a list decides for all of them.
using ImgShowItem = std::variant<std::shared_ptr<ui::Image>, std::string>;

// A paging scroll view that always holds three pages (previous, current, next) and refills their
// image views after every page turn.
class MRImgShowView : public ui::ScrollView, public ui::ScrollViewDelegate {
public:
    static std::shared_ptr<MRImgShowView> create(const ui::Rect& frame, std::vector<ImgShowItem> source, int64_t index);
    explicit MRImgShowView(const ui::Rect& frame);

    const std::vector<ImgShowItem>& imgSource() const { return imgSource_; }
    void setImgSource(std::vector<ImgShowItem> source);
    int64_t curIndex() const { return curIndex_; }
    // -1 wraps to the last, the count wraps to 0; other values out of range change nothing.
    void setCurIndex(int64_t index);
    // (previous, current, next) around the index, wrapping at both ends.
    std::vector<ImgShowItem> imgListFromIndex(int64_t index) const;
    std::shared_ptr<ui::ImageView> imageView(const std::string& key) const;  // "imgLeft", "imgCenter", "imgRight"
    std::shared_ptr<ui::ScrollView> centerScrollView() const { return center_; }
    std::shared_ptr<ui::TapGestureRecognizer> doubleTap() const { return doubleTap_; }
    // Makes the recogniser wait until the double tap has failed.
    void requireDoubleGestureRecognizer(const std::shared_ptr<ui::GestureRecognizer>& recognizer);
    void doubleTapClick(ui::GestureRecognizer&);

    void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;
    std::shared_ptr<ui::View> viewForZooming(ui::ScrollView& scrollView) override;

private:
    void build();
    void setConSize();
    void setAllImgVContentFromImage(const std::vector<ImgShowItem>& triple);
    std::vector<ImgShowItem> imgSource_;
    int64_t curIndex_ = 0;
    std::shared_ptr<ui::ImageView> left_, centre_, right_;
    std::shared_ptr<ui::ScrollView> center_;
    std::shared_ptr<ui::TapGestureRecognizer> doubleTap_;
};

class ImgShowViewController : public ui::ViewController {
public:
    ImgShowViewController(std::vector<ImgShowItem> sourceData, int64_t index);

    void viewDidLoad() override;
    void tapAction(ui::GestureRecognizer&);
    void backAction(ui::Control&);
    void creatImgShow();
    const std::vector<ImgShowItem>& data() const { return data_; }
    int64_t index() const { return index_; }
    std::shared_ptr<MRImgShowView> imgShowView() const { return show_; }

private:
    std::vector<ImgShowItem> data_;
    int64_t index_;
    std::shared_ptr<ui::TapGestureRecognizer> tap_;
    std::shared_ptr<MRImgShowView> show_;
};
