// The loopback cloud disk service: any bytes as what a client sent it (the
// request line, head and body), answered over a small disk with a folder,
// a link to a folder outside it and a file outside it. Neither a listing
// nor a download ever shows what lies outside the disk, nor its token list.
#include <QDir>
#include <QFile>

#include "app_fuzz_support.h"
#include "fuzz_support.h"
#include "platform/cloud_disk.h"

using lv::cloud::LoopbackCloudService;

namespace {

constexpr char kToken[] = "feedfacefeedface";
constexpr char kOutsideName[] = "outside-only.txt";
constexpr char kOutsideBytes[] = "OUTSIDE-SECRET";

std::vector<std::string> seeds()
{
    const std::string t = kToken;
    return {
        "GET /list?access_token=" + t + "&path=%2F HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET /list?access_token=" + t + "&path=%2Fsub HTTP/1.1\r\n\r\n",
        "GET /list?access_token=" + t + "&path=%2F..%2Fout HTTP/1.1\r\n\r\n",
        "GET /list?access_token=" + t + "&path=link HTTP/1.1\r\n\r\n",
        "GET /download?access_token=" + t + "&path=%2Fsub%2Fb.jpg HTTP/1.1\r\n\r\n",
        "GET /download?access_token=" + t + "&path=link%2F" + kOutsideName + " HTTP/1.1\r\n\r\n",
        "GET /download?access_token=" + t + "&path=.tokens HTTP/1.1\r\n\r\n",
        "GET /oauth2/authorize?client_id=k&redirect_uri=http%3A%2F%2Fh%2Fr&response_type=code HTTP/1.1\r\n\r\n",
        "POST /oauth2/access_token HTTP/1.1\r\nContent-Length: 30\r\n\r\ncode=00&client_id=k&grant_t=a",
        "GET /list?path=%2F HTTP/1.1\r\n\r\n",
    };
}

void check(bool holds)
{
    if (!holds) __builtin_trap();
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

// The disk: root/{a.jpg, sub/b.jpg, link -> ../out, .tokens}; out/outside-only.txt.
const QString& diskRoot()
{
    static const QString root = [] {
        const QString base = lvfuzz::appHome() + QStringLiteral("/cloud");
        QDir().mkpath(base + "/disk/sub");
        QDir().mkpath(base + "/out");
        write(base + "/disk/a.jpg", "inside-a");
        write(base + "/disk/sub/b.jpg", "inside-b");
        write(base + "/out/" + kOutsideName, kOutsideBytes);
        QFile::link(base + "/out", base + "/disk/link");
        return base + "/disk";
    }();
    return root;
}

}  // namespace

LUMVI_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16)) return 0;
    const QString& root = diskRoot();
    write(root + "/.tokens", QByteArray(kToken) + "\n");
    const auto request =
        LoopbackCloudService::readRequest(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!request) return 0;
    check(request->body.size() <= qsizetype(size));
    LoopbackCloudService service(root, QStringLiteral("k"));
    int status = 200;
    QByteArray type = "application/json";
    const QByteArray reply = service.answer(request->method, request->target, request->body, &status, &type);
    const QString path = request->target.path();
    if (path == QLatin1String("/list") || path == QLatin1String("/download")) {
        check(!reply.contains(kOutsideName));
        check(!reply.contains(kOutsideBytes));
        check(!reply.contains(kToken));
    }
    return 0;
}
