// Template updates from the server catalogue, end to end against the fake
// community server on 127.0.0.1.
#include "MakeupTemplateManager.h"
#include "makeup_fixture.h"
#include "server/zn_json_request.h"
#include "support/qt_test_util.h"

#include "common/AppContext.h"
#include "common/GlobalConfig.h"
#include "platform/crypto.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "server/server_config.h"
#include "server/zn_mockup.h"
#include "support/fake_community_server.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QSignalSpy>

using lv::makeup::MakeupTemplateManager;
using lv::makeup::ResourceUtility;

namespace {

// Given to both the fake server and the client's configuration. The server can then verify the
// signature of each request, which the first test checks through signatureOk.
const QString kSecret = "00112233445566778899AABBCCDDEEFF";
const QString kCataloguePath = "/qzpd/Service/GetMakeupTemplates";

// Builds the update path around the store: a manager whose catalogue call goes to the fake server,
// an application context that holds the settings, and a notification center that counts finished
// updates. Tests publish packages with offer, list them with serveCatalogue and then call
// runUpdate.
class UpdateTest : public MakeupTest {
protected:
    UpdateTest() : server(kSecret) {}
    void SetUp() override
    {
        // The base set-up runs first, because the paths and index files below rely on the folders
        // it prepares.
        MakeupTest::SetUp();
        lv::server::ServerConfig cfg;
        cfg.apiHost = server.baseUrl();
        cfg.webHost = server.baseUrl();
        cfg.signingSecret = kSecret;
        // The catalogue call goes to the fake server through its own endpoint table.
        endpoints = std::make_shared<const lv::server::ZNMockup>(cfg, QString());
        lv::AppContext::Options o;
        o.settingsFile = home.path() + "/Documents/GlobalConfig.data";
        context = std::make_unique<lv::AppContext>(o);
        // The store refuses a category without an index file, so each category gets one before an
        // update can reach it.
        for (const QString& c : makeupbundle::categories())
            ASSERT_TRUE(ResourceUtility::saveTemplatesUnderPath(c, {builtIn(c + "_1")}));
        // Replaces the iris index just written, adding a locked template for the drop check. The
        // helper needs its class name here because the member called server hides it.
        ASSERT_TRUE(ResourceUtility::saveTemplatesUnderPath(
            "iris", {builtIn("iris_1"), MakeupTest::server("iris_promo", 77, true, false)}));
        MakeupTemplateManager::Services s;
        s.settings = context->settings();
        s.workflow = context->workflow();
        s.notifications = &center;
        // The callback holds its own shared pointer to the endpoint table, so a request can't
        // outlive the table it uses.
        s.fetchCatalogue = [ep = endpoints](std::function<void(int, const QVariantMap&)> done) {
            lv::server::ZNJsonRequest::getMakeupTemplates(
                [done](int32_t code, const QVariantMap& reply) { done(code, reply); }, ep);
        };
        manager = std::make_unique<MakeupTemplateManager>(s);
        center.addObserver(lv::makeup::kTemplatesUpdated, nullptr, [this](const lv::Notification&) { ++updated; });
    }
    void TearDown() override
    {
        // The manager goes first, while the context and center it points to still exist and before
        // the base class cleans up.
        manager.reset();
        MakeupTest::TearDown();
    }
    // Serves a package and returns its catalogue entry.
    QVariantMap offer(int type, const QString& folder, qint64 id, bool md5UpperCase = false)
    {
        // The digest below is taken from the same bytes the server hands out, so an offer is valid
        // until a test alters it. The optional upper-case form checks that digests are compared
        // without regard to case.
        const QByteArray zip = makeupbundle::makeTemplatePackage({folder, true, 1, {folder + ".cng"}, {}});
        server.onResponse("/pkg/" + folder + ".zip", lv::test::FakeHttpResponse::bytes(zip));
        return {{"type", type},
                {"packagename", server.url("/pkg/" + folder + ".zip").toString()},
                {"packagemd5", lv::crypto::md5Hex(zip, md5UpperCase)},
                {"id", id},
                {"url", QString("http://promo/%1").arg(id)},
                {"name", folder},
                {"name_en", folder},
                {"unlock", 0}};
    }
    void serveCatalogue(const QVariantList& list)
    {
        server.onJson(kCataloguePath, QJsonDocument::fromVariant(QVariantMap{{"code", 1}, {"list", list}}).toJson());
    }
    bool runUpdate(int version)
    {
        // The spy is connected before the update starts, so a signal sent at once isn't missed. A
        // timeout gives false, just as a failed update does.
        QSignalSpy spy(manager.get(), &MakeupTemplateManager::updateFinished);
        manager->update(version);
        if (!lv::test::waitUntil([&] { return spy.count() > 0; }, 15)) return false;
        return spy.at(0).at(0).toBool();
    }
    // Raw file bytes by category. Equal maps before and after mean that no index changed, whether
    // by content or by a new encoding.
    QMap<QString, QByteArray> indexFiles() const
    {
        QMap<QString, QByteArray> files;
        for (const QString& c : makeupbundle::categories()) files[c] = readFile(categoryDir(c) + "/index.jz");
        return files;
    }

