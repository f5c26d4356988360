// Style updates from the server: the merge on its own (reply variants ->
// categories, files deleted and written) and the whole round against the fake
// server (keys 24, 25, 29, 30 and "Updating").
#include "collage_fixture.h"

#include <QDir>
#include <QFileInfo>

using namespace collagetest;
using lv::collage::MergeInput;
using lv::collage::mergeUpdate;

namespace {

// Builds server lists as variant maps and checks what becomes of them in a temporary folder tree.
// The merge tests call mergeUpdate directly with a local list, a server list and a fixed day, then
// compare the returned categories with the files on disk. The round tests let a manager fetch its
// list from the fake server while it is being made, then look at settings, notifications and
// request counts. A second merge within one test starts again from the fixture's local list, but
// on the disk as the first merge left it.
QVariantMap server(qint64 id, int publish = 20260101, int expired = 0, bool promotion = false)
{
    return {{"id", id},
            {"name", QString("Style %1").arg(id)},
            {"templatelist", QVariantList{2, 3}},
            {"thumburl", QString("http://h/t/%1_#num#.png").arg(id)},
            {"bigthumburl", QString("http://h/b/%1_#num#.jpg").arg(id)},
            {"packagename", QString("http://h/p/%1.zip").arg(id)},
            {"packageMD5", "00"},
            {"publishdate", publish},
            {"expireddate", expired},
            {"ispromotion", promotion}};
}
// The server's name is fixed to "Cat", so it can be told apart from the local folder name
// "classic" and from names made out of the id.
QVariantMap category(qint64 id, QVariantList items)
{
    return {{"id", id}, {"name", "Cat"}, {"items", items}};
}

class MergeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = dir.path() + "/puzzle";
        // Local library: category 102 "classic" with styles 1 and 2 (folders, index, package).
        for (int id : {1, 2}) {
            QDir().mkpath(root + QString("/classic/%1").arg(id));
            lv::test::writeFile(root + QString("/classic/!%1.json").arg(id), "{}");
            lv::test::writeFile(root + QString("/classic/%1.zip").arg(id), "zip");
        }
        // Style 1 has a thumburl of its own, so a test can see whether the server's value replaces
        // it. Neither style has a large preview address.
        local = {QVariantMap{{"id", 102},
                             {"name", "classic"},
                             {"items", QVariantList{QVariantMap{{"id", 1}, {"name", "1"}, {"thumburl", "thumb_%d.jpg"}},
                                                    QVariantMap{{"id", 2}, {"name", "2"}}}}}};
    }
    std::optional<lv::collage::MergeResult> merge(const QVariant& list, bool refresh = false)
    {
        // The day of the merge is fixed at 20260315, so expiry does not depend on the clock:
        // 20260314 has passed, while the default 0 in expireddate does not expire a style.
        return mergeUpdate(MergeInput{local, list, refresh, 20260315, root});
    }
    bool exists(const QString& rel) const { return QFileInfo::exists(root + "/" + rel); }
    QStringList ids(const QVariantMap& cat) const
    {
        QStringList out;
        // Ids are int in the local list and qint64 in the replies. As strings they compare alike,
        // and the order of the items is kept.
        for (const QVariant& s : cat.value("items").toList()) out << s.toMap().value("id").toString();
        return out;
    }

    // QTemporaryDir removes the tree together with the fixture, and gtest makes a new fixture for
    // each test, so deletions in one test cannot reach the next.
    QTemporaryDir dir;
    QString root;
    QVariantList local;
};

