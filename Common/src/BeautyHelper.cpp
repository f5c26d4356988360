/*
 * Collects helpers for colours, digests, device identifiers, INI texts, encryption, zodiac signs
 * and bundled article groups. Encrypted texts go from UTF-8 through AES in ECB mode to Base64, and
 * decryption runs the same steps backwards with the same configured key. INI input goes from file
 * to bytes to text, and a file that cannot be opened or decoded gives an empty dictionary.
 * Failures show in the return value, as a null or empty text, an empty optional or a clear colour.
 * The vendor id is kept on disk, and the installation digest is derived from it.
 */
#include "common/BeautyHelper.h"
#include "common/StringHelper.h"

#include "platform/crypto.h"
#include "platform/deployment_config.h"
#include "platform/keyed_archive.h"
#include "platform/paths.h"
#include "platform/user_defaults.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QStringDecoder>

#include <cstdio>
#include <cstring>

#include <net/if.h>
#include <sys/utsname.h>

namespace {

const QColor kClear(0, 0, 0, 0);

// Reads a hex number from a two-character text as a scanner would: leading
// blanks skipped, then as many hex digits as follow ("1G" reads 1); nothing
// readable gives 0.
int scanHexPair(const QString& pair)
{
    int i = 0, v = 0;
    while (i < pair.size() && pair[i].isSpace()) ++i;
    for (; i < pair.size(); ++i) {
        int d = QChar(pair[i]).digitValue();
        QChar c = pair[i].toUpper();
        // digitValue() also accepts digits of other scripts; the limit of 128 keeps the scan to
        // ASCII.
        if (d >= 0 && d <= 9 && pair[i].unicode() < 128)
            v = v * 16 + d;
        else if (c >= 'A' && c <= 'F')
            v = v * 16 + (c.unicode() - 'A' + 10);
        else
            break;
    }
    return v;
}

QString trimmedUpper(const QString& text)
{
    return text.trimmed().toUpper();
}

// Expects the prefix to be gone already: "FF8000" gives red 255, green 8 * 16 + 0 = 128 and blue
// 0.
QColor rgbFrom(const QString& s, int alpha)
{
    return QColor(scanHexPair(s.mid(0, 2)), scanHexPair(s.mid(2, 2)), scanHexPair(s.mid(4, 2)), alpha);
}

// One row for each month, January first: the sign that begins in that month and the day it begins.
// Earlier days belong to the row before.
const struct {
    int firstDay;
    const char* key;
} kZodiac[12] = {
    {20, "Aquarius"}, {19, "Pisces"}, {21, "Aries"}, {21, "Taurus"},  {21, "Gemini"},      {22, "Cancer"},
    {23, "Leo"},      {23, "Virgo"},  {23, "Libra"}, {23, "Scorpio"}, {22, "Sagittarius"}, {22, "Capricorn"},
};

QByteArray keyBytes(const QString& key)
{
    // At most 32 UTF-8 bytes, read as a C string (stops at a NUL).
    QByteArray k = key.toUtf8().left(32);
    int nul = int(k.indexOf('\0'));
    return nul >= 0 ? k.left(nul) : k;
}

}  // namespace

int32_t BeautyHelper::today()
{
    // Packs the local date into one sortable number: 5 March 2024 becomes 20240305.
    QDate d = StringHelper::now().toLocalTime().date();
    return d.year() * 10000 + d.month() * 100 + d.day();
}

QColor BeautyHelper::getColorWith(const QString& text)
{
    QString s = trimmedUpper(text);
    if (s.size() < 6) return kClear;
    if (s.startsWith("0X"))
        s = s.mid(2);
    else if (s.startsWith("#"))
        s = s.mid(1);
    // The length is tested again because the prefix counted the first time: "#12345" has six
    // characters but only five digits.
    if (s.size() < 6) return kClear;
    if (s.size() == 6) return rgbFrom(s, 255);
    // The alpha pair comes last: "#FF000080" is red with alpha 128.
    if (s.size() == 8) return rgbFrom(s, scanHexPair(s.mid(6, 2)));
    return kClear;
}

QColor BeautyHelper::getColorWith(const QString& text, float alpha)
{
    QString s = trimmedUpper(text);
    if (s.size() < 6) return kClear;
    // Here both prefixes may follow each other, and exactly six digits must remain. The
    // eight-digit form gives the clear colour, since the alpha comes from the argument.
    if (s.startsWith("0X")) s = s.mid(2);
    if (s.startsWith("#")) s = s.mid(1);
    if (s.size() != 6) return kClear;
    QColor c = rgbFrom(s, 255);
    c.setAlphaF(qBound(0.0f, alpha, 1.0f));
    return c;
}

