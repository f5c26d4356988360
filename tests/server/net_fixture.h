#pragma once
// Shared set-up of the tests that talk to the fake community server.
#include "server/lvs_task_schedule.h"
#include "server/server_config.h"
#include "server/zn_json_codec.h"
#include "server/zn_mockup.h"
#include "support/fake_community_server.h"
#include "support/qt_test_util.h"

#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "platform/paths.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

inline const QString kTestSecret = "00112233445566778899AABBCCDDEEFF";

// A scratch home: Documents/ under a temporary folder.
class ScratchHome {
public:
    QString documents() const { return lv::SandboxLayout{dir_.path()}.documentsDir(); }

private:
    QTemporaryDir dir_;
};

// The resources of the server test program: a string table whose texts can be
// told apart ("[SignInv]", "[nulldata]", "[errorcode]"), set once for the run.
class ServerTestResources : public ::testing::Environment {
public:
    void SetUp() override { qputenv("LUMVI_RESOURCES", LUMVI_SERVER_TEST_RESOURCES); }
};
inline auto* const kServerTestResources = ::testing::AddGlobalTestEnvironment(new ServerTestResources);

class NetTest : public ::testing::Test {
protected:
    NetTest() : server(kTestSecret) {}
    // The configuration pointing at the fake server.
    lv::server::ServerConfig config() const
    {
        lv::server::ServerConfig cfg;
        cfg.apiHost = server.baseUrl();
        cfg.webHost = server.baseUrl();
        cfg.signingSecret = kTestSecret;
        return cfg;
    }
    void SetUp() override
    {
        endpoints = std::make_shared<const lv::server::ZNMockup>(config(), home.documents() + "/mockup.json");
    }
    bool waitUntil(const std::function<bool()>& done, double seconds = 10)
    {
        return lv::test::waitUntil(done, seconds);
    }

    ScratchHome home;  // the test's Documents folder (mockup.json)
    lv::test::FakeCommunityServer server;
    // The endpoint table the requests of a test use (hosts: the fake server).
    std::shared_ptr<const lv::server::ZNMockup> endpoints;
};
