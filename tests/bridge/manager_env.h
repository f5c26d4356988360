#pragma once
// A face engine manager's surroundings for tests: the engine's bundle, an
// outline service that answers nothing usable, a scriptable network monitor,
// workflow state and scratch folders for the model files and presets.
#include "bridge/NivolaManager.h"
#include "bridge_fixture.h"
#include "common/DataSourceController.h"
#include "support/fake_http_server.h"
#include "support/fake_reachability.h"

#include <QTemporaryDir>

#include <memory>

namespace bridgetest {

struct ManagerEnv {
    BundleDir bundle;
    lv::test::FakeHttpServer server;
    std::shared_ptr<lv::test::FakeReachability> reach = std::make_shared<lv::test::FakeReachability>();
    DataSourceController workflow;
    QTemporaryDir home;
    NivolaManager::Options options()
    {
        NivolaManager::Options o;
        o.workflow = &workflow;
        o.reachability = reach;
        o.outline.baseUrl = server.baseUrl() + "/";
        // The deployment's key and secret of the service (none is built in).
        o.outline.appKey = "test-app-key";
        o.outline.secret = "test-secret";
        o.resourceDir = bundle.path();
        o.cngDir = home.path() + "/cng";
        o.beautyDir = home.path() + "/beauty";
        return o;
    }
};

}  // namespace bridgetest
