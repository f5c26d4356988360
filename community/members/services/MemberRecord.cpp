/*
 * Keeps the member record as compact JSON text under one key of the protected store. Reading first
 * moves over a copy still held in the user defaults.
 */
#include "services/MemberRecord.h"

#include "platform/token_store.h"
#include "platform/user_defaults.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace lv::community {

QVariant MemberRecord::read(TokenStore& store, UserDefaults* defaults)
{
    const QString key = QString::fromLatin1(kKey);
    if (defaults) {
        const QVariant clear = defaults->objectForKey(key);
        if (clear.isValid()) {
            // A record already in the protected store wins over the clear copy.
            if (!store.has(key) && clear.typeId() == QMetaType::QVariantMap)
                store.setString(
                    key, QString::fromUtf8(
                             QJsonDocument(QJsonObject::fromVariantMap(clear.toMap())).toJson(QJsonDocument::Compact)));
            // The clear copy is deleted only after the store reports success, so a failed write
            // leaves it for the next read.
            if (store.synchronize()) defaults->removeObjectForKey(key);
        }
    }
    const QString text = store.string(key);
    // Missing text and text that is not a JSON object both give an invalid QVariant.
    if (text.isEmpty()) return {};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject()) return {};
    return doc.object().toVariantMap();
}

bool MemberRecord::write(TokenStore& store, const server::LVSAuthor& member)
{
    store.setString(
        QString::fromLatin1(kKey),
        QString::fromUtf8(
            QJsonDocument(QJsonObject::fromVariantMap(member.toDictionary())).toJson(QJsonDocument::Compact)));
    // The result tells whether the store was synchronized.
    return store.synchronize();
}

void MemberRecord::remove(TokenStore& store)
{
    store.clear({QString::fromLatin1(kKey)});
    store.synchronize();
}

}  // namespace lv::community
