/*
 * Drives the four-column major picker for a host screen. open shows it at once from the provinces
 * cached in CommonData, or shows loading and asks the host's client for them. Each reply returns
 * through applyReply, which caches provinces and rebuilds the picker or fills one lower column.
 * askNextLevel requests the level below the column just chosen.
 */
#include "app/QA/MajorCascade.h"

#include "app/Common/CommonData.h"

MajorCascade::~MajorCascade() {
    // Clears the picker's delegate so it cannot report to a host once the cascade is gone.
    if (picker_) picker_->setDelegate({});
}

void MajorCascade::open(std::weak_ptr<KLRPickerDelegate> delegate) {
    delegate_ = std::move(delegate);
    const auto& provinces = CommonData::getCommonData().arrayProvince();
    if (provinces && provinces->is_array() && !provinces->empty()) {
        show(*provinces);
        return;
    }
    host_.showLoading();
    host_.bLL()->searchSeniors_senior_getProvinceListInfo();
}

void MajorCascade::show(const platform::Value& provinces) {
    // Cancels and drops a picker already open, so a second open shows one picker, not two.
    if (picker_) {
        picker_->cancelPicker();
        picker_.reset();
    }
    picker_ = KLRPickerView::initWithStylePickerDate(delegate_, 1);
    if (!picker_) return;
    picker_->showInView(host_.view());
    picker_->createDataList(0, provinces);
}

bool MajorCascade::applyReply(ApiAction type, const platform::Value& info) {
    if (type == ApiAction::ProvinceList) {
        // A reply without "arrProvince" caches and shows an empty array; since open skips empty
        // lists, the next open asks again.
        platform::Value provinces =
            info.is_object() && info.contains("arrProvince") ? info["arrProvince"] : platform::Value::array();
        CommonData::getCommonData().setArrayProvince(provinces);
        show(provinces);
        return true;
    }
    // The levels below the provinces, in the picker's columns 1 to 3, and the list of each reply.
    static constexpr struct {
        ApiAction type;
        const char* key;
    } kLevels[] = {{ApiAction::UniversityList, "arrUniversity"},
                   {ApiAction::CollegeList, "arrCollege"},
                   {ApiAction::SpecialityList, "arrSpeciality"}};
    // Column maps to kLevels[column - 1]; a CollegeList reply matches at column 2 and fills that
    // picker column.
    for (int column = 1; column <= 3; ++column) {
        const auto& level = kLevels[column - 1];
        if (level.type != type) continue;
        if (picker_)
            picker_->createDataList(
                column, info.is_object() && info.contains(level.key) ? info[level.key] : platform::Value::array());
        return true;
    }
    return false;
}

void MajorCascade::askNextLevel(KLRPickerView& picker) {
    auto& locate = picker.locate();
    auto& client = *host_.bLL();
    // The column just chosen picks the request, keyed by that column's choice (a missing key is
    // sent as ""); a choice in column 3, the majors, asks nothing.
    switch (picker.nCurItemIndex()) {
        case 0:
            host_.showLoading();
            client.searchSeniors_senior_getUniversityListInfo(locate.sectionOneKey.value_or(""));
            break;
        case 1:
            host_.showLoading();
            client.searchSeniors_senior_getCollegeListInfo(locate.sectionTwoKey.value_or(""));
            break;
        case 2:
            host_.showLoading();
            client.searchSeniors_senior_getSpecialityListInfo(locate.sectionThreeKey.value_or(""));
            break;
        default:
            break;
    }
}
