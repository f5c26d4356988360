#pragma once
// Brings the makeup template resources under Documents/res/makeup up to the
// program's version, once per version (settings key 5).
//
//  - version >= 20400: nothing;
//  - 20300..20399: the built-in copies of every part's folder go (the user's
//    own templates stay), then 20400 is stored;
//  - below 20300: "makeupIndices.zip" is unpacked into a staging folder; only
//    when that succeeds do its files replace the built-in ones in place (the
//    user's own templates stay), 20400 and key 48 = one new template a part are stored. A failed
//    unpack leaves the old resources and the old version, so the next start
//    tries again.
#include "delegate/ResourceUpgrade.h"

#include <QString>
#include <QStringList>

namespace lv::makeup {

using lv::shell::UpgradeResult;

class ResourceUpgrader {
public:
    // `makeupRoot`: Documents/res/makeup; `zipPath`: the bundled archive.
    ResourceUpgrader(QString makeupRoot, QString zipPath) : root_(std::move(makeupRoot)), zip_(std::move(zipPath)) {}

    static const QStringList& categories();

    // Runs on a worker thread (files only); returns what to store
    // (lv::shell::storeResourceUpgrade).
    UpgradeResult run(int storedVersion) const;

    // The built-in entries of a category: those without an "id", or with id 0,
    // in the category's enciphered index ("index.jz": [{"name": ..., "id": ...}]).
    QStringList builtInNames(const QString& category) const;

private:
    QString root_, zip_;
};

}  // namespace lv::makeup
