#include "platform/foundation/LinkDetector.h"

#include <gtest/gtest.h>

using platform::LinkMatch;

TEST(LinkDetectorTest, FindsWebLinksWithTheirUtf16Ranges) {
    struct Case {
        std::string text;
        std::vector<LinkMatch> links;
    } cases[] = {
        {"see http://a.cn/x?q=1 now", {{4, 17, "http://a.cn/x?q=1"}}},
        {"HTTPS://Example.com", {{0, 19, "HTTPS://Example.com"}}},
        {"去www.kaoyan.com看看", {{1, 14, "http://www.kaoyan.com"}}},
        // A surrogate pair before the link counts two units.
        {"\U0001F603 https://b.io.", {{3, 12, "https://b.io"}}},
        {"(http://c.org/a), and www.d.net!", {{1, 14, "http://c.org/a"}, {22, 9, "http://www.d.net"}}},
        {"two: http://e.com http://f.com", {{5, 12, "http://e.com"}, {18, 12, "http://f.com"}}},
        // No other scheme, no bare prefix, nothing inside a word or an e-mail address.
        {"ftp://g.com mailto:h@i.com", {}},
        {"http:// and www. alone", {}},
        {"xhttp://j.com me@www.k.com", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::detectLinks(c.text), c.links) << c.text;
}
