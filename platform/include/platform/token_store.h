#pragma once
// The sign-in tokens of the social services, kept apart from the user
// defaults: one file sealed with AES-256-GCM under a random key of its own
// (both files readable by the user only, written atomically). Nothing of it
// is ever logged.
//
// Entries are texts, numbers or dates by name ("Sina_token_OAuth", ...). An
// entry holding the empty text counts as absent: clearing a service writes
// "" into its entries, as the readers expect. Every change is written at once.
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace lv {

class TokenStore {
public:
    // The store in `folder` ("tokens.sealed" and "tokens.key"); the folder is
    // made when missing. A file that cannot be opened (damaged, other key)
    // reads as empty and is replaced at the next write.
    explicit TokenStore(QString folder);
    // Library/"Tokens" of the process's sandbox.
    static QString defaultFolder();

    QString string(const QString& key) const;  // "" when absent
    double number(const QString& key) const;   // 0 when absent
    QDateTime date(const QString& key) const;  // invalid when absent
    // Present and not the empty text.
    bool has(const QString& key) const;
    bool contains(const QString& key) const { return values_.contains(key); }

    void setString(const QString& key, const QString& value);
    void setNumber(const QString& key, double value);
    void setDate(const QString& key, const QDateTime& value);
    // Writes "" into each entry.
    void clear(const QStringList& keys);
    // Writes the file now; false when it could not be written.
    bool synchronize();

private:
    void load();
    QByteArray key(bool create);
    QString folder_;
    QHash<QString, QVariant> values_;
};

}  // namespace lv
