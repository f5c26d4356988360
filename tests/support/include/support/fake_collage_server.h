#pragma once
// The collage side of the fake community server: the style list
// ("GetTemplates", a signed POST) and the files a style list points at
// (packages and thumbnails under "/collage/"), with the failures tests need.
#include "support/fake_community_server.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

namespace lv::test {

class FakeCollageServer : public FakeCommunityServer {
public:
    static constexpr const char* kTemplatesPath = "/qzpd/Service/GetTemplates";

    explicit FakeCollageServer(QString secret) : FakeCommunityServer(std::move(secret)) {}

    // Answers "GetTemplates" with `reply` ({"code", "list"}); "{BASE}" in any
    // text of the reply becomes this server's address.
    void serveTemplates(const QVariantMap& reply, double delaySeconds = 0);
    // Serves a file under "/collage/<name>"; a delay answers late (cancel tests).
    void serveFile(const QString& name, const QByteArray& bytes, double delaySeconds = 0);
    // Answers "/collage/<name>" with an HTTP status (a missing package).
    void serveStatus(const QString& name, int status);
    // The address of "/collage/<name>".
    QString fileUrl(const QString& name) const { return baseUrl() + "/collage/" + name; }
    // How many "GetTemplates" requests arrived.
    int templateRequests() const { return count(kTemplatesPath); }
};

}  // namespace lv::test
