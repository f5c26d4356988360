/*
 * Keeps named strings, numbers and dates in memory and mirrors them to one encrypted file.
 * Construction loads whatever can be decrypted. Each setter changes the map and then rewrites the
 * whole file through synchronize(), so the two stay in step unless a write fails, in which case
 * the new value lives on in memory only. The file is a CBOR map sealed with a 32-byte key that
 * lies beside it in the same folder. A cleared entry is stored as an empty string, which has()
 * treats as absent.
 */
#include "platform/token_store.h"

#include "platform/crypto.h"
#include "platform/keyed_archive.h"
#include "platform/paths.h"

#include <QCborMap>
#include <QCborValue>
#include <QDir>
#include <QFile>

namespace lv {

namespace {
constexpr auto kData = "/tokens.sealed";
constexpr auto kKey = "/tokens.key";
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
}  // namespace

TokenStore::TokenStore(QString folder) : folder_(std::move(folder))
{
    load();
}

QString TokenStore::defaultFolder()
{
    return Sandbox::libraryDir() + "/Tokens";
}

// Returns the 32-byte key, or an empty array as the failure signal both callers test. Only saving
// passes true, so loading from an untouched folder creates nothing on disk.
QByteArray TokenStore::key(bool create)
{
    QFile f(folder_ + kKey);
    if (f.open(QIODevice::ReadOnly)) {
        // Asking for 64 bytes exposes an overlong file: one of 33 bytes gives size 33 and is
        // rejected, not cut to a plausible key.
        const QByteArray k = f.read(64);
        if (k.size() == 32) return k;
    }
    if (!create) return {};
    const QByteArray k = crypto::randomBytes(32);
    if (k.size() != 32 || !QDir().mkpath(folder_)) return {};
    // A folder needs the execute bit as well, or its owner could not reach the files inside.
    QFile::setPermissions(folder_, kOwnerOnly | QFileDevice::ExeOwner);
    if (!writeFileAtomically(folder_ + kKey, k)) return {};
    QFile::setPermissions(folder_ + kKey, kOwnerOnly);
    return k;
}

void TokenStore::load()
{
    values_.clear();
    QFile f(folder_ + kData);
    if (!f.open(QIODevice::ReadOnly)) return;
    const QByteArray k = key(false);
    if (k.isEmpty()) return;
    const auto plain = crypto::open(f.readAll(), k);
    if (!plain) return;
    const QCborMap map = QCborValue::fromCbor(*plain).toMap();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        // Integers are widened to double so that number(), which accepts only Double, can find
        // them. Values of other types are dropped.
        const QCborValue& v = it.value();
        if (v.isString())
            values_.insert(it.key().toString(), v.toString());
        else if (v.isDouble() || v.isInteger())
            values_.insert(it.key().toString(), v.toDouble());
        else if (v.isDateTime())
            values_.insert(it.key().toString(), v.toDateTime());
    }
}

bool TokenStore::synchronize()
{
    QCborMap map;
    for (auto it = values_.constBegin(); it != values_.constEnd(); ++it) {
        const QVariant& v = it.value();
        if (v.typeId() == QMetaType::QDateTime)
            map.insert(it.key(), QCborValue(v.toDateTime()));
        else if (v.typeId() == QMetaType::Double)
            map.insert(it.key(), v.toDouble());
        else
            map.insert(it.key(), v.toString());
    }
    const QByteArray k = key(true);
    if (k.isEmpty()) return false;
    const auto sealed = crypto::seal(map.toCborValue().toCbor(), k);
    if (!sealed || !writeFileAtomically(folder_ + kData, *sealed)) return false;
    QFile::setPermissions(folder_ + kData, kOwnerOnly);
    return true;
}

QString TokenStore::string(const QString& key) const
{
    const QVariant v = values_.value(key);
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

double TokenStore::number(const QString& key) const
{
    const QVariant v = values_.value(key);
    return v.typeId() == QMetaType::Double ? v.toDouble() : 0.0;
}

QDateTime TokenStore::date(const QString& key) const
{
    const QVariant v = values_.value(key);
    return v.typeId() == QMetaType::QDateTime ? v.toDateTime() : QDateTime();
}

// A stored 0.0 counts as present, while an empty string does not.
bool TokenStore::has(const QString& key) const
{
    const QVariant v = values_.value(key);
    if (!v.isValid()) return false;
    return v.typeId() != QMetaType::QString || !v.toString().isEmpty();
}

void TokenStore::setString(const QString& key, const QString& value)
{
    values_.insert(key, value.isNull() ? QString("") : value);
    synchronize();
}

void TokenStore::setNumber(const QString& key, double value)
{
    values_.insert(key, value);
    synchronize();
}

void TokenStore::setDate(const QString& key, const QDateTime& value)
{
    // An invalid date becomes an empty string, so has() turns false and date() returns an invalid
    // QDateTime.
    if (value.isValid())
        values_.insert(key, value);
    else
        values_.insert(key, QString(""));
    synchronize();
}

void TokenStore::clear(const QStringList& keys)
{
    // Keys that were not there before gain an empty entry too. The file is written once, after the
    // loop.
    for (const QString& k : keys) values_.insert(k, QString(""));
    synchronize();
}

}  // namespace lv
