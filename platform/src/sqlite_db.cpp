/*
 * Wraps the SQLite C interface in a connection, a cursor over query rows and a queue that hands
 * the connection to blocks of work. Every statement goes through prepare(), which compiles the SQL
 * and binds the arguments by position. executeUpdate() runs the statement to its end and finalizes
 * it, whereas executeQuery() passes ownership to a SqlResultSet, which steps it row by row. open()
 * has to succeed first, since prepare() otherwise fails and leaves a message in lastError_.
 */
#include "platform/sqlite_db.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace lv {

// The source gives up its statement, so exactly one object finalizes it.
SqlResultSet::SqlResultSet(SqlResultSet&& o) noexcept : stmt_(o.stmt_)
{
    o.stmt_ = nullptr;
}
SqlResultSet& SqlResultSet::operator=(SqlResultSet&& o) noexcept
{
    if (this != &o) {
        close();
        stmt_ = o.stmt_;
        o.stmt_ = nullptr;
    }
    return *this;
}
SqlResultSet::~SqlResultSet()
{
    close();
}

void SqlResultSet::close()
{
    if (stmt_) sqlite3_finalize(stmt_);
    stmt_ = nullptr;
}

// Call this before reading the first row. On the last row or an error it finalizes the statement,
// after which column reads give empty or zero values and further calls return false.
bool SqlResultSet::next()
{
    if (!stmt_) return false;
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    close();
    return false;
}

// Matches names without regard to case, and the first match wins when a join yields two columns of
// one name. Returns -1 for an unknown name or a finished result.
int SqlResultSet::columnIndex(const QString& name) const
{
    if (!stmt_) return -1;
    int n = sqlite3_column_count(stmt_);
    for (int i = 0; i < n; ++i)
        if (name.compare(QString::fromUtf8(sqlite3_column_name(stmt_, i)), Qt::CaseInsensitive) == 0) return i;
    return -1;
}

QString SqlResultSet::stringForColumn(const QString& name) const
{
    int i = columnIndex(name);
    if (i < 0 || sqlite3_column_type(stmt_, i) == SQLITE_NULL) return {};
    // The text must be fetched before its length: this call may convert the value to UTF-8, and
    // sqlite3_column_bytes then counts the converted bytes.
    const unsigned char* t = sqlite3_column_text(stmt_, i);
    return QString::fromUtf8(reinterpret_cast<const char*>(t), sqlite3_column_bytes(stmt_, i));
}

// A missing column and an SQL NULL both read as 0; columnIsNull() tells NULL from a stored zero.
qint64 SqlResultSet::longForColumn(const QString& name) const
{
    int i = columnIndex(name);
    return i < 0 ? 0 : sqlite3_column_int64(stmt_, i);
}

double SqlResultSet::doubleForColumn(const QString& name) const
{
    int i = columnIndex(name);
    return i < 0 ? 0.0 : sqlite3_column_double(stmt_, i);
}

QByteArray SqlResultSet::dataForColumn(const QString& name) const
{
    int i = columnIndex(name);
    if (i < 0 || sqlite3_column_type(stmt_, i) == SQLITE_NULL) return {};
    const void* b = sqlite3_column_blob(stmt_, i);
    return QByteArray(static_cast<const char*>(b), sqlite3_column_bytes(stmt_, i));
}

bool SqlResultSet::columnIsNull(const QString& name) const
{
    int i = columnIndex(name);
    return i < 0 || sqlite3_column_type(stmt_, i) == SQLITE_NULL;
}

SqlDatabase::SqlDatabase(QString path) : path_(std::move(path)) {}
SqlDatabase::~SqlDatabase()
{
    close();
}

