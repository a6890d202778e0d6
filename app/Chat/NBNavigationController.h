#pragma once
// A navigation controller of the app's own that adds nothing to the toolkit's: making it, loading
// its view and a memory warning are the toolkit's. The photo browser is hosted in a plain one.
#include <memory>

#include "platform/ui/NavigationController.h"

class NBNavigationController : public ui::NavigationController {
public:
    static std::shared_ptr<NBNavigationController> initWithRootViewController(
        std::shared_ptr<ui::ViewController> root) {
        auto nav = std::make_shared<NBNavigationController>();
        if (root) nav->setViewControllers({std::move(root)}, false);
        return nav;
    }
};
