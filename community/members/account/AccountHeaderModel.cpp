#include "account/AccountHeaderModel.h"

#include "common/BeautyHelper.h"
#include "common/StringHelper.h"

namespace lv::members {

AccountHeaderModel AccountHeaderModel::of(const server::LVSAuthorDetail& m, bool isMe, bool signedIn,
                                          std::optional<int> currentYear)
{
    AccountHeaderModel h;
    auto count = [](int32_t n) { return ::BeautyHelper::convert2ShortString(n, 9999); };
    if (isMe) {
        QString badge;
        if (m.newMessages > 0) badge = m.newMessages < 10 ? QString::number(m.newMessages) : QStringLiteral("N");
        h.columns.append(Column{QStringLiteral("消息"), count(m.messages), 0, badge});
    }
    h.columns.append(
        Column{QStringLiteral("粉丝"), count(m.followers), 4,
               isMe && m.newFollowers > 0 ? ::BeautyHelper::convert2ShortString(m.newFollowers, 99) : QString()});
    h.columns.append(Column{QStringLiteral("关注"), count(m.followings), 1, {}});
    if (isMe) h.columns.append(Column{QStringLiteral("收藏"), count(m.favorites), 3, {}});

    h.strip << StringHelper::stringFromBirthYear(m.birth_year, currentYear);
    const QString sign = ::BeautyHelper::constellationFromMonth(m.birth_month, m.birth_day);
    if (!sign.isEmpty()) h.strip << sign;
    if (!m.city.isEmpty()) h.strip << m.city;
    h.levelMark = m.level == 1;
    h.maleMark = m.gender == 1;
    h.accountButton = isMe;
    if (!isMe) {
        if (signedIn && m.followed)
            h.follow = FollowLook{QStringLiteral("取消关注"), QStringLiteral("666666"), QStringLiteral("e5e5e5")};
        else
            h.follow = FollowLook{QStringLiteral("+关注"), QStringLiteral("ffffff"), QStringLiteral("d490c3")};
    }
    return h;
}

}  // namespace lv::members
