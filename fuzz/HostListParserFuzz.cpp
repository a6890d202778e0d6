// Feeds arbitrary bytes to the host-list parser. A document it accepts is applied to the three
// host lists, which are then rotated until they run empty; nothing may crash or loop.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sdk/Core/NBHostsDocument.h"
#include "sdk/Core/NBSDKConfigModel.h"
#include "sdk/Core/NBServerHostsModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        NBSDKConfigModel::shareSDKConfig()->setEnableIPAccess(true);  // so that lists rotate
        return true;
    }();
    (void)ready;

    platform::Bytes bytes(data, data + size);
    std::optional<NBError> error;
    auto document = NBHostsDocument::parse(bytes, &error);
    if (!document) {
        if (!error) abort();  // a refusal always says why
        return 0;
    }
    const NBXMLElement* root = document->rootElement();
    if (!root) abort();
    NBHostsDocument::childText(root, "file_version");
    NBHostsDocument::childText(root, "valid_before");

    const char* sections[] = {"resolver", "im", "rest"};
    for (int64_t type = 0; type < 3; ++type) {
        NBServerHostsModel list(type);
        const NBXMLElement* hosts =
            NBHostsDocument::firstChildElement(NBHostsDocument::firstChildElement(root, sections[type]), "hosts");
        list.resetWithHostsElement(hosts);
        // Every host is tried at most twice (by address, then by domain) before it goes.
        size_t budget = 2 * list.hosts().size() + 2;
        while (list.haveNextHost()) {
            list.serverPortPath();
            list.setActivityHostLose();
            if (budget-- == 0) abort();
        }
    }
    return 0;
}