TEST_F(MergeTest, RejectedRepliesChangeNothingOnDisk)
{
    // Each reply would delete style 2 and add style 3 in its first category before the fault.
    const QVariant replies[] = {
        QVariant(),                                                                       // no list
        QVariantList{category(102, {server(1), server(3)}), category(103, {})},           // empty items
        QVariantList{category(102, {server(1), server(3)}), QVariantMap{{"id", 104}}},    // missing fields
        QVariantList{category(102, {server(1), server(3), QVariantMap{{"name", "x"}}})},  // style without id
        QVariantList{category(102, {server(1), server(3)}),
                     category(105, {QVariantMap{{"id", 5}, {"name", "no thumburl"}}})},  // unusable new style
        QVariantList{category(102, {server(1)}),
                     QVariantMap{{"id", "../x"}, {"name", "n"}, {"items", QVariantList{server(6)}}}},
    };
    // The replies run one after another over the same tree, so a file touched by one of them would
    // still show up in the checks of those after it.
    for (const QVariant& r : replies) {
        EXPECT_FALSE(merge(r)) << QJsonDocument::fromVariant(r).toJson().constData();
        EXPECT_TRUE(exists("classic/2"));
        EXPECT_TRUE(exists("classic/!2.json"));
        EXPECT_TRUE(exists("classic/2.zip"));
        EXPECT_FALSE(exists("classic/3"));
        EXPECT_FALSE(exists("classic/!3.json"));
        // SetUp does not write this file, so its absence shows that no merged list was saved
        // either.
        EXPECT_FALSE(exists("styleCategories.json"));
    }
}

TEST_F(MergeTest, KnownNewLeftOverAndExpiredStyles)
{
    QVariantMap changed = server(1);
    changed["thumburl"] = "http://h/other_#num#.jpg";
    // Style 2 expired on 20260314, one day before the merge. Styles 1 and 4 share the date
    // 20260101, yet 4 goes behind style 3 of 20260201 because it is a promotion.
    const auto r = merge(QVariantList{
        category(102, {changed, server(2, 20260101, 20260314), server(3, 20260201), server(4, 20260101, 0, true)})});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->categories.size(), 1);
    const QVariantMap cat = r->categories[0].toMap();
    // Non-promotions first, by publication date; the promotion last.
    EXPECT_EQ(ids(cat), (QStringList{"1", "3", "4"}));
    // The known style keeps its own record.
    EXPECT_EQ(cat.value("items").toList()[0].toMap().value("thumburl").toString(), "thumb_%d.jpg");
    // Style 2, reported expired, left with its folder, index and package.
    EXPECT_FALSE(exists("classic/2"));
    EXPECT_FALSE(exists("classic/!2.json"));
    EXPECT_FALSE(exists("classic/2.zip"));
    // The new style: its folder, a fresh download index, names made here.
    const QVariantMap s3 = cat.value("items").toList()[1].toMap();
    EXPECT_TRUE(exists("classic/3"));
    EXPECT_EQ(readJsonFile(root + "/classic/!3.json").toMap(),
              (QVariantMap{{"downloadStatus", 0}, {"downloadedPrecent", 0}}));
    // The id becomes the local name because that name also forms the folder, index and package
    // paths. The server's name survives as displayname, for show.
    EXPECT_EQ(s3.value("name").toString(), "3");
    EXPECT_EQ(s3.value("displayname").toString(), "Style 3");
    EXPECT_EQ(s3.value("path").toString(), root + "/classic/3");
    // The address to fetch is kept apart from the local file name. In both, #num# has become %d,
    // the mark that fillCount replaces with a number.
    EXPECT_EQ(s3.value("thumbabsoluteurl").toString(), "http://h/t/3_%d.png");
    EXPECT_TRUE(s3.value("thumburl").toString().contains(QRegularExpression("^[0-9a-f]{32}_%d\\.png$")))
        << s3.value("thumburl").toString().toStdString();
    EXPECT_TRUE(s3.value("bigthumburl").toString().endsWith("_%d.jpg"));
    // The tag is keyed by the category's id as text, and marks 102 because style 3 is new in it.
    EXPECT_EQ(r->newTags, (QVariantMap{{"102", 1.0}}));
    EXPECT_TRUE(r->newStyle);
    EXPECT_EQ(readJsonFile(root + "/styleCategories.json").toList().size(), 1);
}

