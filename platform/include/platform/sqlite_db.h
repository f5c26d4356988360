#pragma once
// Thin wrapper over sqlite3: a database, a result set, and a database queue
// that runs blocks with the database on a private serial queue while the
// caller waits. Values are bound as statement arguments (never pasted into SQL).
#include "platform/dispatch.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace lv {

class SqlDatabase;

class SqlResultSet {
public:
    SqlResultSet() = default;
    SqlResultSet(SqlResultSet&& o) noexcept;
    SqlResultSet& operator=(SqlResultSet&& o) noexcept;
    ~SqlResultSet();

    bool valid() const { return stmt_ != nullptr; }
    // Steps to the next row; false at the end or on error.
    bool next();
    int columnIndex(const QString& name) const;  // -1 when absent
    QString stringForColumn(const QString& name) const;
    qint64 longForColumn(const QString& name) const;
    double doubleForColumn(const QString& name) const;
    QByteArray dataForColumn(const QString& name) const;
    bool columnIsNull(const QString& name) const;
    void close();

private:
    friend class SqlDatabase;
    explicit SqlResultSet(sqlite3_stmt* s) : stmt_(s) {}
    sqlite3_stmt* stmt_ = nullptr;
};

class SqlDatabase {
public:
    explicit SqlDatabase(QString path);
    ~SqlDatabase();
    SqlDatabase(const SqlDatabase&) = delete;
    SqlDatabase& operator=(const SqlDatabase&) = delete;

    // Opens (creating the file when missing); a no-op when already open.
    bool open();
    void close();
    bool isOpen() const { return db_ != nullptr; }
    QString path() const { return path_; }

    // Runs one statement with the arguments bound to its "?" places
    // (QString text, integers, doubles, QByteArray blobs, invalid = NULL).
    bool executeUpdate(const QString& sql, const QVariantList& args = {});
    SqlResultSet executeQuery(const QString& sql, const QVariantList& args = {});
    bool beginTransaction() { return executeUpdate("BEGIN EXCLUSIVE TRANSACTION"); }
    bool commit() { return executeUpdate("COMMIT TRANSACTION"); }
    bool rollback() { return executeUpdate("ROLLBACK TRANSACTION"); }
    QString lastErrorMessage() const;
    qint64 lastInsertRowId() const;
    sqlite3* handle() const { return db_; }

private:
    sqlite3_stmt* prepare(const QString& sql, const QVariantList& args);
    QString path_;
    sqlite3* db_ = nullptr;
    QString lastError_;
};

class SqlDatabaseQueue {
public:
    explicit SqlDatabaseQueue(const QString& path);
    // Runs the block with the database on the queue's private serial queue and
    // waits for it. The block must not use this queue again.
    void inDatabase(const std::function<void(SqlDatabase&)>& block);
    QString path() const { return db_->path(); }

private:
    std::unique_ptr<SqlDatabase> db_;
    std::unique_ptr<SerialQueue> queue_;
};

}  // namespace lv
