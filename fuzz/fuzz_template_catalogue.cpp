// The makeup template catalogue: any bytes as the server's catalogue reply,
// decoded as the client decodes it, then the manager's whole update: entries
// grouped by part, each package "downloaded" (a small valid package, so that
// entries naming its digest reach the install), checked and installed into the
// template store. Whatever the reply, nothing is written outside the resource
// folder, and every category index stays readable.
#include "MakeupTemplateManager.h"
#include "ResourceUtility.h"
#include "app_fuzz_support.h"
#include "fuzz_support.h"
#include "platform/crypto.h"
#include "platform/zip_archive.h"
#include "server/zn_json_codec.h"

#include "fuzz_check.h"
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QThread>

namespace {

using lv::makeup::MakeupTemplateManager;
using lv::makeup::ResourceUtility;

using lvfuzz::check;

// A template package of one look ("soft": an icon, one INI look, a model file).
const QByteArray& package()
{
    static const QByteArray bytes = [] {
        const QString home = lvfuzz::appHome();
        const QString src = home + "/package-src";
        QDir(src).removeRecursively();
        QDir().mkpath(src + "/soft");
        auto put = [&](const QString& name, const QByteArray& content) {
            QFile f(src + "/soft/" + name);
            if (f.open(QIODevice::WriteOnly)) f.write(content);
        };
        put("icon.png", QByteArray("\x89PNG\r\n\x1a\n", 8));
        put("1.txt", "[Blush]\r\nEnable=1\r\nnIntensity=60\r\nColorNum=1\r\nColor0=0x3A2AD0\r\n");
        const QString zip = home + "/package.zip";
        check(lv::ZipArchive::createZipFileOfFolder(zip, src));
        QFile f(zip);
        check(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }();
    return bytes;
}

std::vector<std::string> seeds()
{
    const std::string md5 = lv::crypto::md5Hex(package(), false).toStdString();
    const std::string entry = R"({"id":7,"type":1,"name":"Soft","packagename":"https://a.example/p/soft.zip",)"
                              R"("packagemd5":")" +
                              md5 + R"(","url":"https://a.example/p/soft.zip","locked":false})";
    return {
        R"({"code":1,"list":[)" + entry + "]}",
        R"({"code":1,"list":[)" + entry + "," + entry + R"(,{"type":9,"packagename":"ftp://x/y.zip"}]})",
        R"({"code":1,"list":[{"type":3,"packagename":"https://a/..%2F..%2Fx.zip","packagemd5":")" + md5 + R"("}]})",
        R"({"code":-5,"msg":"busy"})",
        R"({"code":1,"list":{}})",
    };
}

// Every file below the sandbox root except the resource folder.
QStringList filesOutsideRes(const QString& home)
{
    QStringList out;
    const QString res = QDir(lv::makeup::GetResPath()).absolutePath();
    QDirIterator it(home, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir(it.next()).absolutePath();
        if (!path.startsWith(res + "/")) out << path;
    }
    out.sort();
    return out;
}

}  // namespace

LUMVI_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    const QString home = lvfuzz::appHome();
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)package();
    // A fresh store: every part with an empty index, as the bundle installs it.
    QDir(lv::makeup::GetResPath()).removeRecursively();
    for (const auto& part : lv::makeup::kMakeupParts)
        check(ResourceUtility::saveTemplatesUnderPath(QString::fromLatin1(part.folder), {}));
    const QStringList before = filesOutsideRes(home);

    MakeupTemplateManager::Services services;
    services.fetchCatalogue = [body](std::function<void(int, const QVariantMap&)> done) {
        int32_t code = 0;
        const QVariantMap reply = lv::server::ZNJsonCodec::getBrisoltResponse(body, &code);
        done(code, reply);
    };
    services.download = [](const QUrl&) { return package(); };
    {
        MakeupTemplateManager manager(services);
        manager.update(1);
        while (manager.updateRunning()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::yieldCurrentThread();
        }
        (void)manager.templates();
    }
    check(filesOutsideRes(home) == before);
    for (const auto& part : lv::makeup::kMakeupParts)
        check(bool(ResourceUtility::GetMakeupTemplateIndices(QString::fromLatin1(part.folder))));
    return 0;
}
