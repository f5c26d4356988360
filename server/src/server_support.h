#pragma once
// What the server client takes from the platform and common services, in one
// place: sandbox folders, the string table, text coding helpers.
#include <QByteArray>
#include <QString>

namespace lv::server::support {

QString documentsPath();
QString libraryPath();
// Localised text of a key of the application's string table; empty when unknown.
QString localizedString(const QString& key);

// Percent-encoding of every character outside the URL-unreserved set.
QString urlEncoded(const QString& s);
// Percent-decoding as UTF-8; the empty text when the escapes do not decode.
QString urlDecoded(const QString& s);
// Drops leading and trailing blanks and tabs (line ends stay).
QString subSpace(const QString& s);
// 32 lower-case hexadecimal digits of the MD5 of the UTF-8 bytes.
QString md5Lower(const QString& s);
// 32 upper-case hexadecimal digits of the MD5 of the bytes.
QString md5UpperOfBytes(const QByteArray& bytes);
// Standard Base64 of the UTF-8 bytes.
QString base64(const QString& s);

}  // namespace lv::server::support
