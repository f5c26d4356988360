#pragma once
// The glue between the product's own album screens and the cloud disk: a
// month-grouped index of the product album ("澜朵相机", any letter case) of
// the photo library, a month-grouped index of every file of the bound cloud
// disk (listed folder by folder), and the bind state of the cloud session.
// It stores nothing and uploads nothing; a listed file can be fetched and
// decoded to be looked at.
//
// The workflow state starts it when a photo preview is shown and stops it at
// any other feature. All changes are signalled on the main thread.
//
// Cloud listing: depth first, one request at a time, the folder found last
// first; sub-folders are listed by their full path; the walk stops at
// kMaxDepth levels and kMaxFolders folders and never lists a folder twice;
// modification times are read with the fixed pattern "yyyy-MM-dd HH:mm:ss"
// (a file whose time does not read is left out); replies are grouped off the
// main thread and only the reply of the request awaited is taken; a failed
// folder keeps what was listed before it. Entries carry their full path.
#include "services/AlbumRules.h"

#include "platform/cloud_disk.h"
#include "platform/image.h"
#include "platform/photo_library.h"

#include <QDate>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>

namespace lv::albums {

// The month key of a date (1970-01 for an unknown one).
MonthKey monthKey(const QDate& date);
// Month keys newest first.
QList<MonthKey> sortedMonthsNewestFirst(const QList<MonthKey>& keys);

class QCOManager : public QObject {
    Q_OBJECT
public:
    enum State { StateNone = 0, StateLoggedOff = 1, StateBound = 2, StateTokenInvalid = 3 };
    enum AuthStatus { AuthNotBuilt = 0, AuthDenied = 1, AuthBuilt = 2 };
    static constexpr int kMaxDepth = 16;
    static constexpr int kMaxFolders = 2000;
    static inline const QString kDatePattern = QStringLiteral("yyyy-MM-dd HH:mm:ss");

    // Neither is owned; either may be null.
    QCOManager(lv::PhotoLibraryManager* library, lv::cloud::CloudDiskSession* session, QObject* parent = nullptr);
    ~QCOManager() override;

    lv::cloud::CloudDiskSession* session() const { return session_; }
    // The recorded state, or 2 while the session is bound when nothing is recorded.
    int state() const;
    int albumAuthStatus() const { return authStatus_; }
    bool isLoadingPhotos() const { return loadingPhotos_; }
    QMap<MonthKey, QList<lv::PhotoAsset>> allPhotos() const { return allPhotos_; }
    QMap<MonthKey, QList<lv::PhotoAsset>> onlyLocalPhotos() const { return onlyLocal_; }
    bool isCloudUpdating() const { return cloudUpdating_; }
    QMap<MonthKey, QList<lv::cloud::CloudEntry>> allCloudPhotos() const { return allCloud_; }
    // The failure of the last listing: error number and "errmsg" text; number 0 when none.
    int lastCloudErrorCode() const { return errorCode_; }
    QString lastCloudErrorMessage() const { return errorMessage_; }
    bool hasCloudError() const { return hasError_; }
    // The folders listed so far in this listing, in order (tests).
    QStringList listedFolders() const { return listed_; }

    void start();
    void stop() { activated_ = false; }
    void logoff();
    // A full listing from "/" (only while the state is 2).
    void updateCloudFilelist();

    // Fetches the listed file at `path` and decodes it off the main thread;
    // `done` runs on `context`'s thread with the photo, or a null one and the
    // failure's text ("" when the bytes are no picture). Nothing arrives once
    // `context` is gone.
    void fetchPhoto(const QString& path, QObject* context,
                    std::function<void(const lv::Image& photo, const QString& error)> done);

    // The full path of `name` inside `folder`.
    static QString childPath(const QString& folder, const QString& name);

signals:
    void isLoadingPhotosChanged();
    void isCloudUpdatingChanged();
    void cloudPhotosChanged(const QMap<lv::albums::MonthKey, QList<lv::cloud::CloudEntry>>& added);
    void stateChanged();

private:
    struct Pending {
        QString path;
        int depth = 0;
    };
    void beginBuild(bool announce);
    void onListReplied(int id, const QList<lv::cloud::CloudEntry>& entries);
    void applyReply(int id, const QMap<MonthKey, QList<lv::cloud::CloudEntry>>& added, const QList<Pending>& folders);
    void onListFailed(int id, int code, const QString& message);
    void listNext();
    void finishListing();

    QPointer<lv::PhotoLibraryManager> library_;
    QPointer<lv::cloud::CloudDiskSession> session_;
    int recorded_ = StateNone;
    int authStatus_ = AuthNotBuilt;
    bool activated_ = false, albumChanged_ = false, loadingPhotos_ = false, building_ = false;
    int buildToken_ = 0;
    QMap<MonthKey, QList<lv::PhotoAsset>> allPhotos_, onlyLocal_;
    bool cloudUpdating_ = false;
    QMap<MonthKey, QList<lv::cloud::CloudEntry>> allCloud_;
    QList<Pending> requestPaths_;
    QSet<QString> visited_;
    QStringList listed_;
    Pending current_;
    int lastRequestId_ = 0;
    bool hasError_ = false;
    int errorCode_ = 0;
    QString errorMessage_;
    QString userId_;
};

}  // namespace lv::albums
