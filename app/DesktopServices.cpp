#include "DesktopServices.h"

#include "base/LinkRules.h"
#include "platform/camera.h"
#include "platform/url_opener.h"
#include "server/server_config.h"
#include "server/zn_json_codec.h"
#include "server/zn_json_request.h"
#include "server/zn_mockup.h"
#include "services/StoreKitHelper.h"

#include <QDir>

namespace lv::app {

// Only web addresses and store links leave the program, whoever asks.
class SystemLinkOpener::Desktop : public shell::LinkOpener {
public:
    void openSystem(const QUrl& url) override { lv::DesktopUrlOpener().open(url); }
    void openStore(const QUrl& url) override { lv::DesktopUrlOpener().open(url); }
};

SystemLinkOpener::SystemLinkOpener() : desktop_(std::make_unique<Desktop>()) {}
SystemLinkOpener::~SystemLinkOpener() = default;

void SystemLinkOpener::setStorePages(lv::WebViewFactory webViews, std::function<void()> loadFailed)
{
    settings::StoreKitHelper::Services s;
    s.webViews = std::move(webViews);
    s.opener = desktop_.get();
    s.storeHost = shell::storeHost();
    s.loadFailed = std::move(loadFailed);
    store_ = std::make_unique<settings::StoreKitHelper>(s);
}

void SystemLinkOpener::openSystem(const QUrl& url)
{
    desktop_->openSystem(url);
}

void SystemLinkOpener::openStore(const QUrl& url)
{
    // Store pages and install links go straight out; anything else is followed
    // in the hidden page, which hands on the store links it meets.
    if (!store_ || shell::decideLinkWithoutNewWindow(url, shell::storeHost()) == shell::LinkDecision::System)
        desktop_->openStore(url);
    else
        store_->setNavigationUrl(url);
}

// A desktop asks no permission: a camera that is there may be used.
bool DesktopCameraAccess::canAccessCamera() const
{
    return hasCamera();
}

bool DesktopCameraAccess::hasCamera() const
{
    if (device_) return device_->cameraCount() > 0;
    return !QDir("/dev").entryList({"video*"}, QDir::System).isEmpty();
}

QUrl endpointUrl(const lv::server::ZNMockup& table, int endpoint)
{
    const QString base = table.url(endpoint);
    if (base.isEmpty()) return {};
    return QUrl(lv::server::ZNJsonCodec::buildGetRequestUrl({}, base));
}

shell::SignedRequest signedRequest(const QUrl& url)
{
    shell::SignedRequest out;
    out.url = url;
    if (auto r = lv::server::ZNJsonRequest::buildRequest({}, url.toString())) {
        out.url = r->url;
        out.body = r->body;
        out.headers = r->headers;
    }
    return out;
}

QStringList trustedHosts()
{
    const auto c = lv::server::ServerConfig::current();
    QStringList hosts;
    for (const QString& h : {c.apiHost, c.webHost}) {
        const QUrl u(lv::server::ServerConfig::normaliseHost(h));
        if (!u.host().isEmpty()) hosts << u.host();
    }
    return hosts;
}

}  // namespace lv::app