QString BeautyHelper::hexStringWithColor(const QColor& c)
{
    // An invalid colour reads as black. Other colour models are converted to RGB first, components
    // are rounded rather than cut, and alpha is dropped.
    if (!c.isValid()) return QStringLiteral("000000");
    QColor rgb = c.toRgb();
    auto comp = [](float v) { return int(std::lround(double(v) * 255.0)); };
    return QString::asprintf("%02X%02X%02X", comp(rgb.redF()), comp(rgb.greenF()), comp(rgb.blueF()));
}

QString BeautyHelper::encodeMd5(const QByteArray& data)
{
    return lv::crypto::md5Hex(data, true);
}

QString BeautyHelper::stringFromMD5(const QString& text)
{
    if (text.isEmpty()) return QString();
    QByteArray b = text.toUtf8();
    // The digest covers the bytes before the first NUL, as a C string would be read.
    int nul = int(b.indexOf('\0'));
    if (nul >= 0) b.truncate(nul);
    return lv::crypto::md5Hex(b, false);
}

QString BeautyHelper::stringWithUUID()
{
    // The digest stays the same for an installation as long as its stored vendor id and the bundle
    // identifier do.
    return stringFromMD5(stringWithIDFV() + lv::Bundle::main().bundleIdentifier());
}

QString BeautyHelper::spanStringWithNSUUID(const QUuid& u)
{
    // The 16 bytes of the UUID become 32 upper-case digits without dashes; a null UUID gives a
    // null text.
    if (u.isNull()) return QString();
    return QString::fromLatin1(u.toRfc4122().toHex()).toUpper();
}

QString BeautyHelper::stringWithIDFA()
{
    return QString("");
}

QString BeautyHelper::stringWithIDFV()
{
    // The platform gives each installation one vendor id. It is kept in a file
    // of its own (Library/Preferences/"vendor-id"), so that no defaults object
    // is shared for it; an id the user defaults held moves there (they are
    // only read here, never written).
    static std::mutex m;
    // The lock spans both reading and writing. Without it, two threads on a first run could each
    // create an id and return different ones.
    std::lock_guard<std::mutex> lk(m);
    const QString file = lv::Sandbox::libraryDir() + QStringLiteral("/Preferences/vendor-id");
    QFile kept(file);
    if (kept.open(QIODevice::ReadOnly)) {
        const QString id = QString::fromLatin1(kept.read(64)).trimmed();
        // An empty file counts as no id, and the search goes on to the user defaults.
        if (!id.isEmpty()) return id;
    }
    QString id = lv::UserDefaults(lv::UserDefaults::standardPath())
                     .stringForKey(QStringLiteral("lv.identifierForVendor"))
                     .left(64);
    if (id.isEmpty()) id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    lv::writeFileAtomically(file, id.toLatin1());
    return id;
}

QString BeautyHelper::macaddress()
{
    unsigned idx = if_nametoindex("en0");
    // Index 0 means that the system has no interface of this name.
    if (idx == 0) {
        std::printf("Error: if_nametoindex error\n");
        return QString();
    }
    QNetworkInterface i = QNetworkInterface::interfaceFromIndex(int(idx));
    QString hw = i.hardwareAddress().toUpper();
    // Six pairs of digits and five separators make 6 * 2 + 5 = 17 characters; any other length is
    // not a full hardware address.
    if (hw.size() != 17) {
        std::printf("Error: sysctl, take 1\n");
        return QString();
    }
    return hw;
}

QString BeautyHelper::getDeviceAndOSInfo()
{
    struct utsname u {};
    // The result is the machine name alone, such as "x86_64"; a failed call gives an empty text.
    if (uname(&u) != 0) return QString("");
    return QString::fromUtf8(u.machine);
}

IniDictionary BeautyHelper::iniWithContentsOfFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return iniWithContentsOfData(f.readAll());
}

IniDictionary BeautyHelper::iniWithContentsOfData(const QByteArray& data)
{
    // Stateless decoding takes the bytes as the whole text, so a character cut off at the end is
    // an error instead of being held back for a next call.
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = dec.decode(data);
    if (dec.hasError()) return {};
    return iniWithContentsOfString(text);
}

