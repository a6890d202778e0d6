#pragma once
// The emoji panel of the chat input toolbar: the face grid inset by 5 points, reporting a chosen
// face, a delete and a send to its delegate.
#include <memory>
#include <optional>
#include <string>

#include "app/Chat/FacialView.h"

class DXFaceDelegate : public FacialViewDelegate {
public:
    using FacialViewDelegate::selectedFacialView;
    // A face with isDelete NO, or no face with isDelete YES.
    virtual void selectedFacialView(const std::optional<std::string>& face, bool isDelete) = 0;
    void sendFace() override = 0;
};

class DXFaceView : public ui::View, public FacialViewDelegate {
public:
    // The panel with its grid laid out and reporting to it.
    static std::shared_ptr<DXFaceView> create(const ui::Rect& frame);
    explicit DXFaceView(const ui::Rect& frame);

    // Whether the text is one of the grid's faces.
    bool stringIsFace(const std::string& text) const;
    const std::shared_ptr<FacialView>& facialView() const { return facialView_; }
    std::shared_ptr<DXFaceDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<DXFaceDelegate> d) { delegate_ = std::move(d); }

    // The grid's reports.
    void selectedFacialView(const std::string& face) override;
    void deleteSelected(const std::optional<std::string>& face) override;
    void sendFace() override;

private:
    std::shared_ptr<FacialView> facialView_;
    std::weak_ptr<DXFaceDelegate> delegate_;
};
