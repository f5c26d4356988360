#pragma once
// What the user page's header row shows of a member: the count columns with
// their short counts and unread badges, the age / constellation / city strip,
// the level mark and the follow button's look.
#include "server/lvs_models.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

namespace lv::members {

struct AccountHeaderModel {
    struct Column {
        QString label;
        QString count;  // "9999+" above 9999
        int tag = 0;
        QString badge;  // "" for none
    };
    struct FollowLook {
        QString title;
        QString titleColor;
        QString background;
    };

    // `currentYear`: for the age; none: this year.
    static AccountHeaderModel of(const server::LVSAuthorDetail& member, bool isMe, bool signedIn,
                                 std::optional<int> currentYear = {});

    QVector<Column> columns;
    QStringList strip;  // age, constellation (when not empty), city (when not empty)
    bool levelMark = false;
    bool maleMark = false;
    bool accountButton = false;
    std::optional<FollowLook> follow;  // another member's page only
};

}  // namespace lv::members
