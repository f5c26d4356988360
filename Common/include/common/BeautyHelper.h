#pragma once
// Stateless helpers shared by many screens and services: colours as hex text,
// MD5 texts, identifiers, device text, the INI reader, the AES data cipher and
// the Base64 text cipher, dates, zodiac signs, capped counters.
#include <QByteArray>
#include <QColor>
#include <QMap>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <optional>

// section name -> (key -> value)
using IniDictionary = QMap<QString, QMap<QString, QString>>;

namespace lv {
class DeploymentConfig;
}

class BeautyHelper {
public:
    static int32_t today();  // yyyymmdd of the local date

    // Colours: six hex digits RRGGBB (or eight with alpha last for getColorWith),
    // optionally after "#" or "0x"; a text that is not accepted gives the clear colour.
    static QColor getColorWith(const QString& text);
    static QColor getColorWith(const QString& text, float alpha);
    static QString hexStringWithColor(const QColor& c);  // "RRGGBB"; "000000" for an invalid colour

    static QString encodeMd5(const QByteArray& data);   // upper-case hex
    static QString stringFromMD5(const QString& text);  // lower-case hex; null for empty text

    static QString stringWithUUID();                      // the device id, 32 lower-case hex digits
    static QString spanStringWithNSUUID(const QUuid& u);  // 32 upper-case hex digits; null for a null id
    static QString stringWithIDFA();                      // "" (no advertising identifier here)
    static QString stringWithIDFV();                      // the vendor id of this installation
    static QString macaddress();                          // of "en0", or null
    static QString getDeviceAndOSInfo();                  // machine identifier (uname)

    static IniDictionary iniWithContentsOfFile(const QString& path);
    static IniDictionary iniWithContentsOfData(const QByteArray& data);
    static IniDictionary iniWithContentsOfString(const QString& text);

    // AES (key length picks 128/192/256), ECB, PKCS#7. nullopt on failure.
    static std::optional<QByteArray> DESEncrypt(const QByteArray& data, const QString& key);
    static std::optional<QByteArray> DESDecrypt(const QByteArray& data, const QString& key);
    // Text cipher with the built-in key: Base64 of the cipher text ("" on failure).
    static QString DESEncrypt(const QString& text);
    // Plain text, "" when nothing deciphers, null when the bytes are not UTF-8.
    static QString DESDecrypt(const QString& base64);
    // The built-in cipher key: setting "crypto/templateIndexKey" of lumvi.conf,
    // with the key the stored template index files were written with as default.
    static QString builtInCipherKey();
    // The key as a given deployment configuration sets it (the built-in default otherwise).
    static QString cipherKeyOf(const lv::DeploymentConfig& config);

    static QString constellationKeyFromMonth(int32_t month, int32_t day);  // "-" when invalid
    static QString constellationFromMonth(int32_t month, int32_t day);     // localized
    static QString convert2ShortString(int32_t value, int32_t cap);
    // The interest group dictionary of that type from the resource "InterestGroup.json".
    static std::optional<QVariantMap> articleGroupByType(int32_t type);
};
