/*
 * Turns template lists, archive bytes and error statuses into fixed replies through onJson and
 * onResponse, with files served under /collage/.
 */
#include "support/fake_collage_server.h"

#include <QJsonDocument>

namespace lv::test {

void FakeCollageServer::serveTemplates(const QVariantMap& reply, double delaySeconds)
{
    QByteArray json = QJsonDocument::fromVariant(reply).toJson(QJsonDocument::Compact);
    // The port is known only at run time, so {BASE} in the reply becomes this server's address.
    json.replace("{BASE}", baseUrl().toUtf8());
    onJson(kTemplatesPath, json, delaySeconds);
}

void FakeCollageServer::serveFile(const QString& name, const QByteArray& bytes, double delaySeconds)
{
    FakeHttpResponse r = FakeHttpResponse::bytes(bytes, "application/zip");
    r.delaySeconds = delaySeconds;
    onResponse("/collage/" + name, r);
}

void FakeCollageServer::serveStatus(const QString& name, int status)
{
    onResponse("/collage/" + name, FakeHttpResponse::text("no such file", status));
}

}  // namespace lv::test
