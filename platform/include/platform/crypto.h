#pragma once
// Digests and ciphers through OpenSSL EVP.
#include <QByteArray>
#include <QString>

#include <optional>

namespace lv::crypto {

QByteArray md5(const QByteArray& data);                  // 16 bytes (RFC 1321)
QString md5Hex(const QByteArray& data, bool upperCase);  // 32 hex digits
// MD5 of a file read in 1024-byte pieces; nullopt when it cannot be opened.
std::optional<QByteArray> md5OfFile(const QString& path);

// AES in ECB mode with PKCS#7 padding, no IV. The key length picks AES-128,
// -192 or -256 (16, 24 or 32 bytes); any other length fails (nullopt), as
// does bad padding or a cipher text that is not whole blocks.
std::optional<QByteArray> aesEcbEncrypt(const QByteArray& data, const QByteArray& key);
std::optional<QByteArray> aesEcbDecrypt(const QByteArray& data, const QByteArray& key);

}  // namespace lv::crypto
