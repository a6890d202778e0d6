#pragma once
// The personal centre, root of the fourth tab. Only its title is built so far.
#include "app/Views/BaseViewController.h"

class PersonalCenterViewController : public UIBaseViewController {
public:
    using UIBaseViewController::UIBaseViewController;
    void viewDidLoad() override;
    void responseUpdateData(std::shared_ptr<ResponseData>, std::shared_ptr<KVError>) override {}
};
