/*
 * Looks up action words in a fixed table and turns query text into a map. The URL overload hands
 * the query on still percent-encoded, so an escaped "&" or "=" inside a value survives the
 * splitting and is decoded only afterwards.
 */
#include "ShareTypes.h"

#include <QStringDecoder>

namespace lv::share {

ShareType shareTypeForActionWord(const QString& word)
{
    static const struct {
        const char* word;
        ShareType type;
    } table[] = {
        {"weixinfriend", ShareTypeWechatChat}, {"weibo", ShareTypeSinaWeibo},   {"qzone", ShareTypeQZone},
        {"weixin", ShareTypeWechatMoments},    {"qqfriend", ShareTypeQQFriend}, {"facebook", ShareTypeFacebook},
        {"instagram", ShareTypeInstagram},     {"twitter", ShareTypeTwitter},
    };
    for (const auto& e : table)
        if (word.compare(QLatin1String(e.word), Qt::CaseInsensitive) == 0) return e.type;
    return ShareTypeNone;
}

namespace {

QString decodeValue(const QString& raw)
{
    // '+' is kept: only percent escapes are decoded.
    const QByteArray bytes = QByteArray::fromPercentEncoding(raw.toUtf8());
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString out = utf8.decode(bytes);
    // Invalid UTF-8 such as "%FF" empties the value, but its key still enters the map.
    if (utf8.hasError()) return QString("");
    return out;
}

}  // namespace

QVariantMap commandQuery(const QString& queryText)
{
    QVariantMap out;
    const QString text = queryText.trimmed();
    if (text.isEmpty()) return out;
    for (const QString& rawItem : text.split('&')) {
        const QString item = rawItem.trimmed();
        if (item.size() < 2) continue;
        const QStringList pieces = item.split('=');
        // "a=1=2" gives three pieces and "ab" one, so both are dropped; "a=" gives two and keeps
        // an empty value.
        if (pieces.size() != 2) continue;
        out.insert(pieces[0], decodeValue(pieces[1]));
    }
    return out;
}

QVariantMap commandQuery(const QUrl& url)
{
    if (!url.hasQuery()) return {};
    return commandQuery(url.query(QUrl::FullyEncoded));
}

}  // namespace lv::share
