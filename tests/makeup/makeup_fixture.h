/*
 * Gives each test derived from MakeupTest two temporary folders, one as LUMVI_HOME and one as the
 * bundle's main path, and points the process away from them afterwards. A derived fixture that
 * overrides SetUp() has to call this one before it touches a path. The static helpers build index
 * entries as variant maps and read an index or a file back. Environment and bundle path belong to
 * the whole process, so two of these tests cannot run at once in one process.
 */
#pragma once
// A scratch sandbox and resource folder for the makeup studio tests, with
// helpers that seed category indexes and read files back.
#include "ResourceUtility.h"
#include "makeup_bundle_gen.h"

#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

class MakeupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir(home.path()).mkpath("Documents");
        QDir(home.path()).mkpath("Library");
        // The store's folders are the process's sandbox: each test gets its own.
        savedHome = qgetenv("LUMVI_HOME");
        qputenv("LUMVI_HOME", home.path().toLocal8Bit());
        lv::Bundle::setMainPathForTesting(resources.path());
    }
    void TearDown() override
    {
        lv::Bundle::setMainPathForTesting(QString());
        qputenv("LUMVI_HOME", savedHome);
        // Dropped as well, so that a test which sets it does not hand it on to the next one.
        qunsetenv("LUMVI_CONF");
    }
    QByteArray savedHome;

    static QVariantMap builtIn(const QString& name)
    {
        // There is no id, url or isNew here, which sets a built-in entry apart from one made by
        // server().
        return {{"name", name},    {"displayName", name},         {"displayName_en", name},
                {"locked", false}, {"icon", QString("icon.png")}, {"subitems", QStringList{"1.txt"}}};
    }
    static QVariantMap server(const QString& name, qint64 id, bool locked, bool isNew)
    {
        return {{"name", name},
                {"displayName", name},
                {"displayName_en", QString("")},
                {"locked", locked},
                {"id", id},
                {"url", QString("http://promo/%1").arg(id)},
                {"isNew", isNew},
                {"icon", QString("icon.png")},
                {"subitems", QStringList{"1.txt"}}};
    }
    // A catalogue entry with its package bytes.
    static QVariantMap entry(const QString& folder, qint64 id, const QByteArray& pack, bool locked = false)
    {
        QVariantMap e{{"packagename", QString("http://127.0.0.1/pkg/%1.zip").arg(folder)},
                      {"pack", pack},
                      {"id", id},
                      {"url", QString("http://promo/%1").arg(id)},
                      {"name", folder},
                      {"name_en", folder + "_en"}};
        // A locked entry is one that lacks the key; an unlocked one carries the value 0.
        if (!locked) e["unlock"] = 0;
        return e;
    }
    static QVariantList index(const QString& category)
    {
        // An index that cannot be had comes back as a list holding "none", so it is not mistaken
        // for one that is there but empty.
        return lv::makeup::ResourceUtility::GetMakeupTemplateIndices(category).value_or(QVariantList{QString("none")});
    }
    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        // A file that cannot be opened gives the same empty array as an empty file.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static QStringList names(const QVariantList& list)
    {
        QStringList out;
        for (const QVariant& v : list) out << v.toMap().value("name").toString();
        return out;
    }
    static QString categoryDir(const QString& category)
    {
        return lv::makeup::ResourceUtility::GetMakeupSubPath(category, false);
    }

    // The folders are removed when the fixture is destroyed, which is after TearDown().
    QTemporaryDir home;
    QTemporaryDir resources;
};
