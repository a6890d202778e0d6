#include "app/Shell/MainIndexViewController.h"

#include "app/Views/CustomerControl.h"

void MainIndexViewController::viewDidLoad() {
    UIBaseViewController::viewDidLoad();
    CustomerControl::setNavBar("Brevano", navigationItem(), nullptr, nullptr);
}
