/*
 * Text helpers: trimming, query parsing, percent and Base64 coding, MD5, date wording and text
 * measuring. Decoders work on bytes first and pass the whole result through a strict UTF-8 check,
 * so damaged input yields no partial text. The relative-date functions take an optional current
 * time and fall back to now(), which reads the program's clock, so a caller can fix the moment
 * being compared. Fixed-format timestamps are read and written at UTC+8 whatever the device's zone
 * is.
 */
#include "common/StringHelper.h"

#include "platform/crypto.h"
#include "platform/dispatch.h"

#include <QFontMetricsF>
#include <QStringDecoder>
#include <QUrl>
#include <QUuid>

#include <array>
#include <cctype>
#include <cmath>
#include <limits>

namespace StringHelper {

namespace {
// Matches horizontal white space, including the Unicode kinds, but no line or paragraph breaks.
// subSpace therefore stops at a newline and keeps it.
bool isBlankOrTab(QChar c)
{
    return c == ' ' || c == '\t' ||
           (c.isSpace() && c != '\n' && c != '\r' && c != QChar(0x0B) && c != QChar(0x0C) && c != QChar(0x85) &&
            c != QChar(0x2028) && c != QChar(0x2029));
}

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end count as an error instead of waiting for more
    // bytes. The conversion runs when the result is assigned to a QString, so hasError() has to be
    // asked after that.
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = dec.decode(bytes);
    if (dec.hasError()) return std::nullopt;
    return s;
}

// Reverse table of the Base64 alphabet, built once (thread-safe static).
const std::array<int8_t, 256>& base64Table()
{
    static const std::array<int8_t, 256> table = [] {
        std::array<int8_t, 256> t{};
        // Unused entries need -1, because 0 is the valid value of 'A'.
        t.fill(-1);
        const char* alpha = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i) t[uint8_t(alpha[i])] = int8_t(i);
        return t;
    }();
    return table;
}

const QTimeZone& gmt8()
{
    // 28800 seconds are 8 hours; a fixed offset has no daylight saving changes.
    static const QTimeZone z(28800);
    return z;
}
}  // namespace

QDateTime now()
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(lv::Clock::nowSeconds() * 1000.0)));
}

bool isNilOrEmpty(const QString& s)
{
    return s.isEmpty();
}

QString md5Encode(const QString& s)
{
    return lv::crypto::md5Hex(s.toUtf8(), false);
}

QString subSpace(const QString& s)
{
    int b = 0, e = int(s.size());
    while (b < e && isBlankOrTab(s[b])) ++b;
    while (e > b && isBlankOrTab(s[e - 1])) --e;
    return s.mid(b, e - b);
}

// Keeps the parts that have exactly one '=' and drops the rest: "a=1&b&c=x=y" yields just a = 1.
// Values are percent-decoded, keys are not, and a repeated key keeps its last value.
QMap<QString, QString> componentsOfHttpRequestQuery(const QString& query)
{
    QMap<QString, QString> out;
    for (const QString& raw : subSpace(query).split('&')) {
        QString part = subSpace(raw);
        if (part.size() < 2) continue;
        QStringList kv = part.split('=');
        if (kv.size() != 2) continue;
        out.insert(kv[0], URLDecodedString(kv[1]));
    }
    return out;
}

QString URLEncodedString(const QString& s)
{
    // Everything but letters, digits and "-._~" is escaped, which covers the
    // characters never legal in a URL and the 23 reserved ones callers rely on.
    return QString::fromLatin1(QUrl::toPercentEncoding(s));
}

