// The configuration manager's host lists: the cached document, the fetch from the resolver and
// the backups of the SDK's resource bundle.
#include <curl/curl.h>

#include <cstdlib>
#include <memory>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/HomeFolder.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/Logging.h"
#include "platform/foundation/Resources.h"
#include "platform/foundation/ValueHelpers.h"
#include "platform/net/Http.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Core/XDHttpManager.h"
#include "sdk/Utility/catagory/NBEncryption.h"

namespace {

// A reply may be larger than a usable document, so that junk is refused by the document check
// with a clear error rather than cut off by the transport.
constexpr uint64_t kMaxReplyBytes = 16ull << 20;
// Enciphered files add at most one cipher block of padding.
constexpr std::size_t kMaxEncipheredBytes = NBHostsDocument::kMaxBytes + 16;

// Answers null for a missing or empty file or for a failed or empty decipher; otherwise it answers
// the result of parsing the plain bytes.
std::shared_ptr<NBHostsDocument> decipheredDocument(const std::optional<platform::Bytes>& enciphered) {
    if (!enciphered || enciphered->empty()) return nullptr;
    auto plain = NBAES256Decrypt(*enciphered);
    if (!plain || plain->empty()) return nullptr;
    return NBHostsDocument::parse(*plain);
}

// An absolute http or https URL with a host.
bool isRequestableUrl(const std::string& url) {
    // Each libcurl step runs only if the previous one succeeded. The handle and both strings are
    // released on every path before the answer. A relative URL fails at the set step, an empty
    // host fails the host check, and any scheme other than http or https fails the last
    // comparison.
    CURLU* parsed = curl_url();
    char* scheme = nullptr;
    char* host = nullptr;
    bool ok = parsed && curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
              curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
              curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host &&
              (std::string(scheme) == "http" || std::string(scheme) == "https");
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(parsed);
    return ok;
}

}  // namespace

// Only non-empty version and validity values replace the stored ones, so a document without them
// keeps the previous values. Each server list is then reset from the hosts element of its section:
// resolver, im or rest.
void NBConfigManager::hostsFromXMLDocument(const NBHostsDocument& document) {
    const NBXMLElement* root = document.rootElement();
    if (!root) return;
    std::string version = NBHostsDocument::childText(root, "file_version");
    std::string validBefore = NBHostsDocument::childText(root, "valid_before");
    {
        std::lock_guard lock(documentMutex_);
        if (!version.empty()) xmlVersion_ = version;
        if (!validBefore.empty()) xmlOutTime_ = validBefore;
    }
    auto hostsOf = [root](const char* section) {
        return NBHostsDocument::firstChildElement(NBHostsDocument::firstChildElement(root, section), "hosts");
    };
    resolverServerModel_->resetWithHostsElement(hostsOf("resolver"));
    imServerModel_->resetWithHostsElement(hostsOf("im"));
    apiServerModel_->resetWithHostsElement(hostsOf("rest"));
}

void NBConfigManager::loadHostsFromLocal() {
    std::string path = sdkDnsPath();
    // An empty cache path, meaning no data folder, counts as no cache and leads to a fetch.
    auto cached = path.empty() ? std::nullopt : platform::readFileBytes(path, kMaxEncipheredBytes);
    // A cache that cannot be deciphered or is no host list counts as missing.
    auto document = decipheredDocument(cached);
    if (!document) {
        scheduleFetch();
        return;
    }
    hostsFromXMLDocument(*document);
    // valid_before is read as seconds, and text strtod cannot read gives 0, which is in the past
    // and schedules a fetch. Example: valid_before 100 with the clock at 200 fetches; with the
    // clock at 50 it does not.
    double validBefore = std::strtod(xmlOutTime().c_str(), nullptr);
    if (platform::Date::now().secondsSince1970 > validBefore) scheduleFetch();
}

void NBConfigManager::receiveFetchHostsNotification() { scheduleFetch(); }

void NBConfigManager::scheduleFetch() {
    // Only a weak reference travels to the global queue, so a queued fetch does nothing once the
    // manager is gone. The fetch's outcome is discarded.
    std::weak_ptr<NBConfigManager> weak = weak_from_this();
    platform::dispatch::Queue::global()->async([weak] {
        if (auto manager = weak.lock()) manager->fetchHostsFromServer(manager->serverName());
    });
}

