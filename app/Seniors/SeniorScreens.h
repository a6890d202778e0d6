#pragma once
// The seniors-and-trends screens as far as the other screens open and fill them: a member's
// personal page, the senior search, the trends circle and the trend composer.
#include <cstdint>
#include <memory>
#include <string>

#include "app/Seniors/PublishTrendsInfoViewController.h"
#include "app/Views/BaseViewController.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Control.h"

class seniorPersonalInfoDelegate {
public:
    virtual ~seniorPersonalInfoDelegate() = default;
    virtual void refreshSeniorlist() {}
};

// A member's personal page ("SeniorPersonPageInfoViewController" layout file).
class SeniorPersonPageInfoViewController : public UIBaseViewController {
public:
    explicit SeniorPersonPageInfoViewController(std::string nibName = "SeniorPersonPageInfoViewController")
        : UIBaseViewController(std::move(nibName)) {}
    void responseUpdateData(std::shared_ptr<ResponseData>, std::shared_ptr<KVError>) override {}

    const std::string& memberId() const { return memberId_; }
    void setMemberId(const std::string& v) { memberId_ = v; }
    const std::string& memberName() const { return memberName_; }
    void setMemberName(const std::string& v) { memberName_ = v; }
    // The page owner's login name: also the chat peer and the key of the profile request.
    const std::string& memberPhone() const { return memberPhone_; }
    void setMemberPhone(const std::string& v) { memberPhone_ = v; }
    // The row the opener holds for the member; the header is drawn from it until the profile comes.
    const platform::Value& dicHeadInfo() const { return dicHeadInfo_; }
    void setDicHeadInfo(platform::Value v) { dicHeadInfo_ = std::move(v); }
    std::shared_ptr<seniorPersonalInfoDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<seniorPersonalInfoDelegate> d) { delegate_ = std::move(d); }
    // YES: the page skips its own profile request.
    bool bIsMainIndexPage() const { return bIsMainIndexPage_; }
    void setBIsMainIndexPage(bool v) { bIsMainIndexPage_ = v; }

private:
    std::string memberId_, memberName_, memberPhone_;
    platform::Value dicHeadInfo_ = platform::Value::object();
    std::weak_ptr<seniorPersonalInfoDelegate> delegate_;
    bool bIsMainIndexPage_ = false;
};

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
