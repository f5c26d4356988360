#pragma once
// User defaults: a small persistent key -> value store in
// Library/Preferences/"defaults.data" (keyed archive), safe from any thread.
// Every change is written at once, atomically.
#include <QString>
#include <QVariant>

#include <mutex>

namespace lv {

class UserDefaults {
public:
    // Library/Preferences/"defaults.data" of the sandbox.
    static QString standardPath();
    // An empty path: standardPath() when first read (and again after reload()).
    explicit UserDefaults(QString filePath);

    QVariant objectForKey(const QString& key) const;
    QString stringForKey(const QString& key) const { return objectForKey(key).toString(); }
    bool boolForKey(const QString& key) const { return objectForKey(key).toBool(); }
    qint64 integerForKey(const QString& key) const { return objectForKey(key).toLongLong(); }
    double doubleForKey(const QString& key) const { return objectForKey(key).toDouble(); }

    // An invalid value removes the entry. Returns false when the write failed.
    bool setObject(const QVariant& value, const QString& key);
    bool removeObjectForKey(const QString& key) { return setObject(QVariant(), key); }
    // Reloads from disk (tests; after the sandbox moved).
    void reload();
    QString filePath() const { return path_; }

private:
    QString path_;
    bool followsSandbox_ = false;
    mutable std::mutex mutex_;
    QVariantMap values_;
    bool loaded_ = false;
    void loadLocked() const;
};

}  // namespace lv
