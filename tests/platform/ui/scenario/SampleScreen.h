/*
 * Two view controllers that hand off through the navigation stack. In LoginScreen, the button's
 * touch-up handler counts the press, ends editing in the field, and pushes a GreetingScreen made
 * with the field's current text onto the navigation controller, if there is one. GreetingScreen
 * shows that name in a greeting label and serves as its own table's data source.
 */
#pragma once
// A small screen for the scenario runner and the window front end to walk: a login form in a
// navigation stack (name field, login button) that opens a greeting with a table of rows.
#include <memory>

#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/ViewController.h"

namespace sample {

class GreetingScreen : public ui::ViewController, public ui::TableViewDataSource {
public:
    explicit GreetingScreen(std::string name) : name_(std::move(name)) { setTitle("欢迎"); }
    void viewDidLoad() override {
        view()->setBackgroundColor(ui::Color::whiteColor());
        auto hello = std::make_shared<ui::Label>(ui::Rect{15, 74, 290, 30});
        hello->setText("你好，" + name_);
        hello->setFont(ui::Font::boldSystemFont(20));
        view()->addSubview(hello);
        table_ = std::make_shared<ui::TableView>(ui::Rect{0, 110, 320, 458});
        // shared_from_this requires that the screen is already owned by a shared_ptr when its view
        // loads; the table is given the screen itself as its data source.
        table_->setDataSource(std::static_pointer_cast<GreetingScreen>(shared_from_this()));
        view()->addSubview(table_);
    }
    // Each section has 20 rows, whatever its index.
    int64_t numberOfRows(ui::TableView&, int64_t) override { return 20; }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& t, ui::IndexPath ip) override {
        // Reuses a cell with identifier "row" if the table has one, else makes one under that
        // identifier so it can be reused later.
        auto cell = t.dequeueReusableCell("row");
        if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "row");
        // ip.row counts from zero: row 2 reads 第3位学长, with 3*2+1 = 7 questions in its detail line.
        cell->textLabel()->setText("第" + std::to_string(ip.row + 1) + "位学长");
        cell->detailTextLabel()->setText("已录取 · 回答了" + std::to_string(3 * ip.row + 1) + "个问题");
        cell->setAccessoryType(ui::TableViewCellAccessory::DisclosureIndicator);
        return cell;
    }

private:
    std::string name_;
    std::shared_ptr<ui::TableView> table_;
};

class LoginScreen : public ui::ViewController {
public:
    LoginScreen() { setTitle("登录"); }
    void viewDidLoad() override {
        view()->setBackgroundColor(ui::Color::gray(0.94));
        field = std::make_shared<ui::TextField>(ui::Rect{20, 100, 280, 40});
        field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
        field->setPlaceholder("用户名");
        view()->addSubview(field);
        button = ui::Button::withType(ui::ButtonType::Custom);
        button->setFrame({20, 160, 280, 44});
        button->setTitle("登录");
        button->setBackgroundColor(ui::Color::rgb255(240, 133, 25));
        button->layer().cornerRadius = 5;
        // The handler holds the screen only weakly, so the button does not keep it alive; once the
        // screen is gone, a press does nothing.
        std::weak_ptr<LoginScreen> weak = std::static_pointer_cast<LoginScreen>(shared_from_this());
        button->addTarget(
            std::weak_ptr<void>(weak.lock()),
            [weak](ui::Control&) {
                auto self = weak.lock();
                if (!self) return;
                ++self->logins;
                self->field->resignFirstResponder();
                // Without a navigation controller, a press only counts and ends editing.
                if (auto nav = self->navigationController())
                    nav->pushViewController(std::make_shared<GreetingScreen>(self->field->text()), true);
            },
            ui::TouchUpInside);
        view()->addSubview(button);
    }
    std::shared_ptr<ui::TextField> field;
    std::shared_ptr<ui::Button> button;
    int logins = 0;
};

}  // namespace sample
