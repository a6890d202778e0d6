#pragma once
// The not-logged-in strip under the navigation bar: one login button that opens the login screen.
// The root tab controller loads it from the layout file "SysLoginStatusView" and shows or hides it.
#include <memory>

#include "platform/ui/Control.h"
#include "platform/ui/View.h"

class SysLoginStatusView : public ui::View {
public:
    static constexpr double kLoginDelay = 0.3;

    using ui::View::View;
    // Builds the strip from its layout file.
    static std::shared_ptr<SysLoginStatusView> loadFromNib();

    // White background; a light-grey bordered, rounded login button.
    void initView();
    // 0.3 s later, while the strip still exists: showLogin.
    void btClickLogin(ui::Control& sender);
    void showLogin();

    std::shared_ptr<ui::Button> btLogin() const { return btLogin_.lock(); }
    void setBtLogin(std::weak_ptr<ui::Button> v) { btLogin_ = std::move(v); }

private:
    std::weak_ptr<ui::Button> btLogin_;
};
