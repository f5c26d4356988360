#pragma once
// Two small records that carry makeups between screens: a community post's
// makeup on its way to the makeup page (LVSMakeupTemplate, which the workflow
// state holds), and one look of the server's list of recommended makeups
// (RecommendMakeupItem, in the workflow state's list as QVariants).
#include "server/lvs_models.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

#include <memory>

// Declared in the global namespace: the workflow state refers to it by name.
class LVSMakeupTemplate {
public:
    QString mid;              // the makeup's server id
    QByteArray templateData;  // the look as INI text
    float score = 0;          // the makeup's rating
};

namespace lv::server {

class RecommendMakeupItem {
public:
    static std::shared_ptr<RecommendMakeupItem> makeupItemWithDictionary(const QVariantMap& d);
    // A missing key leaves its property unset (null text, no author).
    void initWithDictionary(const QVariantMap& d);

    QString mid;                // "mid"
    QString name;               // "name"
    QString icon;               // "icon"
    QString shareUrl;           // "shareurl"
    QString makeupDescription;  // "description"
    QString makeupUrl;          // "makeupurl": the look's style text
    QString thumbUrl;           // "thumburl"
    LVSAuthorPtr author;        // "author", when present
};
using RecommendMakeupItemPtr = std::shared_ptr<RecommendMakeupItem>;

}  // namespace lv::server

Q_DECLARE_METATYPE(lv::server::RecommendMakeupItemPtr)
