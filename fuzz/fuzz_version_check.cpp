// The version check's reply: any bytes as the body of the update check's
// answer, read into the reply and handled by a check in the background and by
// one the user asked for. The user's check always answers (the alert or "the
// latest version"), and the only page kept or offered for a new version is a
// web address.
#include <QUrl>

#include "app_fuzz_support.h"
#include "common/GlobalConfig.h"
#include "fuzz_support.h"
#include "platform/dispatch.h"
#include "platform/user_defaults.h"
#include "services/VersionCheck.h"

using lv::settings::VersionCheck;

namespace {

std::vector<std::string> seeds()
{
    return {
        R"({"update":"YES","version":"2.0","update_log":"a\r\nb","path":"https://store.example/app"})",
        R"({"update":"YES","version":"2.0","path":"file:///etc/passwd"})",
        R"({"update":"NO"})",
        R"({"update":"YES","version":2,"path":["x"]})",
        R"(<html>busy</html>)",
        R"({})",
    };
}

void check(bool holds)
{
    if (!holds) __builtin_trap();
}

bool webAddress(const QString& s)
{
    if (s.isEmpty()) return true;
    const QUrl u(s);
    return u.scheme() == QLatin1String("http") || u.scheme() == QLatin1String("https");
}

}  // namespace

LUMVI_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    const QString home = lvfuzz::appHome();
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    GlobalConfig settings(home + QStringLiteral("/GlobalConfig.data"));
    lv::UserDefaults defaults(home + QStringLiteral("/defaults.data"));
    lv::ManualClock clock;
    VersionCheck::Services s;
    s.settings = &settings;
    s.defaults = &defaults;
    s.clock = &clock;
    s.installedVersion = QStringLiteral("1.0");
    s.check = [body](std::function<void(const QVariantMap&)> done) { done(VersionCheck::readReply(body)); };
    VersionCheck versions(s);
    int answers = 0;
    QObject::connect(&versions, &VersionCheck::showUpdateAlert, [&](const QString&, const QString& url) {
        ++answers;
        check(webAddress(url));
    });
    QObject::connect(&versions, &VersionCheck::showLatestVersion, [&] { ++answers; });
    versions.checkUpdate(true);
    versions.checkUpdate(true);
    answers = 0;
    versions.checkUpdate(false);
    check(answers == 1);
    check(webAddress(defaults.stringForKey(QStringLiteral("app_new_version_url"))));
    return 0;
}
