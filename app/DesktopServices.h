#pragma once
// The shell's ports as the desktop program fills them: the system URL
// opener, camera presence, and the server client's addresses and signing.
#include "server/zn_mockup.h"
#include "services/ShellPorts.h"
#include "web/WebViewModel.h"

#include "platform/web_view.h"

#include <functional>
#include <memory>

namespace lv {
class CameraDevice;
}
namespace lv::settings {
class StoreKitHelper;
}

namespace lv::app {

// Web addresses and store links open in the desktop's handler. A promotion
// link handed to the store opener is followed in a hidden page once the
// program gives it one (setStorePages): store pages and install links met on
// the way go to the desktop, and a failed load calls `loadFailed`.
class SystemLinkOpener : public shell::LinkOpener {
public:
    SystemLinkOpener();
    ~SystemLinkOpener() override;
    void setStorePages(lv::WebViewFactory webViews, std::function<void()> loadFailed);
    void openSystem(const QUrl& url) override;
    void openStore(const QUrl& url) override;
    // The hidden page's opener (none before setStorePages).
    settings::StoreKitHelper* storePages() const { return store_.get(); }

private:
    class Desktop;
    std::unique_ptr<Desktop> desktop_;
    std::unique_ptr<settings::StoreKitHelper> store_;
};

// A camera may be used when the program's camera device has one (without a
// device: when a video device node exists).
class DesktopCameraAccess : public shell::CameraAccess {
public:
    explicit DesktopCameraAccess(const lv::CameraDevice* device = nullptr) : device_(device) {}
    bool canAccessCamera() const override;
    // An empty folder or one of unreadable frames has no camera either.
    bool hasCamera() const override;

private:
    const lv::CameraDevice* device_;
};

// The page of an endpoint of the server client's table.
QUrl endpointUrl(const lv::server::ZNMockup& table, int endpoint);
// The server client's signed request for a page (no parameters).
shell::SignedRequest signedRequest(const QUrl& url);
// The application's own hosts (API and web hosts of the deployment).
QStringList trustedHosts();

}  // namespace lv::app
