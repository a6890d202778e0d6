#include "app/Shell/PersonalCenterViewController.h"

#include "app/Views/CustomerControl.h"

void PersonalCenterViewController::viewDidLoad() {
    UIBaseViewController::viewDidLoad();
    CustomerControl::setNavBar("个人中心", navigationItem(), nullptr, nullptr);
}
