#pragma once
// Collection queries, a two-way dictionary, processor information, locks and
// the queue-aware dispatch helper.
#include "platform/dispatch.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QSemaphore>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <type_traits>

// ---- array queries --------------------------------------------------------
namespace ArrayHelper {

// Elements passing `where` (all when it is empty), mapped by `selector`.
template <class T, class S>
auto select(const QList<T>& a, S selector, const std::function<bool(const std::type_identity_t<T>&)>& where = {})
{
    QList<std::invoke_result_t<S, const T&>> out;
    out.reserve(a.size());
    for (const T& e : a)
        if (!where || where(e)) out.append(selector(e));
    return out;
}

template <class T> QList<T> where(const QList<T>& a, const std::function<bool(const std::type_identity_t<T>&)>& pred)
{
    QList<T> out;
    for (const T& e : a)
        if (!pred || pred(e)) out.append(e);
    return out;
}

// key -> element (or selector result); a later element of the same key wins.
template <class T, class K>
auto toDictionary(const QList<T>& a, K key, const std::function<bool(const std::type_identity_t<T>&)>& where = {})
{
    QMap<std::invoke_result_t<K, const T&>, T> out;
    for (const T& e : a)
        if (!where || where(e)) out.insert(key(e), e);
    return out;
}

template <class T, class K, class S>
auto toDictionary(const QList<T>& a, K key, S selector,
                  const std::function<bool(const std::type_identity_t<T>&)>& where = {})
{
    QMap<std::invoke_result_t<K, const T&>, std::invoke_result_t<S, const T&>> out;
    for (const T& e : a)
        if (!where || where(e)) out.insert(key(e), selector(e));
    return out;
}

// key -> list of elements, in the receiver's order.
template <class T, class K>
auto toGroup(const QList<T>& a, K key, const std::function<bool(const std::type_identity_t<T>&)>& where = {})
{
    QMap<std::invoke_result_t<K, const T&>, QList<T>> out;
    for (const T& e : a)
        if (!where || where(e)) out[key(e)].append(e);
    return out;
}
// Groups equal elements together (no key block).
template <class T> QMap<T, QList<T>> toGroup(const QList<T>& a)
{
    return toGroup(a, [](const T& e) { return e; });
}

// True when every key of `a` holds the very same object in `b` (identity).
template <class K, class V>
bool compareDictionary(const QMap<K, std::shared_ptr<V>>& a, const QMap<K, std::shared_ptr<V>>& b)
{
    for (auto it = a.begin(); it != a.end(); ++it) {
        auto o = b.find(it.key());
        if (o == b.end() || o.value() != it.value()) return false;
    }
    return true;
}

}  // namespace ArrayHelper

// ---- two-way dictionary ---------------------------------------------------
// Forward map key -> value and reverse map value -> key. Setting a key to a
// new value drops the old pairing on both sides.
class ZNDuplexDictionary {
public:
    ZNDuplexDictionary() = default;
    static ZNDuplexDictionary dictionaryWithContentsOfFile(const QString& path);  // empty when unreadable

    int count() const { return int(forward_.size()); }
    QStringList allKeys() const { return forward_.keys(); }
    QStringList allValues() const { return forward_.values(); }
    QString objectForKey(const QString& k) const { return forward_.value(k); }
    QString keyForObject(const QString& v) const { return reverse_.value(v); }
    QStringList allKeysForObject(const QString& v) const;
    void setObject(const QString& value, const QString& key);
    void removeObjectForKey(const QString& key);
    void removeKeyForObject(const QString& value);
    void removeObjectsForKeys(const QStringList& keys);
    void addEntriesFromDictionary(const QMap<QString, QString>& d);
    void setDictionary(const QMap<QString, QString>& d);
    void removeAllObjects();
    bool writeToFile(const QString& path) const;  // always atomic

private:
    QMap<QString, QString> forward_;
    QHash<QString, QString> reverse_;
};

// ---- processor information ------------------------------------------------
namespace DeviceHelper {
void detectCPU();  // fills the record once
int32_t cpuType();
int32_t cpuSubtype();
int32_t availCPUs();
QString CPUDescription();  // "%08X:%08X" of type and subtype
}  // namespace DeviceHelper

// ---- locks ------------------------------------------------------------------
// A counting semaphore of 1 that callers acquire and release themselves.
class LVLock {
public:
    LVLock() : sem_(1) {}
    QSemaphore& handle() { return sem_; }

private:
    QSemaphore sem_;
};

// Holds a lock from construction to destruction (same thread).
class LVAutoLock {
public:
    explicit LVAutoLock(QMutex& m) : m_(m) { m_.lock(); }
    ~LVAutoLock() { m_.unlock(); }
    LVAutoLock(const LVAutoLock&) = delete;
    LVAutoLock& operator=(const LVAutoLock&) = delete;

private:
    QMutex& m_;
};

// ---- dispatch ---------------------------------------------------------------
namespace DispatchHelper {
// Runs the block at once when already on the thread of `context`, else posts
// it there (dropped if the context dies first).
inline void RunOnTheDispatch(QObject* context, lv::Block block)
{
    lv::runOnTheDispatch(context, std::move(block));
}
}  // namespace DispatchHelper
