/*
 * Drives the recent-file store against a database in a temporary directory and checks that names
 * come back newest first and without duplicates. Most checks go through the store's own fetch, but
 * rows are also counted straight from the table, because the fetch hides blank names and returns
 * at most fifty.
 */
#include "common/ZNPersistent.h"

#include "platform/paths.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// Opens and closes the database inside the queue's block, with the result set closed before the
// database it reads from. Without a row the count stays 0.
int rowCount(ZNPersistentRS& rs)
{
    int n = 0;
    rs.dbQueue().inDatabase([&](lv::SqlDatabase& db) {
        db.open();
        auto r = db.executeQuery("SELECT COUNT(*) AS c FROM tb_sendtopic_recentfiles");
        if (r.next()) n = int(r.longForColumn("c"));
        r.close();
        db.close();
    });
    return n;
}
}  // namespace

TEST(RecentFiles, ReAddMovesToNewestAndQuotesAreSafe)
{
    QTemporaryDir tmp;
    const QString path = lv::SandboxLayout{tmp.path()}.documentsPath("lumvi.db");
    ZNPersistentRS rs(path);
    EXPECT_EQ(rs.dbQueue().path(), tmp.path() + "/Documents/lumvi.db");
    EXPECT_EQ(ZNPersistentManager::dbFilePath(), lv::Sandbox::documentsPath("lumvi.db"));
    EXPECT_TRUE(rs.addRecentFile("A"));
    EXPECT_TRUE(rs.addRecentFile("B"));
    EXPECT_TRUE(rs.addRecentFile("A"));
    EXPECT_EQ(rs.fetchRecentFiles(), (QStringList{"A", "B"}));
    EXPECT_EQ(rowCount(rs), 2);

    // Pasted into a statement, this text would end the string and drop the table. Adding,
    // re-adding and deleting it must treat it as plain data.
    const QString quoted = "it's'); DROP TABLE tb_sendtopic_recentfiles; --";
    EXPECT_TRUE(rs.addRecentFile(quoted));
    EXPECT_TRUE(rs.addRecentFile("B"));
    EXPECT_TRUE(rs.addRecentFile(quoted));
    EXPECT_EQ(rs.fetchRecentFiles(), (QStringList{quoted, "B", "A"}));
    EXPECT_TRUE(rs.deleteRecentFile(quoted));
    EXPECT_EQ(rs.fetchRecentFiles(), (QStringList{"B", "A"}));

    EXPECT_FALSE(rs.addRecentFile(""));
    // Deleting a name that isn't there succeeds, unlike adding an empty one, and the two stored
    // rows remain.
    EXPECT_TRUE(rs.deleteRecentFile(""));
    EXPECT_TRUE(rs.deleteRecentFile("never stored"));
    EXPECT_EQ(rowCount(rs), 2);
}

TEST(RecentFiles, KeepsTheNewestFiftyTrimmed)
{
    QTemporaryDir tmp;
    ZNPersistentRS rs(tmp.path() + "/lumvi.db");
    for (int i = 0; i < 60; ++i) ASSERT_TRUE(rs.addRecentFile(QString("name-%1").arg(i)));
    QStringList got = rs.fetchRecentFiles();
    ASSERT_EQ(got.size(), 50);
    EXPECT_EQ(got.first(), "name-59");
    EXPECT_EQ(got.last(), "name-10");
    rs.addRecentFile("  padded\t");
    // The blank name takes one of the fifty places: with "padded" and name-59 down to name-12 it
    // makes fifty, and hiding it leaves 49.
    rs.addRecentFile("   ");
    got = rs.fetchRecentFiles();
    EXPECT_EQ(got.first(), "padded");
    EXPECT_EQ(got.size(), 49);  // the blank name is left out
}
