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

// Authenticated sealing with AES-256-GCM: a fresh 12-byte nonce, the cipher
// text and the 16-byte tag, in that order. `open` fails (nullopt) on a wrong
// key, a changed byte or a key that is not 32 bytes long.
std::optional<QByteArray> seal(const QByteArray& plain, const QByteArray& key);
std::optional<QByteArray> open(const QByteArray& sealed, const QByteArray& key);

// Bytes from the system's secure random source (empty on failure).
QByteArray randomBytes(int count);

// SHA-256 of the bytes as 64 lower-case hex digits.
QString sha256Hex(const QByteArray& data);

}  // namespace lv::crypto
