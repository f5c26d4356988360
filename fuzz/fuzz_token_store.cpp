// The sealed token store (the cloud disk's binding in Library/CloudDisk, the
// social sign-ins and the member record use the same file): the first byte
// says whether the rest is the sealed file as found on disk, or the plain
// record sealed with the store's own key (so that the record itself is read).
// What the store reads is written back and read again unchanged, and the cloud
// disk session restores its binding from it.
#include <QCborMap>
#include <QCborValue>
#include <QDir>
#include <QFile>

#include <cmath>

#include "app_fuzz_support.h"
#include "fuzz_check.h"
#include "fuzz_support.h"
#include "platform/cloud_disk.h"
#include "platform/crypto.h"
#include "platform/token_store.h"

namespace {

const QByteArray kKey(32, '\x5a');

std::vector<std::string> seeds()
{
    QCborMap binding;
    binding.insert(QStringLiteral("Cloud_access_token"), QStringLiteral("0a1b2c"));
    binding.insert(QStringLiteral("Cloud_user_id"), QStringLiteral("10001"));
    binding.insert(QStringLiteral("Cloud_app_key"), QStringLiteral("k"));
    QCborMap mixed;
    mixed.insert(QStringLiteral("Sina_token_OAuth"), QStringLiteral("t"));
    mixed.insert(QStringLiteral("WX_date"), 1.5e9);
    mixed.insert(QStringLiteral("QQ_date"), QCborValue(QDateTime::fromSecsSinceEpoch(1400000000, Qt::UTC)));
    mixed.insert(7, QStringLiteral("number key"));
    return {
        "\x01" + binding.toCborValue().toCbor().toStdString(),
        "\x01" + mixed.toCborValue().toCbor().toStdString(),
        "\x00" + std::string(40, '\x01'),
    };
}

using lvfuzz::check;

void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

bool sameNumber(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

}  // namespace

LUMVI_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16)) return 0;
    const QString folder = lvfuzz::appHome() + QStringLiteral("/CloudDisk");
    static const bool made = [&] {
        QDir().mkpath(folder);
        write(folder + "/tokens.key", kKey);
        return true;
    }();
    (void)made;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const bool plain = data[0] & 1;
    if (plain) {
        const auto sealed = lv::crypto::seal(rest, kKey);
        if (!sealed) return 0;
        write(folder + "/tokens.sealed", *sealed);
    } else {
        write(folder + "/tokens.sealed", rest);
    }

    lv::TokenStore first(folder);
    QStringList keys;
    if (plain) {
        const QCborMap map = QCborValue::fromCbor(rest).toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) keys << it.key().toString();
    }
    keys << QStringLiteral("Cloud_access_token") << QStringLiteral("Cloud_user_id");
    // Written back and read again: the same entries.
    check(first.synchronize());
    const lv::TokenStore again(folder);
    for (const QString& k : keys) {
        check(first.string(k) == again.string(k));
        check(sameNumber(first.number(k), again.number(k)));
        check(first.date(k) == again.date(k));
        check(first.has(k) == again.has(k));
    }

    // The cloud session restores (or drops) its binding from the same file:
    // a configured session keeps only a binding made with its own key; one
    // without a key and secret leaves the binding for later.
    lv::cloud::CloudDiskConfig config;
    config.appKey = QStringLiteral("k");
    config.credentialFolder = folder;
    const bool configured = data[0] & 2;
    if (configured) config.appSecret = QStringLiteral("s");
    const bool boundBefore = lv::TokenStore(folder).has(QStringLiteral("Cloud_access_token"));
    const lv::cloud::CloudDiskSession session(config);
    (void)session.userId();
    if (configured && session.isBound())
        check(lv::TokenStore(folder).string(QStringLiteral("Cloud_app_key")) == config.appKey);
    if (!configured) check(session.isBound() == boundBefore);
    return 0;
}
