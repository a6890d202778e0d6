#include "app/Chat/ChatListCell.h"

#include "app/QA/QuestionDetailViewController.h"
#include "app/Shell/AppDelegate.h"
#include "app/Views/Routes.h"
#include "platform/ui/Image.h"

namespace {

constexpr double kAvatarSize = 45;
const ui::Color kBadgeColor = ui::Color::redColor();

// The badge's font by the count's digits.
double badgeFontSize(int64_t count) {
    if (count < 10) return 13;
    if (count < 100) return 12;
    return 10;
}

}  // namespace

ChatListCell::ChatListCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {}

void ChatListCell::makeSubviews() {
    const double width = ui::Screen::bounds().width();
    auto content = contentView();

    headImageView_ = std::make_shared<KVLazyImageView>(ui::Rect{10, 7, kAvatarSize, kAvatarSize});
    headImageView_->layer().cornerRadius = kAvatarSize / 2;
    headImageView_->setClipsToBounds(true);
    headImageView_->setSelDelegate(
        std::static_pointer_cast<KVLazyImageViewSingleClickDelegate>(std::static_pointer_cast<ChatListCell>(self())));
    headImageView_->setNKvIamgeType(0);
    content->addSubview(headImageView_);

    const ui::Rect avatar = headImageView_->frame();
    userNameLabel_ = std::make_shared<ui::Label>(ui::Rect{avatar.maxX() + 10, avatar.y(), 170, 20});
    content->addSubview(userNameLabel_);

    detailLabel_ =
        std::make_shared<ui::Label>(ui::Rect{userNameLabel_->frame().x(), avatar.maxY() - 20, width - 75, 20});
    detailLabel_->setFont(ui::Font::systemFont(15));
    detailLabel_->setTextColor(ui::Color::lightGrayColor());
    detailLabel_->setBackgroundColor(ui::Color::clearColor());
    content->addSubview(detailLabel_);

    timeLabel_ = std::make_shared<ui::Label>(ui::Rect{width - 140, userNameLabel_->frame().y(), 130, 16});
    timeLabel_->setFont(ui::Font::systemFont(13));
    timeLabel_->setTextAlignment(ui::TextAlignment::Right);
    timeLabel_->setBackgroundColor(ui::Color::clearColor());
    content->addSubview(timeLabel_);

    unreadLabel_ = std::make_shared<ui::Label>(ui::Rect{45, 2, 20, 20});
    unreadLabel_->setBackgroundColor(kBadgeColor);
    unreadLabel_->setTextColor(ui::Color::whiteColor());
    unreadLabel_->setTextAlignment(ui::TextAlignment::Center);
    unreadLabel_->setFont(ui::Font::systemFont(11));
    unreadLabel_->layer().cornerRadius = 10;
    unreadLabel_->setClipsToBounds(true);
    content->addSubview(unreadLabel_);

    lineView_ = std::make_shared<ui::View>(ui::Rect{0, kRowHeight - 1, width, 1});
    lineView_->setBackgroundColor(ui::Color::rgb255(207, 210, 213, 0.7));
    content->addSubview(lineView_);
}

void ChatListCell::setCellData(const std::string& name, const std::optional<std::string>& headImage,
                               const std::optional<std::string>& defaultHeadImage, const std::string& msgContent,
                               const std::string& msgTime, int64_t msgUnreadCount) {
    if (!headImageView_) makeSubviews();
    headImageView_->setDefaultImage(defaultHeadImage ? ui::Image::named(*defaultHeadImage) : nullptr);
    headImageView_->setImageURL(headImage);
    userNameLabel_->setText(name);
    detailLabel_->setText(msgContent);
    timeLabel_->setText(msgTime);
    if (msgUnreadCount < 1) {
        unreadLabel_->setHidden(true);
        return;
    }
    unreadLabel_->setHidden(false);
    unreadLabel_->setText(std::to_string(msgUnreadCount));
    contentView()->bringSubviewToFront(unreadLabel_);
    unreadLabel_->setFont(ui::Font::systemFont(badgeFontSize(msgUnreadCount)));
}

void ChatListCell::setSelected(bool selected, bool animated) {
    ui::TableViewCell::setSelected(selected, animated);
    keepBadgeRed();
}

void ChatListCell::setHighlighted(bool highlighted, bool animated) {
    ui::TableViewCell::setHighlighted(highlighted, animated);
    keepBadgeRed();
}

void ChatListCell::keepBadgeRed() {
    if (unreadLabel_ && !unreadLabel_->isHidden()) unreadLabel_->setBackgroundColor(kBadgeColor);
}

void ChatListCell::imageSingleClick(KVLazyImageView& view) {
    if (view.nKvIamgeType() != 0) return;
    if (bIsSysQuestion_) {
        auto detail = std::make_shared<QuestionDetailViewController>("QuestionDetailViewController");
        detail->setHidesBottomBarWhenPushed(true);
        detail->setBSystemMsgFlag(true);
        detail->setObjectId(memberId_);
        AppDelegate::pushViewController(detail, true);
        return;
    }
    // A row without a member (the assistant persona's) opens nothing.
    if (memberId_.empty() && memberPhone_.empty()) return;
    Routes::shared().openMemberPage(MemberPageRequest{memberId_, memberName_, memberPhone_});
}
