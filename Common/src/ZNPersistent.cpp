/*
 * Keeps a list of recently used file names in an SQLite table, newest first. Each operation opens
 * the database inside the queue's callback and closes it again before leaving. There is no time
 * column: the growing ID is the order, so addRecentFile and fetchRecentFiles depend on each other.
 */
#include "common/ZNPersistent.h"
#include "common/StringHelper.h"

#include "platform/paths.h"

#include <mutex>

QString ZNPersistentManager::dbFilePath()
{
    return lv::Sandbox::documentsPath("lumvi.db");
}

ZNPersistentRS::ZNPersistentRS(const QString& dbPath) : dbQueue_(std::make_unique<lv::SqlDatabaseQueue>(dbPath))
{
    createIfNeed();
}

// Runs on every construction; IF NOT EXISTS leaves a table that is already there, with its rows,
// alone.
void ZNPersistentRS::createIfNeed()
{
    dbQueue_->inDatabase([](lv::SqlDatabase& db) {
        db.open();
        db.executeUpdate("CREATE TABLE IF NOT EXISTS tb_sendtopic_recentfiles(ID INTEGER PRIMARY KEY "
                         "AUTOINCREMENT,filename);");
        db.close();
    });
}

// Using a name again deletes its old row and inserts a new one, which moves it to the top without
// a duplicate. Both statements share a transaction, so a failed insert does not lose the old
// entry. An empty name is refused.
bool ZNPersistentRS::addRecentFile(const QString& name)
{
    if (name.isEmpty()) return false;
    bool result = false;
    dbQueue_->inDatabase([&](lv::SqlDatabase& db) {
        if (!db.open() || !db.beginTransaction()) {
            db.close();
            return;
        }
        // The name is bound as an argument, never pasted into the statement.
        result = db.executeUpdate("DELETE FROM tb_sendtopic_recentfiles WHERE filename = ?", {name});
        if (result) result = db.executeUpdate("INSERT INTO tb_sendtopic_recentfiles(filename) VALUES (?);", {name});
        if (result) result = db.commit();
        if (!result) db.rollback();
        db.close();
    });
    return result;
}

bool ZNPersistentRS::deleteRecentFile(const QString& name)
{
    if (name.isEmpty()) return true;
    dbQueue_->inDatabase([&](lv::SqlDatabase& db) {
        db.open();
        db.executeUpdate("DELETE FROM tb_sendtopic_recentfiles WHERE filename = ?", {name});
        db.close();
    });
    return true;
}

QStringList ZNPersistentRS::fetchRecentFiles()
{
    QStringList out;
    dbQueue_->inDatabase([&](lv::SqlDatabase& db) {
        db.open();
        lv::SqlResultSet rs = db.executeQuery(
            QString("SELECT filename FROM tb_sendtopic_recentfiles ORDER BY ID DESC LIMIT %1").arg(kFetchLimit));
        while (rs.next()) {
            // Names are trimmed after the LIMIT is applied, so blank ones shorten the list instead
            // of being replaced by older entries.
            QString n = StringHelper::subSpace(rs.stringForColumn("filename"));
            if (!n.isEmpty()) out << n;
        }
        rs.close();
        db.close();
    });
    return out;
}
