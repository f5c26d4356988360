/*
 * Gives each collage test its own world: a fresh folder, fresh settings and a local server, with
 * counters and switches standing in for the user's answers. SetUp prepares everything except the
 * library, so that a test can first change settings, write files or load replies into the server.
 * makeManager then builds the library from services() and records its notifications in events,
 * which count() searches. The callbacks in services() read the fixture's fields when called, so a
 * test can change an answer while the library is running.
 */
#pragma once
// A collage library in a scratch folder: settings, a notification centre, the
// fake community server on 127.0.0.1 serving "GetTemplates" and the style
// packages, and a PuzzleManager over them.
#include "PuzzleManager.h"
#include "collage_bundle_gen.h"
#include "support/fake_collage_server.h"
#include "support/fake_reachability.h"
#include "support/qt_test_util.h"

#include "common/DataSourceController.h"
#include "common/GlobalConfig.h"
#include "platform/notification_center.h"
#include "server/server_config.h"
#include "server/zn_json_request.h"
#include "server/zn_mockup.h"

#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace collagetest {

// The fake server and the client's ServerConfig are both given this string; they must agree for
// signed requests to match.
inline const QString kSecret = "00112233445566778899AABBCCDDEEFF";

// Reads a JSON file (null when missing).
inline QVariant readJsonFile(const QString& path)
{
    // Content that does not parse also ends as a null variant, so callers cannot tell it from a
    // missing file.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).toVariant();
}

// One seed archive per test program (generating it takes a moment).
inline QString seedArchive()
{
    // Both statics are set up on the first call, the folder before the path that lies in it, and
    // the folder is deleted at program exit. A failed write leaves the path empty, which SetUp
    // turns into a test failure.
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.path() + "/puzzle.zip";
        return collagebundle::writeSeedArchive(p) ? p : QString();
    }();
    return path;
}

class CollageTest : public ::testing::Test {
protected:
    CollageTest() : server(kSecret) {}

    void SetUp() override
    {
        ASSERT_TRUE(scratch.isValid());
        ASSERT_FALSE(seedArchive().isEmpty());
        settings = std::make_unique<GlobalConfig>(scratch.path() + "/GlobalConfig.data");
        workflow = std::make_unique<DataSourceController>(settings.get());
        lv::server::ServerConfig cfg;
        cfg.apiHost = server.baseUrl();
        cfg.webHost = server.baseUrl();
        cfg.signingSecret = kSecret;
        endpoints = std::make_shared<const lv::server::ZNMockup>(cfg, QString());
        root = scratch.path() + "/Library/puzzle";
    }
    // The library goes before the other members are destroyed: it holds plain pointers to several
    // of them, and its notifications are appended to events.
    void TearDown() override { manager.reset(); }

    lv::collage::PuzzleManager::Services services()
    {
        lv::collage::PuzzleManager::Services s;
        s.settings = settings.get();
        s.workflow = workflow.get();
        s.notifications = &center;
        s.reachability = &reach;
        s.root = root;
        s.seedArchive = seedArchive();
        s.trayCount = [this] { return trayCount; };
        s.today = [this] { return today; };
        // The endpoints are captured by shared pointer, so a request still under way keeps them
        // alive.
        s.fetchCatalogue = [ep = endpoints](std::function<void(int, const QVariantMap&)> done) {
            lv::server::ZNJsonRequest::getPuzzleStylesWithCategory(
                0, [done](int32_t code, const QVariantMap& reply) { done(code, reply); }, ep);
        };
        s.askCellular = [this](std::function<void(bool)> answer) {
            ++cellularQuestions;
            answer(cellularAnswer);
        };
        s.showNoNetwork = [this] { ++noNetworkAlerts; };
        return s;
    }

    // Makes the library and waits until it is initialised (and any first update ended).
    void makeManager(bool waitForUpdate = true)
    {
        // Assigning here builds the new library before the old one is destroyed, so a test that
        // starts a second one resets manager first.
        manager = std::make_unique<lv::collage::PuzzleManager>(services());
        QObject::connect(manager.get(), &lv::collage::PuzzleManager::notified, manager.get(),
                         [this](const QString& name, const QVariantMap& info) {
                             events.append({name, info});
                         });
        // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
        ASSERT_TRUE(lv::test::waitUntil([this] { return manager->isInitialized(); }));
        if (waitForUpdate) {
            ASSERT_TRUE(lv::test::waitUntil([this] { return !manager->isUpdating(); }));
        }
    }
    int count(const QString& name) const
    {
        int n = 0;
        for (const auto& e : events) n += e.first == name;
        return n;
    }
    // Returns a copy of the record as the library holds it now, or an empty map when no category
    // lists the id.
    QVariantMap style(qint64 id) const
    {
        for (const QVariant& c : manager->styleCategories())
            for (const QVariant& s : c.toMap().value("items").toList())
                if (s.toMap().value("id").toLongLong() == id) return s.toMap();
        return {};
    }

    lv::test::ScratchDir scratch;
    lv::test::FakeCollageServer server;
    std::shared_ptr<const lv::server::ZNMockup> endpoints;
    std::unique_ptr<GlobalConfig> settings;
    std::unique_ptr<DataSourceController> workflow;
    lv::NotificationCenter center;
    lv::test::FakeReachability reach;
    QString root;
    int trayCount = 3;
    int today = 20260315;
    int cellularQuestions = 0, noNetworkAlerts = 0;
    bool cellularAnswer = true;
    std::unique_ptr<lv::collage::PuzzleManager> manager;
    QList<QPair<QString, QVariantMap>> events;
};

}  // namespace collagetest
