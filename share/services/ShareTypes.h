#pragma once
// Share targets, the action words of command URLs and the share values.
//
// A share target is one small integer (`ShareType`) for every caller; the
// content travels as a `ShareMessage` (an image) or a `RecommendMessage` (a
// web page or an app recommendation), and every outcome of the share centre
// reaches its delegate as a `ShareResponse`.
#include "platform/image.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <cstdint>

namespace lv::share {

using ShareType = int32_t;
enum : ShareType {
    ShareTypeNone = 0,
    ShareTypeSinaWeibo = 1,
    ShareTypeQQFriend = 2,
    ShareTypeQZone = 3,
    ShareTypeWechatChat = 4,
    ShareTypeWechatMoments = 5,
    ShareTypeQQHeadPicture = 6,
    ShareTypeFacebook = 7,
    ShareTypeTwitter = 8,
    ShareTypeInstagram = 9,
};

// The share type of a command URL's action word: the whole word compared
// without regard to case; 0 for any other word or none.
ShareType shareTypeForActionWord(const QString& word);

// The query dictionary of a command URL: items split at "&", each trimmed,
// items of fewer than two characters and items that do not split into exactly
// one key and one value at "=" dropped; values percent-decoded as UTF-8 (a "+"
// stays a "+", a value that does not decode becomes ""); a later item
// replaces an earlier one of the same key.
QVariantMap commandQuery(const QUrl& url);
QVariantMap commandQuery(const QString& queryText);

struct ShareBase {
    QString objId;
};

// An image share. Only `text` and `photo` are read by the senders.
struct ShareMessage : ShareBase {
    QString text;
    QString filepath;
    lv::Image photo;
    QString longitude, latitude;
};

// A web page or an app recommendation.
struct RecommendMessage : ShareBase {
    QString title;
    QString description;
    QString url;
    lv::Image picture;
    QString imageUrl;  // read only by the web page share to QQ friends and QZone
};

// The outcome the share centre hands its delegate.
struct ShareResponse : ShareBase {
    QString promptMessage;
    // 1 Weibo, 2 QQ (friends, QZone and head picture alike), 4 WeChat;
    // 0 for a QQ friend or QZone send the QQ app reports as done.
    int32_t shareType = 0;
    int32_t statusCode = 0;  // 0 success, 2 failure
};

}  // namespace lv::share
