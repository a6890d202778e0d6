#pragma once
// The cascade down to a major (speciality) that the question list's subject filter and the subject screen share: the
// cascading picker opened on the provinces (held by CommonData, else asked first), and for every
// level chosen the next level asked and handed to the picker.
#include <cstdint>
#include <memory>

#include "app/Views/BaseViewController.h"
#include "app/Views/KLRPickerView.h"
#include "platform/foundation/Value.h"

class MajorCascade {
public:
    // `host` owns the cascade, shows its picker and loading panel and sends its requests.
    explicit MajorCascade(UIBaseViewController& host) : host_(host) {}
    ~MajorCascade();
    MajorCascade(const MajorCascade&) = delete;
    MajorCascade& operator=(const MajorCascade&) = delete;

    // Replaces a held picker with a new one on the provinces; `delegate` (the host) receives the
    // picker's reports.
    void open(std::weak_ptr<KLRPickerDelegate> delegate);
    // The replies of the province, university, college and speciality lists (false for any other
    // action): the provinces are kept and open the picker; the other levels fill the held picker's
    // next column (nothing without a picker).
    bool applyReply(ApiAction type, const platform::Value& info);
    // A row of column 0, 1 or 2 was chosen: asks the next level.
    void askNextLevel(KLRPickerView& picker);

    const std::shared_ptr<KLRPickerView>& picker() const { return picker_; }

private:
    void show(const platform::Value& provinces);

    UIBaseViewController& host_;
    std::weak_ptr<KLRPickerDelegate> delegate_;
    std::shared_ptr<KLRPickerView> picker_;
};
