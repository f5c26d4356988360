/*
 * Builds fresh stores for each test in a folder of its own and wires them together by pointer.
 * Screens and checks write to the settings store, the analytics helper passes its events to the
 * recorder, and the tests read both back. The fake server and the endpoint table share one address
 * and one secret, so those must change together.
 */
#pragma once
// Shared set-up of the settings tests: a scratch Documents folder, a settings
// store, the fake server and an endpoint table pointing at it.
#include "services/AnalyticsHelper.h"

#include "common/GlobalConfig.h"
#include "platform/dispatch.h"
#include "server/server_config.h"
#include "server/zn_mockup.h"
#include "support/fake_community_server.h"
#include "support/fake_reachability.h"
#include "support/qt_test_util.h"

#include <QBuffer>
#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <memory>

namespace settingstest {

inline const QString kSecret = "00112233445566778899AABBCCDDEEFF";

// A small PNG of one colour.
inline QByteArray pngBytes(QColor c = Qt::red, int w = 8, int h = 8)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return out;
}

class SettingsTest : public ::testing::Test {
protected:
    SettingsTest() : server(kSecret)
    {
        // Made first because the feedback tests keep feedback.data inside this folder.
        QDir().mkpath(documents());
        settings = std::make_unique<GlobalConfig>(dir.file("GlobalConfig.data"));
        lv::server::ServerConfig cfg;
        cfg.apiHost = server.baseUrl();
        cfg.webHost = server.baseUrl();
        cfg.signingSecret = kSecret;
        endpoints = std::make_shared<const lv::server::ZNMockup>(cfg, QString());
        lv::settings::AnalyticsHelper::Options options;
        options.recorder = &recorder;
        options.appKey = "key";
        options.version = "1.0";
        analytics = std::make_unique<lv::settings::AnalyticsHelper>(options);
    }
    QString documents() const { return dir.path() + "/Documents"; }
    // Gives the recorded labels for one event id; an event without a string label still adds an
    // entry, so the list's size counts events.
    QStringList events(const QString& id) const
    {
        QStringList labels;
        for (const QJsonObject& r : recorder.find("event", id)) labels << r.value("label").toString("<none>");
        return labels;
    }

    // Members are destroyed in reverse order: the helper goes before the recorder it points to,
    // and the folder outlives the members after it.
    lv::test::ScratchDir dir;
    lv::test::FakeCommunityServer server;
    std::unique_ptr<GlobalConfig> settings;
    std::shared_ptr<const lv::server::ZNMockup> endpoints;
    lv::test::FakeReachability reachability;
    lv::settings::AnalyticsRecorder recorder;
    std::unique_ptr<lv::settings::AnalyticsHelper> analytics;
};

}  // namespace settingstest
