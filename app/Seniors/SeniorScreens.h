#pragma once
// The seniors-and-trends screens the other screens open: a member's page, the trend detail and the
// trend composer (each in its own header, included here for the openers), and the senior search and
// the trends circle as far as the shell needs them.
#include <cstdint>
#include <memory>
#include <string>

#include "app/Seniors/PublishTrendsInfoViewController.h"
#include "app/Seniors/SeniorPersonPageInfoViewController.h"
#include "app/Seniors/TrendsDetailsViewController.h"
#include "app/Views/BaseViewController.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Control.h"

// The senior search ("找学长"), from its layout file.
class SeniorsInfoListViewController : public UIBaseViewController {
public:
    explicit SeniorsInfoListViewController(std::string nibName = "SeniorsInfoListViewController")
        : UIBaseViewController(std::move(nibName)) {}
    void viewDidLoad() override;
    void responseUpdateData(std::shared_ptr<ResponseData>, std::shared_ptr<KVError>) override {}
};

// The trends circle, root of the second tab.
class SeniorFriendGroupViewController : public UIBaseViewController {
public:
    void viewDidLoad() override;
    // With a session key, on the first appearance after a first login: the fill-in prompt when the
    // profile lacks a university, else a reload; the first-login flag is then cleared.
    void viewWillAppear(bool animated) override;
    void responseUpdateData(std::shared_ptr<ResponseData>, std::shared_ptr<KVError>) override {}

    bool isShowingFillInPrompt() const;
    const std::shared_ptr<ui::View>& fillInPrompt() const { return fillInPrompt_; }
    const std::shared_ptr<ui::Button>& fillInButton() const { return fillInButton_; }
    int64_t reloadCount() const { return reloadCount_; }
    // Reloads the circle's first page.
    void reloadData() { ++reloadCount_; }

private:
    std::shared_ptr<ui::View> fillInPrompt_;
    std::shared_ptr<ui::Button> fillInButton_;
    int64_t reloadCount_ = 0;
};