// Collects raw bytes before decoding them as UTF-8, since one character can span several escapes:
// "%E5%88%9A" is the single character 刚. One malformed escape, as in "100%", discards the whole
// text. A '+' stays a '+'.
QString URLDecodedString(const QString& s)
{
    QByteArray in = s.toUtf8(), out;
    out.reserve(in.size());
    for (int i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out.append(in[i]);
            continue;
        }
        if (i + 2 >= in.size() || !isxdigit(uchar(in[i + 1])) || !isxdigit(uchar(in[i + 2]))) return QString("");
        out.append(char(in.mid(i + 1, 2).toInt(nullptr, 16)));
        i += 2;
    }
    auto text = strictUtf8(out);
    return text ? *text : QString("");
}

QString base64EncodedStringFrom(const QByteArray& data)
{
    if (data.isEmpty()) return QString("");
    return QString::fromLatin1(data.toBase64());
}

std::optional<QByteArray> dataWithBase64EncodedString(const QString& s)
{
    if (s.isEmpty()) return QByteArray();
    // Refused before the narrowing to char below, which would otherwise turn U+0141 into 0x41 and
    // accept it as 'A'.
    for (QChar c : s)
        if (c.unicode() > 127) return std::nullopt;
    const auto& table = base64Table();
    QByteArray out;
    uint32_t acc = 0;
    int n = 0;
    for (QChar qc : s) {
        char c = char(qc.unicode());
        // '=' is skipped like white space wherever it stands, so padding is optional; the count of
        // leftover characters settles the ending.
        if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '=') continue;
        int8_t v = table[uint8_t(c)];
        if (v < 0) return std::nullopt;
        acc = (acc << 6) | uint32_t(v);
        if (++n == 4) {
            out.append(char(acc >> 16)).append(char(acc >> 8)).append(char(acc));
            acc = 0;
            n = 0;
        }
    }
    // One leftover character carries 6 bits, too few for a byte. Two give one byte and three give
    // two: "TWE=" collects 19, 22, 4 into 79236, and shifting by 10 and by 2 yields 77 and 97,
    // "Ma".
    if (n == 1) return std::nullopt;
    if (n == 2) out.append(char(acc >> 4));
    if (n == 3) out.append(char(acc >> 10)).append(char(acc >> 2));
    return out;
}

QString toBase64String(const QString& s)
{
    return base64EncodedStringFrom(s.toUtf8());
}

QString fromBase64String(const QString& s)
{
    if (s.isEmpty()) return QString("");
    auto bytes = dataWithBase64EncodedString(s);
    if (!bytes) return QString();
    auto text = strictUtf8(*bytes);
    return text ? *text : QString();
}

QString md5FromFile(const QString& path)
{
    auto d = lv::crypto::md5OfFile(path);
    if (!d) return QString();
    return QString::fromLatin1(d->toHex()).toUpper();
}

std::optional<QDateTime> brisoltLongTime(const QString& text)
{
    if (text.size() != 14) return std::nullopt;
    for (QChar c : text)
        if (!c.isDigit() || c.unicode() > 127) return std::nullopt;
    QDate d(text.mid(0, 4).toInt(), text.mid(4, 2).toInt(), text.mid(6, 2).toInt());
    QTime t(text.mid(8, 2).toInt(), text.mid(10, 2).toInt(), text.mid(12, 2).toInt());
    // Rejects well-formed but impossible moments, such as 20240230120000 for 30 February.
    if (!d.isValid() || !t.isValid()) return std::nullopt;
    return QDateTime(d, t, gmt8());
}

QString toBrisoltLongTime(const QDateTime& date)
{
    return date.toTimeZone(gmt8()).toString("yyyyMMddHHmmss");
}