    lv::test::FakeCommunityServer server;
    lv::NotificationCenter center;
    std::unique_ptr<lv::AppContext> context;
    std::unique_ptr<MakeupTemplateManager> manager;
    lv::server::Endpoints endpoints;
    int updated = 0;
};

}  // namespace

TEST_F(UpdateTest, InstallsTheCatalogueAndStoresTheVersion)
{
    // Type 3002 leads to "blush" and 3004 to "eye_shadow". "blush_a" is listed before "blush_b"
    // but ends up behind it, because the later entry goes in front.
    serveCatalogue({offer(3002, "blush_a", 101), offer(3004, "shadow_a", 201, true), offer(3002, "blush_b", 102),
                    QVariantMap{{"packagename", QString("http://x/y.zip")}}});  // no type: left out
    ASSERT_TRUE(runUpdate(5));
    EXPECT_EQ(server.count(kCataloguePath), 1);
    EXPECT_TRUE(server.requestsTo(kCataloguePath).front().signatureOk);
    EXPECT_EQ(names(index("blush")), (QStringList{"blush_1", "blush_b", "blush_a"}));
    EXPECT_EQ(names(index("eye_shadow")), (QStringList{"eye_shadow_1", "shadow_a"}));
    EXPECT_EQ(names(index("iris")), QStringList{"iris_1"});  // not listed: its locked template goes
    EXPECT_TRUE(QFileInfo::exists(ResourceUtility::GetCngPath() + "/shadow_a.cng"));
    EXPECT_EQ(context->settings()->integerForKey(kMakeupTemplateVersion), 5);
    // Summed over the categories: two new in blush, one in eye_shadow, none in iris.
    EXPECT_EQ(context->settings()->integerForKey(kMakeupNewTemplateNumber), 3);
    // One notification for the whole run, not one for each category.
    EXPECT_EQ(updated, 1);

    // The same version again: no request.
    manager->update(5);
    // The condition can't become true, so this waits the full time and lets a mistaken request
    // arrive before the count is compared.
    lv::test::waitUntil([] { return false; }, 0.2);
    EXPECT_EQ(server.count(kCataloguePath), 1);
}

TEST_F(UpdateTest, AFailingPackageInstallsNothingAndKeepsTheVersion)
{
    // A stored version of 3 makes 4 an update, and lets the check tell "kept" from "never stored",
    // which reads as 0.
    context->settings()->setObject(3, kMakeupTemplateVersion);
    const QVariantMap good = offer(3002, "blush_a", 101);
    QVariantMap badDigest = offer(3008, "lip_a", 801);
    badDigest["packagemd5"] = QString("00000000000000000000000000000000");
    QVariantMap noDigest = offer(3008, "lip_b", 802);
    noDigest.remove("packagemd5");
    QVariantMap missing = offer(3008, "lip_c", 803);
    missing["packagename"] = server.url("/pkg/none.zip").toString();
    QVariantMap fileScheme = offer(3008, "lip_d", 804);
    fileScheme["packagename"] = QString("file:///etc/passwd");
    const QMap<QString, QByteArray> before = indexFiles();
    // The good package comes first in each round, so it must be held back by the failure of the
    // second: a wrong digest, a missing one, a missing file, and an address that isn't HTTP. As
    // the version stays 3, each call with 4 starts a real update again.
    for (const QVariantMap& last : {badDigest, noDigest, missing, fileScheme}) {
        SCOPED_TRACE(last.value("name").toString().toStdString());
        serveCatalogue({good, last});
        EXPECT_FALSE(runUpdate(4));
        EXPECT_EQ(indexFiles(), before);
        EXPECT_EQ(context->settings()->integerForKey(kMakeupTemplateVersion), 3);
        // The good package was valid by itself, but its folder must not be left behind either.
        EXPECT_FALSE(QFileInfo::exists(categoryDir("blush") + "/blush_a"));
    }
    EXPECT_EQ(updated, 0);
}

TEST_F(UpdateTest, ARefusedReplyDoesNothing)
{
    server.onJson(kCataloguePath, R"({"code":-3})");
    const QMap<QString, QByteArray> before = indexFiles();
    EXPECT_FALSE(runUpdate(2));
    EXPECT_EQ(indexFiles(), before);
    // Nothing was stored before, so 0 here means that the refused reply wrote no version.
    EXPECT_EQ(context->settings()->integerForKey(kMakeupTemplateVersion), 0);
}
