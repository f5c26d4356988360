#pragma once
// Shared set-up of the tests that talk to the fake community server.
#include "server/lvs_task_schedule.h"
#include "server/server_config.h"
#include "server/zn_json_codec.h"
#include "server/zn_mockup.h"
#include "support/fake_community_server.h"
#include "support/qt_test_util.h"
#include "test_home.h"

#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "platform/paths.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

inline const QString kTestSecret = "00112233445566778899AABBCCDDEEFF";

class NetTest : public ::testing::Test {
protected:
    NetTest() : server(kTestSecret) {}
    void SetUp() override {
        lv::server::ServerConfig cfg;
        cfg.apiHost = server.baseUrl();
        cfg.webHost = server.baseUrl();
        cfg.signingSecret = kTestSecret;
        lv::server::ServerConfig::setCurrent(cfg);
        lv::server::ZNMockup::resetForTesting();
        // A string table so that localised texts can be told apart.
        QFile f(bundle.path() + "/Localizable.json");
        f.open(QIODevice::WriteOnly);
        f.write(R"({"ZNConnect_Res_Code_SignInv":"[SignInv]","json_nulldata":"[nulldata]",)"
                R"("json_errorcode":"[errorcode]"})");
        f.close();
        lv::Bundle::setMainPathForTesting(bundle.path());
    }
    void TearDown() override {
        lv::Bundle::setMainPathForTesting(QString());
        lv::server::ZNMockup::resetForTesting();
        lv::server::ServerConfig::reset();
    }
    bool waitUntil(const std::function<bool()>& done, double seconds = 10) {
        return lv::test::waitUntil(done, seconds);
    }

    ScratchHome home;
    QTemporaryDir bundle;
    lv::test::FakeCommunityServer server;
};
