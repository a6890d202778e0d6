/*
 * Keeps one process-wide simulated sensor whose fields change only under its mutex. Monitoring can
 * be on only while a sensor is installed, and near is reset to false whenever monitoring goes off.
 * moveTo changes near only while monitoring is on, and then posts the change notification on the
 * main queue.
 */
#include "platform/media/Proximity.h"

#include <mutex>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"

namespace platform::media {
namespace {

struct Sensor {
    std::mutex mutex;
    bool installed = false, monitoring = false, near = false;
};

Sensor& sensor() {
    static Sensor instance;
    return instance;
}

}  // namespace

bool Proximity::isMonitoringEnabled() {
    std::lock_guard lock(sensor().mutex);
    return sensor().monitoring;
}

void Proximity::setMonitoringEnabled(bool enabled) {
    std::lock_guard lock(sensor().mutex);
    sensor().monitoring = enabled && sensor().installed;
    if (!sensor().monitoring) sensor().near = false;
}

bool Proximity::state() {
    std::lock_guard lock(sensor().mutex);
    return sensor().near;
}

void Proximity::installSensor(bool installed) {
    std::lock_guard lock(sensor().mutex);
    sensor().installed = installed;
    if (!installed) sensor().monitoring = sensor().near = false;
}

// Moving to the state it already has posts nothing; the post is dispatched after the lock is
// released.
void Proximity::moveTo(bool near) {
    {
        std::lock_guard lock(sensor().mutex);
        if (!sensor().monitoring || sensor().near == near) return;
        sensor().near = near;
    }
    dispatch::Queue::main()->async(
        [] { NotificationCenter::defaultCenter().post(kProximityStateDidChangeNotification); });
}

}  // namespace platform::media