TEST_F(MergeTest, ServerFileNamesNeverBecomePaths)
{
    QVariantMap evil = server(7);
    evil["name"] = "../../../etc";
    // Percent-decoded, %2F is a slash and %2e a dot, so a file name cut from the end of these
    // addresses could climb out of the style's folder.
    evil["thumburl"] = "http://h/x/..%2F..%2Fevil_#num#.jpg";
    evil["bigthumburl"] = "http://h/x/%2e%2e";
    const auto r = merge(QVariantList{category(102, {server(1), server(2), evil})});
    ASSERT_TRUE(r);
    const QVariantMap s7 = r->categories[0].toMap().value("items").toList().last().toMap();
    EXPECT_EQ(s7.value("name").toString(), "7");
    EXPECT_EQ(s7.value("path").toString(), root + "/classic/7");
    for (const char* k : {"thumburl", "bigthumburl"}) {
        const QString name = s7.value(k).toString();
        EXPECT_FALSE(name.contains('/')) << name.toStdString();
        EXPECT_FALSE(name.contains("..")) << name.toStdString();
    }
    // The address itself keeps its escapes, since changing them could ask the server for something
    // else. The guard applies to the names used on disk.
    EXPECT_EQ(s7.value("thumbabsoluteurl").toString(), "http://h/x/..%2F..%2Fevil_%d.jpg");
}

TEST_F(MergeTest, LeftOverDeletionNeverUsesAnUnsafeName)
{
    // Styles 1 and 2 are not in the reply below and so are left over. A path made of the category
    // folder and ".." would be the library root itself.
    local = {
        QVariantMap{{"id", 102},
                    {"name", "classic"},
                    {"items", QVariantList{QVariantMap{{"id", 1}, {"name", ""}}, QVariantMap{{"id", 2}, {"name", ".."}},
                                           QVariantMap{{"id", 3}, {"name", "3"}}}}}};
    // SetUp made folders for styles 1 and 2 only, and here style 3 is the known one that has to
    // survive.
    QDir().mkpath(root + "/classic/3");
    const auto r = merge(QVariantList{category(102, {server(3)})});
    ASSERT_TRUE(r);
    EXPECT_TRUE(exists("classic"));  // neither "" nor ".." removed the category or the root
    EXPECT_TRUE(exists("classic/3"));
    EXPECT_EQ(ids(r->categories[0].toMap()), QStringList{"3"});
}

TEST_F(MergeTest, NewCategories)
{
    // The one style of category 200 expired on 20260301, before the merge's day, so the category
    // is dropped and gets no folder.
    const auto r = merge(QVariantList{category(102, {server(1), server(2)}),
                                      category(200, {server(20, 20260101, 20260301)}),  // all expired
                                      category(300, {server(31, 20260102), server(30, 20260101)})});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->categories.size(), 2);
    const QVariantMap added = r->categories[1].toMap();
    EXPECT_EQ(added.value("name").toString(), "300");
    EXPECT_EQ(added.value("displayname").toString(), "Cat");
    // The reply lists 31 before 30. Their dates, 20260102 and 20260101, turn them round.
    EXPECT_EQ(ids(added), (QStringList{"30", "31"}));
    EXPECT_TRUE(exists("300/30"));
    EXPECT_TRUE(exists("300/!31.json"));
    EXPECT_FALSE(exists("200"));
    // Category 200 is tagged although nothing of it was kept, so a tagged id need not be found in
    // the returned categories.
    EXPECT_EQ(r->newTags, (QVariantMap{{"200", 1.0}, {"300", 1.0}}));
    EXPECT_TRUE(r->newStyle);
}

TEST_F(MergeTest, RefreshTakesTheLargePreviewOfKnownStyles)
{
    auto r = merge(QVariantList{category(102, {server(1), server(2)})}, true);
    ASSERT_TRUE(r);
    const QVariantMap s1 = r->categories[0].toMap().value("items").toList()[0].toMap();
    EXPECT_EQ(s1.value("bigthumbabsoluteurl").toString(), "http://h/b/1_%d.jpg");
    EXPECT_TRUE(r->newTags.isEmpty());
    // This merge starts from local again, not from the result above, so the large preview would be
    // there only if this call had added it.
    r = merge(QVariantList{category(102, {server(1), server(2)})}, false);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->categories[0].toMap().value("items").toList()[0].toMap().contains("bigthumbabsoluteurl"));
    EXPECT_FALSE(r->changed);
}

TEST(FillCount, ReplacesAsTextNeverAsFormat)
{
    EXPECT_EQ(lv::collage::fillCount("thumb_%d.jpg", 3), "thumb_3.jpg");
    // Given to a printf function, %s and %n would use arguments that were not passed, and %n would
    // even write through one. Here both %d become 4 and the rest stays as it is.
    EXPECT_EQ(lv::collage::fillCount("a%s%n%x_%d_%d", 4), "a%s%n%x_4_4");
}

