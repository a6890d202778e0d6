/*
 * Builds the one process-wide device manager and connects it to the proximity sensor, the audio
 * session and a network monitor, then passes their changes on to the registered listeners through
 * sendEvent. sharedInstance runs the set-up once. The proximity probe must come before
 * registerNotifications, because only a supported sensor gets an observer. The proximity reading
 * is cached in isCloseToUser_, which the notification sets and disableProximitySensor clears.
 * Network changes go to the listeners unchanged.
 */
#include "sdk/ChatManager/NBDeviceManager.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/media/Proximity.h"

using platform::media::AudioSession;
using platform::media::Proximity;

std::shared_ptr<NBDeviceManager> NBDeviceManager::sharedInstance() {
    // Lives for the process, like the network it watches.
    static const auto* instance = new std::shared_ptr<NBDeviceManager>([] {
        auto manager = std::shared_ptr<NBDeviceManager>(new NBDeviceManager());
        manager->probeProximitySensor();
        setUpAudioSession(*manager);
        manager->networkMonitor_ = NBNetworkMonitor::create();
        manager->networkMonitor_->setNetworkMonitorDelegate(manager);
        manager->networkMonitor_->startMonitor();
        // Runs only after the manager is owned by a shared_ptr, because it uses weak_from_this;
        // before that point the weak pointer would be empty.
        manager->registerNotifications();
        return manager;
    }());
    return *instance;
}

NBDeviceManager::~NBDeviceManager() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

void NBDeviceManager::registerNotifications() {
    if (isSupportProximitySensor_) {
        // The observer captures a weak pointer, so the notification center's block does not keep
        // the manager alive. The trailing `this` is the key the destructor removes.
        std::weak_ptr<NBDeviceManager> weak = weak_from_this();
        platform::NotificationCenter::defaultCenter().addObserver(
            platform::media::kProximityStateDidChangeNotification, nullptr,
            [weak](const platform::Notification&) {
                if (auto self = weak.lock()) self->sensorStateChanged();
            },
            this);
    }
    // The manager handles none of the session's callbacks.
    AudioSession::sharedInstance().setDelegate(weak_from_this());
}

void NBDeviceManager::addDelegate(const std::shared_ptr<NBDeviceManagerDelegate>& delegate,
                                  std::shared_ptr<platform::dispatch::Queue> queue) {
    std::lock_guard lock(delegatesLock_);
    delegates_.add(delegate, std::move(queue));
}

void NBDeviceManager::removeDelegate(const NBDeviceManagerDelegate* delegate) {
    if (!delegate) return;
    std::lock_guard lock(delegatesLock_);
    delegates_.remove(delegate);
}

void NBDeviceManager::sendEvent(std::function<void(NBDeviceManagerDelegate&)> event) {
    delegates_.invoke(std::move(event));
}

void NBDeviceManager::networkMonitor(NBNetworkMonitor&, int64_t newType, int64_t previousType) {
    sendEvent([=](NBDeviceManagerDelegate& d) { d.didConnectionChanged(newType, previousType); });
}

// ---- Proximity sensor

void NBDeviceManager::probeProximitySensor() {
    // Switches monitoring on and reads it back: if the platform refused, the sensor counts as
    // unsupported. A supported sensor is switched off again, so it stays off until
    // enableProximitySensor.
    Proximity::setMonitoringEnabled(true);
    isSupportProximitySensor_ = Proximity::isMonitoringEnabled();
    if (isSupportProximitySensor_) Proximity::setMonitoringEnabled(false);
}

bool NBDeviceManager::enableProximitySensor() {
    if (!isSupportProximitySensor_) return false;
    Proximity::setMonitoringEnabled(true);
    return true;
}

bool NBDeviceManager::disableProximitySensor() {
    if (!isSupportProximitySensor_) return false;
    Proximity::setMonitoringEnabled(false);
    // No notification will arrive while the sensor is off, so the cached state is cleared here and
    // isCloseToUser answers false.
    isCloseToUser_ = false;
    return true;
}

bool NBDeviceManager::isCloseToUser() { return isCloseToUser_; }

bool NBDeviceManager::isProximitySensorEnabled() {
    return isSupportProximitySensor_ && Proximity::isMonitoringEnabled();
}

void NBDeviceManager::sensorStateChanged() {
    // The state is cached before the listeners run, so a listener that calls isCloseToUser sees
    // the same value it was given.
    bool close = Proximity::state();
    isCloseToUser_ = close;
    sendEvent([close](NBDeviceManagerDelegate& d) { d.proximitySensorChanged(close); });
}
