/*
 * Provides a string dictionary that can be searched from either side, and facts about the host's
 * processor. The dictionary keeps a forward and a reverse map that must mirror each other one to
 * one, so changes go through methods that update both. The processor facts are gathered once, on
 * the first query, and then served from a shared record.
 */
#include "common/CommonHelpers.h"

#include "platform/keyed_archive.h"

#include <mutex>
#include <thread>

#include <sys/utsname.h>
#include <unistd.h>

ZNDuplexDictionary ZNDuplexDictionary::dictionaryWithContentsOfFile(const QString& path)
{
    ZNDuplexDictionary d;
    // A file that cannot be read or does not hold a map gives an empty dictionary; other value
    // types are turned into text.
    auto v = lv::KeyedArchive::readFile(path);
    if (!v || v->typeId() != QMetaType::QVariantMap) return d;
    QMap<QString, QString> m;
    const QVariantMap vm = v->toMap();
    for (auto it = vm.begin(); it != vm.end(); ++it) m.insert(it.key(), it.value().toString());
    d.setDictionary(m);
    return d;
}

QStringList ZNDuplexDictionary::allKeysForObject(const QString& v) const
{
    // Scans the forward map; as values are kept unique, the list holds at most one key.
    QStringList out;
    for (auto it = forward_.begin(); it != forward_.end(); ++it)
        if (it.value() == v) out << it.key();
    return out;
}

void ZNDuplexDictionary::setObject(const QString& value, const QString& key)
{
    // Both old partners are detached before the new pair goes in. With a=1 and b=2, storing 1
    // under b removes the reverse entry of 2 and the key a, leaving just b=1.
    auto old = forward_.find(key);
    if (old != forward_.end() && reverse_.value(old.value()) == key) reverse_.remove(old.value());
    auto oldKey = reverse_.find(value);
    if (oldKey != reverse_.end() && oldKey.value() != key) forward_.remove(oldKey.value());
    forward_.insert(key, value);
    reverse_.insert(value, key);
}

void ZNDuplexDictionary::removeObjectForKey(const QString& key)
{
    auto it = forward_.find(key);
    if (it == forward_.end()) return;
    // The reverse entry goes first, while the iterator can still supply the value.
    reverse_.remove(it.value());
    forward_.erase(it);
}

void ZNDuplexDictionary::removeKeyForObject(const QString& value)
{
    auto it = reverse_.find(value);
    if (it == reverse_.end()) return;
    forward_.remove(it.value());
    reverse_.erase(it);
}

void ZNDuplexDictionary::removeObjectsForKeys(const QStringList& keys)
{
    for (const QString& k : keys) removeObjectForKey(k);
}

void ZNDuplexDictionary::addEntriesFromDictionary(const QMap<QString, QString>& d)
{
    // Entries arrive in key order, so when two keys share a value the later key keeps it: {a=1,
    // b=1} ends as b=1.
    for (auto it = d.begin(); it != d.end(); ++it) setObject(it.value(), it.key());
}

void ZNDuplexDictionary::setDictionary(const QMap<QString, QString>& d)
{
    removeAllObjects();
    addEntriesFromDictionary(d);
}

void ZNDuplexDictionary::removeAllObjects()
{
    forward_.clear();
    reverse_.clear();
}

bool ZNDuplexDictionary::writeToFile(const QString& path) const
{
    QVariantMap m;
    // Only the forward map is stored; reading the file rebuilds the reverse one through
    // setDictionary().
    for (auto it = forward_.begin(); it != forward_.end(); ++it) m.insert(it.key(), it.value());
    return lv::KeyedArchive::writeFile(path, m);
}

namespace DeviceHelper {
namespace {
struct HostInfo {
    int32_t cpuType = 0, cpuSubtype = 0, availCPUs = 1;
};
std::once_flag g_once;
HostInfo g_info;
}  // namespace

void detectCPU()
{
    // Each getter calls this first, so the record is filled before it is read, also when several
    // threads ask at once. An unknown machine name leaves both codes at 0.
    std::call_once(g_once, [] {
        struct utsname u {};
        uname(&u);
        QString m = QString::fromUtf8(u.machine);
        // Processor type codes of the platform's host information record.
        if (m == "x86_64") {
            g_info.cpuType = 0x01000007;
            g_info.cpuSubtype = 3;
        } else if (m.startsWith("i") && m.endsWith("86")) {
            g_info.cpuType = 7;
            g_info.cpuSubtype = 3;
        } else if (m == "aarch64" || m == "arm64") {
            g_info.cpuType = 0x0100000C;
            g_info.cpuSubtype = 0;
        } else if (m.startsWith("arm")) {
            // "arm64" also starts with "arm", so its exact test has to stay ahead of this branch.
            g_info.cpuType = 12;
            g_info.cpuSubtype = 9;
        }
        long n = sysconf(_SC_NPROCESSORS_ONLN);
        // sysconf() gives -1 when the count is unknown; at least one processor is reported.
        g_info.availCPUs = n > 0 ? int32_t(n) : 1;
    });
}

int32_t cpuType()
{
    detectCPU();
    return g_info.cpuType;
}
int32_t cpuSubtype()
{
    detectCPU();
    return g_info.cpuSubtype;
}
int32_t availCPUs()
{
    detectCPU();
    return g_info.availCPUs;
}
QString CPUDescription()
{
    detectCPU();
    // Each code takes eight hex digits: on "x86_64" the text is "01000007:00000003".
    return QString::asprintf("%08X:%08X", uint32_t(g_info.cpuType), uint32_t(g_info.cpuSubtype));
}
}  // namespace DeviceHelper