// ---- The whole round against the fake server ----

class UpdateTest : public CollageTest {};

TEST_F(UpdateTest, FirstUpdateMergesTheServerListAndSetsTheKeys)
{
    const QByteArray package = collagebundle::makeStylePackage();
    server.serveTemplates(collagebundle::catalogueReply("{BASE}", package));
    int updating = 0;
    // The observer goes in before makeManager because the manager starts its update while it is
    // being made. Added later, it would miss the notification.
    center.addObserver(lv::collage::kPuzzleUpdating, nullptr, [&](const lv::Notification&) { ++updating; });
    makeManager();
    EXPECT_EQ(server.templateRequests(), 1);
    EXPECT_EQ(updating, 1);
    EXPECT_EQ(settings->value<kPuzzleResourceVersion>(), 1);
    EXPECT_FALSE(settings->value<kCurrentPuzzleLibraryUpdating>());
    EXPECT_TRUE(settings->value<kPuzzleDownloadButtonTag>());
    EXPECT_EQ(settings->value<kPuzzleStyleNewTag>(), (QVariantMap{{"102", 1.0}}));
    const QVariantMap s = style(collagebundle::kPackageStyleId);
    ASSERT_FALSE(s.isEmpty());
    // The update only lists the style. Its package is still to be fetched, though the path is
    // already set.
    EXPECT_TRUE(manager->needDownload(s));
    EXPECT_EQ(s.value("path").toString(), root + "/classic/1021003");
    // The request carried {"typeid": 0}.
    const auto reqs = server.requestsTo(lv::test::FakeCollageServer::kTemplatesPath);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].params.value("typeid").toString(), "0");

    // A later tryUpdate without a version notice sends nothing.
    manager->tryUpdate();
    EXPECT_FALSE(manager->isUpdating());
    EXPECT_EQ(server.templateRequests(), 1);
}

TEST_F(UpdateTest, ARejectedReplyKeepsTheLibraryAndKeyTwentyFour)
{
    server.serveTemplates(
        {{"code", 1}, {"list", QVariantList{QVariantMap{{"id", 102}, {"name", "x"}, {"items", QVariantList{}}}}}});
    int updating = 0;
    center.addObserver(lv::collage::kPuzzleUpdating, nullptr, [&](const lv::Notification&) { ++updating; });
    makeManager();
    // The notification marks the end of a round, not its success: it is posted once for a refused
    // reply too.
    EXPECT_EQ(updating, 1);
    // The updating key stays set and the version stays at 0, unlike after a merged list, where the
    // key is cleared and the version is 1.
    EXPECT_TRUE(settings->value<kCurrentPuzzleLibraryUpdating>());
    EXPECT_EQ(settings->objectForKey(kPuzzleResourceVersion).toInt(), 0);
    EXPECT_FALSE(settings->value<kPuzzleDownloadButtonTag>());
    EXPECT_EQ(manager->styleCategories().size(), 1);
    EXPECT_EQ(manager->styleCategories()[0].toMap().value("items").toList().size(), 2);
}

TEST_F(UpdateTest, TwoTriesInARowSendOneRequestAndAnUncheckedVersionIsAnnounced)
{
    server.serveTemplates(collagebundle::catalogueReply("{BASE}", collagebundle::makeStylePackage()), 0.3);
    settings->setValue<kCurrentPuzzleLibraryChecked>(false);
    makeManager(false);
    // The check makes sure that the tryUpdate below falls into a running round. One request at the
    // end then shows that the second try was dropped, not queued.
    EXPECT_TRUE(manager->isUpdating());
    manager->tryUpdate();
    ASSERT_TRUE(lv::test::waitUntil([&] { return !manager->isUpdating(); }));
    EXPECT_EQ(server.templateRequests(), 1);
    EXPECT_EQ(count(lv::collage::kPuzzleNewVersionArrived), 1);
    EXPECT_EQ(count(lv::collage::kPuzzleUpdating), 1);
}

}  // namespace