IniDictionary BeautyHelper::iniWithContentsOfString(const QString& text)
{
    // The text is read as tokens between white space, not as lines: "[Face] size=3 mode=on" gives
    // the section "Face" with two entries.
    IniDictionary result;
    QString current;
    bool haveSection = false;
    QString token;
    auto take = [&](const QString& t) {
        if (t.startsWith('[')) {
            if (t.size() < 2) return;  // a lone "[" names nothing
            // Drops the first and last characters: "[Face]" has six, and the four from position 1
            // are "Face".
            current = t.mid(1, t.size() - 2);
            // A section name that appears again starts empty, replacing the entries gathered
            // before.
            result.insert(current, {});
            haveSection = true;
            return;
        }
        if (t.startsWith(';')) return;
        QStringList kv = t.split('=');
        // A pair needs exactly one "=": "a=b=c" splits into three parts and is skipped, as is a
        // pair before the first section.
        if (kv.size() != 2 || !haveSection) return;
        result[current].insert(kv[0], kv[1]);
    };
    for (QChar c : text) {
        if (c.isSpace()) {
            if (!token.isEmpty()) take(token);
            token.clear();
        } else {
            token.append(c);
        }
    }
    // The last token has no white space after it when the text ends there, so the loop has not
    // taken it yet.
    if (!token.isEmpty()) take(token);
    return result;
}

std::optional<QByteArray> BeautyHelper::DESEncrypt(const QByteArray& data, const QString& key)
{
    return lv::crypto::aesEcbEncrypt(data, keyBytes(key));
}

std::optional<QByteArray> BeautyHelper::DESDecrypt(const QByteArray& data, const QString& key)
{
    return lv::crypto::aesEcbDecrypt(data, keyBytes(key));
}

QString BeautyHelper::builtInCipherKey()
{
    return cipherKeyOf(lv::DeploymentConfig::process());
}

QString BeautyHelper::cipherKeyOf(const lv::DeploymentConfig& config)
{
    return config.getString(QStringLiteral("crypto/templateIndexKey"),
                            QStringLiteral("QK_PA_PO_PT_PL_PF_PW_PE_PY_PJ_QK"));
}

QString BeautyHelper::DESEncrypt(const QString& text)
{
    // Empty input and a failed encryption both give an empty text, so callers need no optional.
    if (text.isEmpty()) return QString("");
    auto c = DESEncrypt(text.toUtf8(), builtInCipherKey());
    if (!c) return QString("");
    return StringHelper::base64EncodedStringFrom(*c);
}

QString BeautyHelper::DESDecrypt(const QString& base64)
{
    if (base64.isEmpty()) return QString("");
    auto bytes = StringHelper::dataWithBase64EncodedString(base64);
    if (!bytes) return QString("");
    auto plain = DESDecrypt(*bytes, builtInCipherKey());
    // Input that is not Base64, a failed decryption and an empty plain text all end as an empty
    // text.
    if (!plain || plain->isEmpty()) return QString("");
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = dec.decode(*plain);
    // Bytes that decrypt but are not UTF-8 give a null text, which isNull() tells apart from the
    // empty results above.
    if (dec.hasError()) return QString();
    return s;
}

QString BeautyHelper::constellationKeyFromMonth(int32_t month, int32_t day)
{
    if (month < 1 || day < 1) return QStringLiteral("-");
    // Months above 12 count as December and, below, days above 31 as 31; values under 1 have
    // already returned "-".
    int row = month > 12 ? 11 : month - 1;
    day = std::min(day, 31);
    // Adding 11 modulo 12 steps back one row and wraps at January: 15 January is before day 20, so
    // row 0 becomes row 11, Capricorn. 21 March stays on row 2, Aries.
    if (day < kZodiac[row].firstDay) row = (row + 11) % 12;
    return QString::fromLatin1(kZodiac[row].key);
}

QString BeautyHelper::constellationFromMonth(int32_t month, int32_t day)
{
    QString key = constellationKeyFromMonth(month, day);
    // The placeholder is not a key of the string table, so it is returned untranslated.
    if (key == "-") return key;
    return lv::Bundle::main().localizedString(key, QString(""));
}

QString BeautyHelper::convert2ShortString(int32_t value, int32_t cap)
{
    // With a cap of 99, 120 becomes "99+" while 99 itself stays "99".
    return cap < value ? QString::number(cap) + "+" : QString::number(value);
}

std::optional<QVariantMap> BeautyHelper::articleGroupByType(int32_t type)
{
    QString path = lv::Bundle::main().pathForResource("InterestGroup", "json");
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly)) return std::nullopt;
    // Malformed JSON yields an empty array, so the loops find nothing and the result is an empty
    // optional.
    const QJsonArray sections = QJsonDocument::fromJson(f.readAll()).array();
    for (const QJsonValue& section : sections)
        for (const QJsonValue& g : section.toObject().value("list").toArray()) {
            QVariantMap m = g.toObject().toVariantMap();
            // The first match in file order wins; a group without a "type" reads as 0.
            if (m.value("type").toInt() == type) return m;
        }
    return std::nullopt;
}
