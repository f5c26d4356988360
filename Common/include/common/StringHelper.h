#pragma once
// Text helpers: digests, trimming, URL and Base64 coding, query splitting,
// server date texts (14 digits "yyyyMMddHHmmss" in GMT+8), relative-time,
// gender and age texts, new UUID texts. A null QString stands for "nil".
#include <QByteArray>
#include <QDateTime>
#include <QFont>
#include <QMap>
#include <QSizeF>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace StringHelper {

bool isNilOrEmpty(const QString& s);
QString md5Encode(const QString& s);  // 32 lower-case hex digits of the UTF-8 bytes
QString subSpace(const QString& s);   // trims blanks and tabs (not line breaks)
QMap<QString, QString> componentsOfHttpRequestQuery(const QString& query);
QString URLEncodedString(const QString& s);
QString URLDecodedString(const QString& s);  // "" on a malformed escape or bad UTF-8
QString toBase64String(const QString& s);
QString fromBase64String(const QString& s);  // null when not Base64 or not UTF-8
QString md5FromFile(const QString& path);    // 32 upper-case hex digits, null when unreadable
std::optional<QByteArray> dataWithBase64EncodedString(const QString& s);
QString base64EncodedStringFrom(const QByteArray& data);

// Server date texts in GMT+8.
std::optional<QDateTime> brisoltLongTime(const QString& text);
QString toBrisoltLongTime(const QDateTime& date);

// Relative times. `date` null stands for nil (1 January 2001 00:00:00 GMT);
// `now` defaults to the platform clock and `zone` to the system time zone.
QString convertToCommentDateString(const std::optional<QDateTime>& date, std::optional<QDateTime> now = {},
                                   const QTimeZone& zone = QTimeZone::systemTimeZone());
QString convertToRefreshDateString(const QDateTime& date, std::optional<QDateTime> now = {});

int32_t convertToGender(const QString& s);  // 1 for "m" or "男"
QString stringFromBirthYear(int32_t year, std::optional<int> currentYear = {});
QString UUIDString();  // 36 upper-case characters with dashes

// Size of the text in the system font of `fontSize` within `width` (wrapped).
QSizeF sizeForFont(const QString& s, float width, float fontSize);
// Blanks at least `width` wide in `font`.
QString fillSpace(float width, const QFont& font);

QDateTime now();  // the platform clock's time

}  // namespace StringHelper
