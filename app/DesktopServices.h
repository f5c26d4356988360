#pragma once
// The shell's ports as the desktop program fills them: the system URL
// opener, camera presence, and the server client's addresses and signing.
#include "server/zn_mockup.h"
#include "services/ShellPorts.h"
#include "web/WebViewModel.h"

namespace lv {
class CameraDevice;
}

namespace lv::app {

class SystemLinkOpener : public shell::LinkOpener {
public:
    void openSystem(const QUrl& url) override;
    void openStore(const QUrl& url) override;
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