bool SqlDatabase::open()
{
    // Opening twice is harmless, as the existing connection is kept.
    if (db_) return true;
    QDir().mkpath(QFileInfo(path_).absolutePath());
    int rc = sqlite3_open_v2(QFile::encodeName(path_).constData(), &db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        lastError_ = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("cannot open database");
        // SQLite usually hands back a handle even when opening fails. It carries the message read
        // above and still has to be closed.
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    // A statement that meets another connection's lock retries for up to 2000 ms before it reports
    // busy.
    sqlite3_busy_timeout(db_, 2000);
    // The user's own data: sqlite makes its journal with the same mode.
    QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

void SqlDatabase::close()
{
    if (!db_) return;
    // The v2 form lets a SqlResultSet outlive this object: SQLite defers the real close until the
    // last statement is finalized.
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

sqlite3_stmt* SqlDatabase::prepare(const QString& sql, const QVariantList& args)
{
    if (!db_) {
        lastError_ = "database not open";
        return nullptr;
    }
    sqlite3_stmt* stmt = nullptr;
    QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db_, text.constData(), int(text.size()), &stmt, nullptr) != SQLITE_OK) {
        lastError_ = QString::fromUtf8(sqlite3_errmsg(db_));
        return nullptr;
    }
    // SQLite would treat unbound parameters as NULL, so a wrong count is refused here instead of
    // running with gaps.
    if (sqlite3_bind_parameter_count(stmt) != args.size()) {
        lastError_ = "argument count mismatch";
        sqlite3_finalize(stmt);
        return nullptr;
    }
    for (int i = 0; i < args.size(); ++i) {
        const QVariant& v = args[i];
        // SQLite numbers parameters from 1, so args[0] binds to index 1.
        int idx = i + 1, rc;
        switch (v.typeId()) {
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            rc = sqlite3_bind_null(stmt, idx);
            break;
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
            rc = sqlite3_bind_int64(stmt, idx, v.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(stmt, idx, v.toDouble());
            break;
        case QMetaType::QByteArray: {
            QByteArray b = v.toByteArray();
            // SQLITE_TRANSIENT makes SQLite take its own copy, needed because `b` is gone before
            // the statement is stepped.
            rc = sqlite3_bind_blob(stmt, idx, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            QByteArray s = v.toString().toUtf8();
            rc = sqlite3_bind_text(stmt, idx, s.constData(), int(s.size()), SQLITE_TRANSIENT);
        }
        }
        if (rc != SQLITE_OK) {
            lastError_ = QString::fromUtf8(sqlite3_errmsg(db_));
            sqlite3_finalize(stmt);
            return nullptr;
        }
    }
    return stmt;
}

bool SqlDatabase::executeUpdate(const QString& sql, const QVariantList& args)
{
    sqlite3_stmt* stmt = prepare(sql, args);
    if (!stmt) return false;
    int rc;
    // Rows are discarded, but stepping on to the end lets a statement that returns rows complete
    // its work.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {}
    bool ok = rc == SQLITE_DONE;
    if (!ok) lastError_ = QString::fromUtf8(sqlite3_errmsg(db_));
    sqlite3_finalize(stmt);
    return ok;
}

// If preparing fails, the result set holds no statement and next() returns false at once, just as
// for no rows; lastErrorMessage() has the reason.
SqlResultSet SqlDatabase::executeQuery(const QString& sql, const QVariantList& args)
{
    return SqlResultSet(prepare(sql, args));
}

QString SqlDatabase::lastErrorMessage() const
{
    return lastError_;
}
qint64 SqlDatabase::lastInsertRowId() const
{
    return db_ ? sqlite3_last_insert_rowid(db_) : 0;
}

SqlDatabaseQueue::SqlDatabaseQueue(const QString& path)
    : db_(std::make_unique<SqlDatabase>(path)), queue_(std::make_unique<SerialQueue>("lv.sqlite." + path.toStdString()))
{
}

void SqlDatabaseQueue::inDatabase(const std::function<void(SqlDatabase&)>& block)
{
    queue_->sync([&] { block(*db_); });
}

}  // namespace lv
