#pragma once
// The home screen, root of the first tab. Only its title is built so far.
#include "app/Views/BaseViewController.h"

class MainIndexViewController : public UIBaseViewController {
public:
    using UIBaseViewController::UIBaseViewController;
    void viewDidLoad() override;
    void responseUpdateData(std::shared_ptr<ResponseData>, std::shared_ptr<KVError>) override {}
};
