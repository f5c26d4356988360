// The cloud disk client's readers of the service's replies: the first byte
// picks the reply (folder listing, token exchange, download refusal), the rest
// is its body. A listing's entries always carry plain names, so that a child
// path made from one stays inside the folder listed.
#include <QDir>

#include "app_fuzz_support.h"
#include "fuzz_support.h"
#include "platform/cloud_disk.h"

using namespace lv::cloud;

namespace {

std::vector<std::string> seeds()
{
    return {
        "\x00"
        R"({"errno":0,"list":[{"type":1,"name":"2015","mtime":"2015-03-01 10:00:00"},)"
        R"({"type":0,"name":"a.jpg","mtime":"2015-03-01 10:00:00"},{"type":0,"name":"../up.jpg"}]})",
        "\x00"
        R"({"errno":31045,"errmsg":"access token invalid"})",
        "\x00"
        R"({"errno":0,"list":{"name":"x"}})",
        "\x01"
        R"({"access_token":"0a1b2c","user_id":10001})",
        "\x01"
        R"({"error_code":40001,"error":"invalid code"})",
        "\x02"
        R"({"errno":31066,"errmsg":"file not exist"})",
        std::string("\x02\xff\xd8\xff\xe0", 5),
    };
}

void check(bool holds)
{
    if (!holds) __builtin_trap();
}

}  // namespace

LUMVI_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20)) return 0;
    lvfuzz::appHome();
    const QByteArray body(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    switch (data[0] % 3) {
    case 0: {
        const ListReply r = readListReply(body);
        check(!r.failed || r.entries.isEmpty());
        check(r.failed == (r.errorNumber != 0));
        const QString folder = QStringLiteral("/Photos/2015");
        for (const CloudEntry& e : r.entries) {
            check(e.type == 0 || e.type == 1);
            check(isEntryName(e.name));
            const QString child = folder + '/' + e.name;
            check(QDir::cleanPath(child) == child);
            check(QDir::cleanPath(child + QStringLiteral("/..")) == folder);
        }
        break;
    }
    case 1: {
        const TokenReply r = readTokenReply(body);
        check(r.ok == !r.token.isEmpty());
        if (!r.ok) check(r.userId.isEmpty());
        break;
    }
    default: {
        const auto refusal = readRefusal(body);
        if (refusal) check(body.startsWith('{'));
        break;
    }
    }
    return 0;
}
