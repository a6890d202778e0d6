// The more panel's place: the picking screen pushed over the chat, its choice sent from here.
#include "app/Chat/ChatViewController.h"
#include "app/Chat/LocationViewController.h"
#include "platform/ui/NavigationController.h"

namespace {

// Hands the picked place to the chat screen while it exists: a picking screen left over the
// stack after its chat went sends nothing.
class ChatLocationChoice final : public LocationViewDelegate {
public:
    explicit ChatLocationChoice(std::weak_ptr<ChatViewController> screen) : screen_(std::move(screen)) {}

    void sendLocationLatitude(double latitude, double longitude, const std::string& address) override {
        if (auto screen = screen_.lock()) screen->sendLocationLatitude(latitude, longitude, address);
    }

private:
    std::weak_ptr<ChatViewController> screen_;
};

}  // namespace

void ChatViewController::moreViewLocationAction(DXChatBarMoreView&) {
    keyBoardHidden();
    if (!locationChoice_) locationChoice_ = std::make_shared<ChatLocationChoice>(selfChat());
    auto picking = std::make_shared<LocationViewController>();
    picking->setDelegate(locationChoice_);
    if (auto nav = navigationController()) nav->pushViewController(picking, true);
}