// Picks the wording by elapsed seconds first, then by calendar days in the given zone, then by
// months. A missing or invalid date counts as the start of 2001, and a date in the future falls
// under the first case, "刚刚".
QString convertToCommentDateString(const std::optional<QDateTime>& dateIn, std::optional<QDateTime> nowIn,
                                   const QTimeZone& zone)
{
    QDateTime date =
        dateIn && dateIn->isValid() ? *dateIn : QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    QDateTime current = nowIn ? *nowIn : now();
    double a = (current.toMSecsSinceEpoch() - date.toMSecsSinceEpoch()) / 1000.0;
    QDateTime ln = current.toTimeZone(zone), ld = date.toTimeZone(zone);
    if (a <= 60) return QString::fromUtf8("刚刚");
    if (a < 3600) return QString::fromUtf8("%1分钟前").arg(qint64(a) / 60);
    // Within 24 hours an equal day of the month means the same date. From 23:30 to 00:30 the days
    // differ, so the text is "昨天" although one hour has passed.
    if (a < 86400 && ln.date().day() == ld.date().day()) return QString::fromUtf8("%1小时前").arg(qint64(a / 3600));
    auto dayNumber = [&](const QDateTime& t) { return (t.toSecsSinceEpoch() + zone.offsetFromUtc(t)) / 86400; };
    qint64 g = dayNumber(current) - dayNumber(date);
    if (g == 1) return QString::fromUtf8("昨天");
    if (g <= 30) return QString::fromUtf8("%1天前").arg(g);
    if (g > 364) return QString::fromUtf8("一年前");
    // Counts full months. From 20 November to 10 February: 2 - 11 = -9, minus 1 for the unfinished
    // month, plus 12 for the new year, gives 2. One correction of 12 is enough because gaps above
    // 364 days have already returned.
    int months = ln.date().month() - ld.date().month();
    if (ld.date().day() > ln.date().day()) months -= 1;
    if (ld.date().year() < ln.date().year()) months += 12;
    return QString::fromUtf8("%1个月前").arg(std::max(1, months));
}

QString convertToRefreshDateString(const QDateTime& date, std::optional<QDateTime> nowIn)
{
    QDateTime current = nowIn ? *nowIn : now();
    double a = (current.toMSecsSinceEpoch() - date.toMSecsSinceEpoch()) / 1000.0;
    if (a < 300) return QString::fromUtf8("刚刚");
    if (a < 3600) return QString::fromUtf8("%1分钟前").arg(qint64(a / 60));
    // Hours run up to 48 here, so the last such text is "47小时前".
    if (a < 172800) return QString::fromUtf8("%1小时前").arg(qint64(a / 3600));
    return QString::fromUtf8("很久以前");
}

int32_t convertToGender(const QString& s)
{
    return s == "m" || s == QString::fromUtf8("男") ? 1 : 0;
}

QString stringFromBirthYear(int32_t year, std::optional<int> currentYear)
{
    if (year == 0) return QString("-");
    if (year < 0) return QString::fromUtf8("年龄保密");
    int cy = currentYear ? *currentYear : now().toLocalTime().date().year();
    int age = cy - year;
    // The age is a plain difference of years. 25 still shows as "25岁"; 26 and above share "25岁+".
    if (age > 25) return QString::fromUtf8("25岁+");
    return QString::fromUtf8("%1岁").arg(age);
}

QString UUIDString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QSizeF sizeForFont(const QString& s, float width, float fontSize)
{
    QFont f;
    f.setPointSizeF(fontSize);
    QFontMetricsF fm(f);
    // The height is practically unbounded, so the width alone decides where lines wrap.
    QRectF r = fm.boundingRect(QRectF(0, 0, width, std::numeric_limits<float>::max()), Qt::TextWordWrap, s);
    return r.size();
}

QString fillSpace(float width, const QFont& font)
{
    QFontMetricsF fm(font);
    // The floor of 1 keeps the division below away from zero. For width 10 and a space 4 wide, n
    // is 3 and the text first gets five spaces, which is already wider than asked.
    double b = std::max(1.0, fm.horizontalAdvance(QStringLiteral(" ")));
    int n = int(std::ceil(width / b));
    QString text(" ");
    for (int i = 0; i < n + 1; ++i) text.prepend(' ');
    while (std::max(1.0, fm.horizontalAdvance(text)) < width) text.prepend(' ');
    return text;
}

}  // namespace StringHelper
