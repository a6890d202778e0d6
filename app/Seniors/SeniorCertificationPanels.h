#pragma once
// The two picture panels of the certification request ("IDCardSeniorView", "DiplomaSeniorView"
// layout files): the instructions, the picture chosen and the upload button under them.
#include <memory>

#include "app/Views/SHLUILabel.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ViewController.h"

class SeniorCertificationPanel : public ui::View {
public:
    // The panel's fixed part under the instructions.
    static constexpr double kFixedHeight = 168;

    using ui::View::View;
    std::shared_ptr<SHLUILabel> shlabIdCardRemark() const { return shlabIdCardRemark_.lock(); }
    std::shared_ptr<ui::Button> btUpload() const { return btUpload_.lock(); }
    // Keeps the picture and the button under the instructions as they grow.
    void layoutSubviews() override;
    // The layout shared by both files, with the button's title.
    static void build(SeniorCertificationPanel& panel, const char* uploadTitle);

protected:
    std::shared_ptr<ui::ImageView> pictureView() const { return pictureView_.lock(); }

private:
    std::weak_ptr<SHLUILabel> shlabIdCardRemark_;
    std::weak_ptr<ui::Button> btUpload_;
    std::weak_ptr<ui::ImageView> pictureView_;
};

class IDCardSeniorView : public SeniorCertificationPanel {
public:
    static constexpr const char* kRemark =
        "1.免冠，建议使用素颜照，保证五官清晰可见；\r\n2.照片放大后，证件上的文字信息与证件号清楚可见；\r\n3."
        "手持证件拍照，不要遮挡证件上的任何信息；\r\n4.图片最大不要超过10M；";
    using SeniorCertificationPanel::SeniorCertificationPanel;
    static std::shared_ptr<IDCardSeniorView> loadFromNib();
    std::shared_ptr<ui::ImageView> imageViewIDCard() const { return pictureView(); }
};

class DiplomaSeniorView : public SeniorCertificationPanel {
public:
    static constexpr const char* kRemark = "1.毕业证照片，照片清晰可见；\r\n2.图片最大不要超过10M；";
    using SeniorCertificationPanel::SeniorCertificationPanel;
    static std::shared_ptr<DiplomaSeniorView> loadFromNib();
    std::shared_ptr<ui::ImageView> imageViewDiploma() const { return pictureView(); }
};
