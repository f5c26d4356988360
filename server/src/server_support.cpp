/*
 * Thin forwarders that give one namespace for folders, localized text, URL coding, digests and
 * Base64; each returns its helper's result unchanged.
 */
#include "server_support.h"

#include "common/BeautyHelper.h"
#include "common/StringHelper.h"
#include "platform/paths.h"

#include <QDir>

namespace lv::server::support {

QString documentsPath()
{
    return Sandbox::documentsDir();
}
QString libraryPath()
{
    return Sandbox::libraryDir();
}
QString localizedString(const QString& key)
{
    return Bundle::main().localizedString(key, QString(QLatin1String("")));
}

QString urlEncoded(const QString& s)
{
    return StringHelper::URLEncodedString(s);
}
QString urlDecoded(const QString& s)
{
    return StringHelper::URLDecodedString(s);
}
QString subSpace(const QString& s)
{
    return StringHelper::subSpace(s);
}

QString md5Lower(const QString& s)
{
    return StringHelper::md5Encode(s);
}
// Takes raw bytes and uses BeautyHelper, whereas md5Lower takes text and uses StringHelper; the
// two are not interchangeable.
QString md5UpperOfBytes(const QByteArray& bytes)
{
    return BeautyHelper::encodeMd5(bytes);
}
QString base64(const QString& s)
{
    return StringHelper::toBase64String(s);
}

}  // namespace lv::server::support