std::optional<NBError> NBConfigManager::fetchHostsFromServer(const std::string& serverId) {
    auto config = sdkConfig();
    // These early refusals come before the running mark is set, so they neither clear another
    // caller's mark nor fall back to the backup list.
    if (!config->enableIPAccess()) return NBError::make(NBErrorTexts::IPAccessOff);
    std::string key = appkey();
    if (key.empty()) return NBError::make(NBErrorTexts::InvalidAppkeyOfHostFetch);
    {
        std::lock_guard lock(fetchMutex_);
        // Test and set happen under one lock, so two callers cannot both start a fetch; a second
        // caller gets HostFetchRunning at once.
        if (isFetchingDns_) return NBError::make(NBErrorTexts::HostFetchRunning);
        if (serverId.empty()) return NBError::make(NBErrorTexts::InvalidServerId);
        isFetchingDns_ = true;
    }
    // The mark stays until the fetch is over, backup included, however it ends.
    struct RunningMark {
        NBConfigManager& manager;
        ~RunningMark() {
            std::lock_guard lock(manager.fetchMutex_);
            manager.isFetchingDns_ = false;
        }
    } mark{*this};

    const std::string sdkVersion = config->sdkVersion();
    const std::string userAgent = "Nimbrel-SDK(iOS) " + sdkVersion;
    // Before any document has been applied the version is empty, so the query carries
    // "file_version=" with no value.
    const std::string query = "?sdk_version=" + platform::percentEncoded(sdkVersion) +
                              "&app_key=" + platform::percentEncoded(key) +
                              "&file_version=" + platform::percentEncoded(xmlVersion());

    std::optional<NBError> outcome;
    for (;;) {
        auto host = resolverServerModel_->activityHost();
        // The resolver host is read again on each pass, since a refused connection below marks the
        // current one lost.
        std::string url = host->serverPortPath() + "/" + serverId + "/server.xml" + query;
        if (!isRequestableUrl(url)) {
            outcome = NBError::make(NBErrorCode::RequestNotCreated);
            break;
        }
        platform::net::Request request;
        request.method = platform::net::Method::Get;
        request.url = url;
        request.timeoutSeconds = 60;
        request.reuseConnection = true;
        request.acceptCompressed = true;
        request.maxBodySize = kMaxReplyBytes;
        request.headers = {{"Accept-Encoding", "gzip,deflate"}, {"User-Agent", userAgent}};
        // The resolver's certificate is checked; a host reached by its address is checked
        // against its domain.
        request.validatesCertificate = true;
        // Only for https to a host reached by address with a known domain is the certificate
        // checked against that domain name.
        if (host->protocol() == "https" && !host->isUseDomain() && !host->domain().empty())
            request.certificateHostName = host->domain();

        platform::net::Response response = platform::net::sendSynchronous(request);
        // Success needs no transport error, a 2xx status and a non-empty body; an empty 200 reply
        // is handled as an error below.
        if (!response.error && response.status >= 200 && response.status <= 299 && !response.body.empty()) {
            outcome = saveDnsFromXMLData(response.body);
            break;
        }
        platform::Value reply;
        // An error body is read as JSON when possible; otherwise an empty value goes to the error
        // mapping.
        if (!response.body.empty()) reply = platform::parseJson(response.text()).value_or(platform::Value());
        outcome = XDHttpManager::errorForRequest(response, response.status, reply);
        // Only a refused connection moves on: the host is marked lost and the loop repeats with
        // the next one, ending when none is left. Every other error ends the loop at once.
        if (!outcome->hasCode(NBErrorCode::ConnectionRefused)) break;
        resolverServerModel_->setActivityHostLose();
        if (!resolverServerModel_->haveNextHost()) break;
    }

    // Any error reached after the mark was set, including an unusable fetched document, applies
    // the bundled backup list.
    if (outcome) loadBackupHosts();
    return outcome;
}

std::optional<NBError> NBConfigManager::saveDnsFromXMLData(const platform::Bytes& data) {
    std::optional<NBError> error;
    auto document = NBHostsDocument::parse(data, &error);
    if (!document) return error;
    // The cache is written only after the document parses, so a reply that does not parse never
    // replaces the cache.
    if (std::string path = sdkDnsPath(); !path.empty()) {
        // Kept as received; a failed write only costs a fetch at the next launch.
        if (auto enciphered = NBAES256Encrypt(data)) platform::writeFileAtomically(path, *enciphered);
    }
    platform::logDebug("dns xml----------%s", document->xmlString().c_str());
    hostsFromXMLDocument(*document);
    return std::nullopt;
}

void NBConfigManager::loadBackupHosts() {
    std::string service = sdkConfig()->service();
    // Only the two named services have a backup; any other service leaves the lists unchanged.
    const char* resource = service == "nimbrel" ? kNimbrelBackupResource
                           : service == "vip1"  ? kVip1BackupResource
                                                : nullptr;
    if (!resource) return;
    auto document = decipheredDocument(platform::readFileBytes(platform::resourcePath(resource), kMaxEncipheredBytes));
    if (document) hostsFromXMLDocument(*document);
}

void NBConfigManager::setIsUseIp(bool on) {
    auto config = sdkConfig();
    // Setting the current value again does nothing, so no second load or clear happens.
    if (config->enableIPAccess() == on) return;
    config->setEnableIPAccess(on);
    // Turning access on reapplies the cache and may schedule a fetch; turning it off clears all
    // three lists.
    if (on) {
        loadHostsFromLocal();
    } else {
        imServerModel_->clear();
        resolverServerModel_->clear();
        apiServerModel_->clear();
    }
}
