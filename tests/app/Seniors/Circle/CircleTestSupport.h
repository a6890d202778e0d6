#pragma once
// The launched application for the trends circle, the senior search and the certification
// request: the member's page support (a member logged in, the photo library double, per-test
// replies and the server's record) with a profile that has its universities and speciality, and
// the network reachable unless a test takes it away.
#include "../Member/MemberTestSupport.h"
#include "platform/net/Reachability.h"

namespace circletest {

using namespace membertest;

class CircleTest : public MemberTest {
protected:
    void SetUp() override {
        reach = std::make_shared<platform::net::ManualReachabilitySource>();
        platform::net::Reachability::setSource(reach);
        MemberTest::SetUp();
        auto& model = DataModel::getModel();
        model.setSpecialityId(Value("301"));
        model.setUniversityId(Value("1032"));
        model.setSeniorUniversityId(Value("1001"));
    }
    void setOffline() { reach->setStateQuietly({platform::net::NotReachable, false}); }

    static bool framed(const std::shared_ptr<ui::View>& view, ui::Rect expected) {
        return view && view->frame().origin == expected.origin && view->frame().size == expected.size;
    }

    std::shared_ptr<platform::net::ManualReachabilitySource> reach;
};

}  // namespace circletest
