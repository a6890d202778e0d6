// The app's own navigation controller behaves as the toolkit's.
#include <gtest/gtest.h>

#include "app/Chat/NBNavigationController.h"
#include "platform/ui/testing/Testing.h"

namespace {

namespace t = ui::testing;

TEST(NBNavigationControllerTest, StacksScreensUnderItsBarAsTheToolkitDoes) {
    t::setUp();
    auto first = std::make_shared<ui::ViewController>(), second = std::make_shared<ui::ViewController>();
    first->setTitle("一");
    auto nav = NBNavigationController::initWithRootViewController(first);
    t::showInWindow(nav);
    EXPECT_EQ(nav->topViewController(), first);
    // The bar's title label shows the root screen's title, set before the controller was made.
    EXPECT_EQ(nav->navigationBar()->titleLabel()->text(), "一");
    nav->pushViewController(second, false);
    // Runs pending work first, so the stack below is read after the push has been handled.
    t::runUntilIdle();
    EXPECT_EQ(t::navStack(nav), (std::vector<std::shared_ptr<ui::ViewController>>{first, second}));
    // A memory warning while the second screen is on top must leave the stack intact for the back
    // tap.
    nav->didReceiveMemoryWarning();
    EXPECT_TRUE(t::tapBack(nav));
    EXPECT_EQ(nav->topViewController(), first);
    // A null root gives a controller with no top screen.
    EXPECT_FALSE(NBNavigationController::initWithRootViewController(nullptr)->topViewController());
}

}  // namespace
