#pragma once
// The senior search's filter ("SeniorsFilterView" layout file): three tabs "省", "学校" and "专业"
// over one or two lists fetched from the API server (provinces; the universities of the chosen
// province; the colleges of the chosen university beside the specialities of the chosen college).
// A province, university or speciality chosen tells the owner to close the panel and search; the
// panel keeps the four chosen ids for the owner to read.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/Views/UIBRVBaseView.h"
#include "platform/foundation/Value.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

class SeniorsFileterDelegate {
public:
    virtual ~SeniorsFileterDelegate() = default;
    // A choice is complete: close the panel and search.
    virtual void changeViewFrame() {}
    // Show the panel.
    virtual void showViewFrame() {}
};

class SeniorsFilterView : public UIBRVBaseView {
public:
    static constexpr double kRowHeight = 40;
    static constexpr double kBarHeight = 52;

    // One row of a list: its label and the id of its entry.
    struct Row {
        std::shared_ptr<ui::Label> labText;
        std::string sid;
    };

    using UIBRVBaseView::UIBRVBaseView;
    static std::shared_ptr<SeniorsFilterView> loadFromNib();

    void initView();
    // Makes the tab current, clears its choice and those below it, loads its first list and asks
    // the owner to show the panel.
    void switchSearchList(int64_t tab);
    void clearData();
    void showContent(bool shown);
    void hideOrderTalkView(ui::GestureRecognizer&);
    void btClickGestureReg(ui::GestureRecognizer& tap);
    void btClickFirstGestureReg(ui::GestureRecognizer& tap);
    void btClickSecondGestureReg(ui::GestureRecognizer& tap);
    void responseUpdateData(std::shared_ptr<ResponseData> response, std::shared_ptr<KVError> error) override;
    // Lays the titles and arrows out by the title widths.
    void layoutSubviews() override;

    const std::string& sProvince() const { return sProvince_; }
    const std::string& sUniversity() const { return sUniversity_; }
    const std::string& sCollege() const { return sCollege_; }
    const std::string& sSpecialit() const { return sSpecialit_; }
    uint64_t nCurClickTag() const { return nCurClickTag_; }
    const std::vector<Row>& mtbArrayFirst() const { return mtbArrayFirst_; }
    const std::vector<Row>& mtbArraySecond() const { return mtbArraySecond_; }
    std::shared_ptr<SeniorsFileterDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<SeniorsFileterDelegate> d) { delegate_ = std::move(d); }

    std::shared_ptr<ui::View> viewFilterBar() const { return viewFilterBar_.lock(); }
    std::shared_ptr<ui::View> viewProvince() const { return viewProvince_.lock(); }
    std::shared_ptr<ui::View> viewUniversity() const { return viewUniversity_.lock(); }
    std::shared_ptr<ui::View> viewSpeciality() const { return viewSpeciality_.lock(); }
    std::shared_ptr<ui::Label> labProvince() const { return labProvince_.lock(); }
    std::shared_ptr<ui::Label> labUniversity() const { return labUniversity_.lock(); }
    std::shared_ptr<ui::Label> labSpecialit() const { return labSpecialit_.lock(); }
    std::shared_ptr<ui::ImageView> imgViewProvince() const { return imgViewProvince_.lock(); }
    std::shared_ptr<ui::ImageView> imgViewUniversity() const { return imgViewUniversity_.lock(); }
    std::shared_ptr<ui::ImageView> imgViewSpecialit() const { return imgViewSpecialit_.lock(); }
    std::shared_ptr<ui::View> viewShowContent() const { return viewShowContent_.lock(); }
    ui::LayoutConstraint& layoutConProvinceWidth() { return layoutConProvinceWidth_; }
    ui::LayoutConstraint& layoutConUniversityWidth() { return layoutConUniversityWidth_; }
    ui::LayoutConstraint& layoutConSpecialitWidth() { return layoutConSpecialitWidth_; }
    const std::shared_ptr<ui::ScrollView>& scrollView_one() const { return scrollView_one_; }
    const std::shared_ptr<ui::ScrollView>& scrollView_two() const { return scrollView_two_; }

    static std::shared_ptr<ui::View> build(ui::Responder*);

private:
    struct Tab {
        std::shared_ptr<ui::Label> label;
        std::shared_ptr<ui::ImageView> arrow;
        ui::LayoutConstraint* width;
        const char* title;
        double restWidth;
    };
    Tab tab(int64_t index);
    void resetLabText(int64_t tab);
    void resetTitle(int64_t index);
    void showChoice(int64_t index, const std::string& name);
    void createDataList(int list, const platform::Value& dataArray);
    static void markChosen(const std::vector<Row>& rows, size_t chosen);
    std::shared_ptr<SeniorsFilterView> selfFilter();

    std::string sProvince_, sUniversity_, sCollege_, sSpecialit_;
    uint64_t nCurClickTag_ = 0;
    std::vector<Row> mtbArrayFirst_, mtbArraySecond_;
    std::weak_ptr<SeniorsFileterDelegate> delegate_;
    std::weak_ptr<ui::View> viewFilterBar_, viewProvince_, viewUniversity_, viewSpeciality_, viewShowContent_;
    std::weak_ptr<ui::Label> labProvince_, labUniversity_, labSpecialit_;
    std::weak_ptr<ui::ImageView> imgViewProvince_, imgViewUniversity_, imgViewSpecialit_;
    ui::LayoutConstraint layoutConProvinceWidth_{"labProvince.width", 20};
    ui::LayoutConstraint layoutConUniversityWidth_{"labUniversity.width", 40};
    ui::LayoutConstraint layoutConSpecialitWidth_{"labSpecialit.width", 40};
    std::shared_ptr<ui::ScrollView> scrollView_one_, scrollView_two_;
};
