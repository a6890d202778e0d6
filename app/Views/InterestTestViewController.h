#pragma once
// An empty screen kept for a test page that nothing opens yet.
#include "platform/ui/ViewController.h"

class InterestTestViewController : public ui::ViewController {
public:
    using ui::ViewController::ViewController;
};
