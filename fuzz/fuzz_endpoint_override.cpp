// The endpoint override file ("mockup.json" in Documents): any bytes as the
// file, then the address of every endpoint.
#include <QFile>

#include "app_fuzz_support.h"
#include "fuzz_support.h"
#include "platform/paths.h"
#include "server/server_config.h"
#include "server/zn_mockup.h"

namespace {

lv::server::ServerConfig loopbackConfig()
{
    lv::server::ServerConfig cfg;
    cfg.apiHost = QStringLiteral("http://127.0.0.1:1");
    cfg.webHost = QStringLiteral("http://127.0.0.1:2");
    return cfg;
}

std::vector<std::string> seeds()
{
    return {
        R"({"namespace":{"Login":"http://127.0.0.1:9/login","BannerList":"http://127.0.0.1:9/b"}})",
        R"({"namespace":{"Login":5}})",
        R"({"namespace":[]})",
    };
}

}  // namespace

LUMVI_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lvfuzz::appHome();
    const QString path = lv::Sandbox::documentsDir() + QStringLiteral("/mockup.json");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    // A fresh table reads the file anew on first use.
    const lv::server::ZNMockup table(loopbackConfig(), path);
    for (int32_t i = -1; i <= lv::server::kEndpointCount; ++i) (void)table.url(i);
    return 0;
}
