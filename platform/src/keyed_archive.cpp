/*
 * Turns QVariant trees into tagged CBOR bytes and back, and writes files so that a reader sees
 * either the old content or the new. Writing goes through toCbor, which recurses through lists and
 * maps, and then writeFileAtomically. Reading parses the bytes, checks the outer tag and the map
 * keys, and then lets fromCbor rebuild the tree. A damaged or foreign archive comes back as
 * nullopt, which differs from a valid archive holding null: that gives an optional with an invalid
 * QVariant inside.
 */
#include "platform/keyed_archive.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace lv {

namespace {
constexpr quint64 kSelfDescribeTag = 55799;

QCborValue toCbor(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        return QCborValue(v.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::UChar:
    case QMetaType::SChar:
    case QMetaType::ULong:
        return QCborValue(v.toLongLong());
    case QMetaType::ULongLong:
        return QCborValue(qint64(v.toULongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return QCborValue(v.toDouble());
    case QMetaType::QString:
        return QCborValue(v.toString());
    case QMetaType::QByteArray:
        return QCborValue(v.toByteArray());
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QCborArray a;
        for (const QVariant& e : v.toList()) a.append(toCbor(e));
        return a;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QCborMap m;
        // A hash is turned into a sorted map first, so the bytes don't depend on the hash's
        // iteration order.
        const QVariantMap map = v.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) m.insert(it.key(), toCbor(it.value()));
        return m;
    }
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        // Both come back from fromCbor as an invalid QVariant, so a Nullptr doesn't keep its type.
        return QCborValue(QCborValue::Null);
    default:
        return QCborValue::fromVariant(v);
    }
}

// Map keys must be texts: any other key makes the archive malformed (it
// would otherwise land under the empty text, merging with others).
bool keysAreTexts(const QCborValue& c)
{
    if (c.isTag()) return keysAreTexts(c.taggedValue());
    if (c.isArray()) {
        for (const QCborValue& e : c.toArray())
            if (!keysAreTexts(e)) return false;
    } else if (c.isMap()) {
        const QCborMap map = c.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            if (!it.key().isString() || !keysAreTexts(it.value())) return false;
    }
    return true;
}

QVariant fromCbor(const QCborValue& c)
{
    // Tags are dropped on reading: a value whose type was carried by a tag comes back as its bare
    // content.
    if (c.isTag()) return fromCbor(c.taggedValue());
    if (c.isBool()) return c.toBool();
    if (c.isInteger()) {
        qint64 i = c.toInteger();
        // The original integer type isn't stored, so the value picks it: 5 stored from a LongLong
        // returns as int, while 3000000000 is above INT_MAX and returns as qint64.
        if (i >= INT_MIN && i <= INT_MAX) return int(i);
        return i;
    }
    if (c.isDouble()) return c.toDouble();
    if (c.isString()) return c.toString();
    if (c.isByteArray()) return c.toByteArray();
    if (c.isArray()) {
        QVariantList l;
        for (const QCborValue& e : c.toArray()) l.append(fromCbor(e));
        return l;
    }
    if (c.isMap()) {
        QVariantMap m;
        const QCborMap map = c.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) m.insert(it.key().toString(), fromCbor(it.value()));
        return m;
    }
    return {};
}
}  // namespace

QByteArray KeyedArchive::archive(const QVariant& root)
{
    return QCborValue(QCborTag(kSelfDescribeTag), toCbor(root)).toCbor();
}

std::optional<QVariant> KeyedArchive::unarchive(const QByteArray& bytes)
{
    if (bytes.isEmpty()) return std::nullopt;
    QCborParserError err;
    QCborValue v = QCborValue::fromCbor(bytes, &err);
    if (err.error != QCborError::NoError) return std::nullopt;
    if (v.isTag() && v.tag() != QCborTag(kSelfDescribeTag)) return std::nullopt;
    if (!v.isTag()) return std::nullopt;  // our archives always carry the tag
    // Must come before fromCbor, which reads each key with toString and has no way to report a bad
    // one.
    if (!keysAreTexts(v)) return std::nullopt;
    return fromCbor(v.taggedValue());
}

bool KeyedArchive::writeFile(const QString& path, const QVariant& root)
{
    return writeFileAtomically(path, archive(root));
}

std::optional<QVariant> KeyedArchive::readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return unarchive(f.readAll());
}

QVariantMap KeyedArchive::object(const QString& className, QVariantMap fields)
{
    // Replaces a field already called $class, so the class name given here wins.
    fields.insert(QStringLiteral("$class"), className);
    return fields;
}

QString KeyedArchive::className(const QVariant& v)
{
    return v.toMap().value(QStringLiteral("$class")).toString();
}

bool writeFileAtomically(const QString& path, const QByteArray& bytes, FileAccess access)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A new file of QSaveFile gets the user's usual mode; an existing one
    // keeps its own.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    // Files of the data folder are the user's alone (device ids, tokens, settings).
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Set before the first byte is written, so that others can't read the content while it sits in
    // the temporary file.
    if (access == FileAccess::OwnerOnly) f.setPermissions(ownerOnly);
    // A short write, as on a full disk, drops the temporary file and leaves the file at path as it
    // was.
    if (f.write(bytes) != bytes.size()) {
        f.cancelWriting();
        return false;
    }
    if (!f.commit()) return false;
    if (access == FileAccess::OwnerOnly) QFile::setPermissions(path, ownerOnly);  // an existing file kept its own
    return true;
}

}  // namespace lv
