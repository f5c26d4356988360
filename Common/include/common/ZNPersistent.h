#pragma once
// The recent-files database: Documents/"lumvi.db", table
// "tb_sendtopic_recentfiles" with the names of recently made-up post photos.
// Every operation runs on the database queue while the caller waits.
#include "platform/sqlite_db.h"

#include <QString>
#include <QStringList>

#include <memory>

class ZNPersistentManager {
public:
    static QString dbFilePath();
};

class ZNPersistentObject {
public:
    virtual ~ZNPersistentObject() = default;
};

class ZNPersistentRS : public ZNPersistentObject {
public:
    explicit ZNPersistentRS(const QString& dbPath);  // opens the queue and creates the table
    void createIfNeed();
    // The name becomes the newest row (an older row of the same name goes).
    // Empty names give false and change nothing.
    bool addRecentFile(const QString& name);
    bool deleteRecentFile(const QString& name);  // always true
    // Newest first, at most 50, trimmed, empty names left out.
    QStringList fetchRecentFiles();
    lv::SqlDatabaseQueue& dbQueue() { return *dbQueue_; }

    static constexpr int kFetchLimit = 50;

private:
    std::unique_ptr<lv::SqlDatabaseQueue> dbQueue_;
};
