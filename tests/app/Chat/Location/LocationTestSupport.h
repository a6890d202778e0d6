#pragma once
// A position source the test drives: the device's positions and failures, and the reverse
// geocoder's answers, each request answered when and in the order the test says.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Chat/LocationViewController.h"
#include "platform/media/PositionSource.h"

namespace locationtest {

using platform::media::Location;
using platform::media::Placemark;
using platform::media::PositionSource;

class ScriptedPositionSource : public PositionSource {
public:
    // Installed as the process's source for as long as the returned pointer is the test's.
    static std::shared_ptr<ScriptedPositionSource> install() {
        auto source = std::make_shared<ScriptedPositionSource>();
        PositionSource::setShared(source);
        return source;
    }

    bool servicesEnabled() const override { return servicesOn; }
    uint64_t startUpdates(PositionHandler handler) override {
        followers_[++lastToken_] = std::move(handler);
        return lastToken_;
    }
    void stopUpdates(uint64_t token) override { followers_.erase(token); }
    void reverseGeocode(const Location& location, GeocodeCompletion completion) override {
        asked.push_back({location, std::move(completion)});
    }

    // ---- Driving (on the main thread, where the platform delivers).
    void moveTo(double latitude, double longitude) {
        for (auto& [token, handler] : copyOfFollowers()) handler(Location(latitude, longitude), std::nullopt);
    }
    void failToLocate(const platform::PlatformError& error) {
        for (auto& [token, handler] : copyOfFollowers()) handler(std::nullopt, error);
    }
    // Answers the request asked `index`-th (from 0) with a place of that name, or, for an empty
    // name, with no place at all.
    void answer(size_t index, const std::string& name) {
        ASSERT_LT(index, asked.size());
        auto& request = asked[index];
        ASSERT_TRUE(request.completion) << "request " << index << " answered twice";
        auto completion = std::move(request.completion);
        request.completion = nullptr;
        if (name.empty())
            completion({}, std::nullopt);
        else
            completion({Placemark{name, request.location}}, std::nullopt);
    }
    void answerWithError(size_t index) {
        ASSERT_LT(index, asked.size());
        auto completion = std::move(asked[index].completion);
        asked[index].completion = nullptr;
        completion({}, PositionSource::geocodeNoResultError());
    }
    bool isFollowed() const { return !followers_.empty(); }

    struct Request {
        Location location;
        GeocodeCompletion completion;
    };
    std::vector<Request> asked;
    bool servicesOn = true;

private:
    std::map<uint64_t, PositionHandler> copyOfFollowers() const { return followers_; }
    uint64_t lastToken_ = 0;
    std::map<uint64_t, PositionHandler> followers_;
};

// Records what the location screen hands over.
struct RecordedPlace {
    double latitude = 0, longitude = 0;
    std::string address;
};

class RecordingLocationDelegate : public LocationViewDelegate {
public:
    void sendLocationLatitude(double latitude, double longitude, const std::string& address) override {
        places.push_back({latitude, longitude, address});
    }
    std::vector<RecordedPlace> places;
};

}  // namespace locationtest
