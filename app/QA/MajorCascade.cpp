#include "app/QA/MajorCascade.h"

#include "app/Common/CommonData.h"

MajorCascade::~MajorCascade() {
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
    if (picker_) {
        picker_->cancelPicker();
        picker_.reset();
    }
    picker_ = KLRPickerView::initWithStylePickerDate(delegate_, 1);
    if (!picker_) return;
    picker_->showInView(host_.view());
    picker_->createDataList(0, provinces);
}

bool MajorCascade::applyReply(int32_t type, const platform::Value& info) {
    if (type < kProvinceType || type > kSpecialityType) return false;
    if (type == kProvinceType) {
        platform::Value provinces =
            info.is_object() && info.contains("arrProvince") ? info["arrProvince"] : platform::Value::array();
        CommonData::getCommonData().setArrayProvince(provinces);
        show(provinces);
        return true;
    }
    if (!picker_) return true;
    static const char* const kListKeys[] = {"arrUniversity", "arrCollege", "arrSpeciality"};
    const int level = type - kProvinceType;  // 1 to 3
    const char* key = kListKeys[level - 1];
    picker_->createDataList(level, info.is_object() && info.contains(key) ? info[key] : platform::Value::array());
    return true;
}

void MajorCascade::askNextLevel(KLRPickerView& picker) {
    auto& locate = picker.locate();
    auto& client = *host_.bLL();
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
