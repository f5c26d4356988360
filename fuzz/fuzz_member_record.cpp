// The signed-in member record ("social_author" in the sealed token store):
// any bytes as the stored record, read as the program reads it at start-up
// (and from an earlier version's user defaults when the first byte is odd),
// turned into the member, written back and read again as the same member.
#include <QDir>
#include <QJsonDocument>

#include "app_fuzz_support.h"
#include "fuzz_support.h"
#include "platform/token_store.h"
#include "platform/user_defaults.h"
#include "services/MemberRecord.h"

using lv::community::MemberRecord;
using lv::server::LVSAuthorDetail;

namespace {

std::vector<std::string> seeds()
{
    return {
        std::string("\x00", 1) +
            R"({"nickname":"Nine","userid":"9","icon":"http://h/i.jpg","level2":3,"level":"L3","gender2":1,)"
            R"("followed":true,"isfirst":false,"adddate":"2015-03-01 10:00:00","birday_year":1990,)"
            R"("city":"c","province":"p","followers":12,"newmessages":2})",
        std::string("\x01", 1) + R"({"nickname":"Old","userid":7,"gender":"男","adddate":1425204000})",
        std::string("\x00", 1) + R"({"userid":null,"level2":"99999999999","followers":-1.5e300})",
        std::string("\x00", 1) + R"(["not","a","record"])",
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
    if (size < 1 || size > (1u << 16)) return 0;
    const QString folder = lvfuzz::appHome() + QStringLiteral("/Tokens");
    const QString key = QString::fromLatin1(MemberRecord::kKey);
    const QByteArray text(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    QDir(folder).removeRecursively();
    lv::TokenStore store(folder);
    QVariant stored;
    if (data[0] & 1) {
        // An earlier version kept the record as a dictionary in the clear defaults.
        const QString defaultsFile = lvfuzz::appHome() + QStringLiteral("/defaults.data");
        QFile::remove(defaultsFile);
        lv::UserDefaults defaults(defaultsFile);
        defaults.setObject(QJsonDocument::fromJson(text).toVariant(), key);
        stored = MemberRecord::read(store, &defaults);
        check(!defaults.objectForKey(key).isValid());
    } else {
        store.setString(key, QString::fromUtf8(text));
        stored = MemberRecord::read(store);
    }
    if (stored.typeId() != QMetaType::QVariantMap) return 0;

    const auto member = LVSAuthorDetail::authorWithDictionary(stored.toMap());
    check(MemberRecord::write(store, *member));
    const QVariant again = MemberRecord::read(store);
    check(again.typeId() == QMetaType::QVariantMap);
    const auto reread = LVSAuthorDetail::authorWithDictionary(again.toMap());
    check(reread->toDictionary() == member->toDictionary());
    MemberRecord::remove(store);
    check(!MemberRecord::read(store).isValid());
    return 0;
}
