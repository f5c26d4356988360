#pragma once
// The community server facade: every call of the community screens, the
// makeup studio and the home screen becomes one request, wrapped in a task
// and queued on the task schedule; the call answers at once with an LVSResult
// (task id), or with none when it needs a signed-in member nobody is, or an
// id it needs is empty. It keeps the signed-in member and the unread message
// count, lets image views share one download per address (answering from the
// disk cache when it can), fetches the recommended makeups with the style
// text of each, and keeps the stored photos of unsent posts.
//
// Every task it queues ends with exactly one of taskCompleted / taskRemoved.
// Signals are typed; LVSManagerNotice posts them by name
// ("LVSManager.TaskStarting", ".TaskCompleted", ".TaskRemoved") for code
// that observes notifications. Main thread only.
#include "server/lvs_community_requests.h"
#include "server/lvs_makeup_records.h"
#include "server/lvs_task_schedule.h"

#include "platform/image.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

class DataSourceController;
class ZNPersistentRS;

namespace lv {
class AppContext;
class NotificationCenter;
}  // namespace lv

namespace lv::server {

class LVImageCache;

inline constexpr const char* kManagerTaskStartingNotification = "LVSManager.TaskStarting";
inline constexpr const char* kManagerTaskCompletedNotification = "LVSManager.TaskCompleted";
inline constexpr const char* kManagerTaskRemovedNotification = "LVSManager.TaskRemoved";
// The user-defaults key of the stored signed-in member (read once, never written here).
inline constexpr const char* kSocialAuthorKey = "social_author";

class LVSManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString loginUserId READ loginUserId NOTIFY loginUserIdChanged)
    Q_PROPERTY(
        int messageBadgeNumber READ messageBadgeNumber WRITE setMessageBadgeNumber NOTIFY messageBadgeNumberChanged)
public:
    struct Services {
        LVSTaskSchedule* schedule = nullptr;           // not owned; required
        std::shared_ptr<LVImageCache> diskImageCache;  // the shared downloads' cache; required
        DataSourceController* workflow = nullptr;      // gets the recommended makeups (may be null)
        ZNPersistentRS* recentFiles = nullptr;         // the unsent-post table (may be null)
        QString libraryFolder;                         // where "lumViSocail" lives
        QVariant storedAuthor;                         // "social_author" of the user defaults
        std::shared_ptr<const ZNMockup> endpoints;     // the table requests use (null: the built-in addresses)
    };
    // Caps of the downloaded style texts kept in memory (oldest dropped first).
    static constexpr int kMaxLoadedMakeups = 64;
    static constexpr qint64 kMaxLoadedMakeupBytes = 8 * 1024 * 1024;
    static constexpr int32_t kMaxImageWidth = 1024;

    explicit LVSManager(Services services, QObject* parent = nullptr);
    ~LVSManager() override;

    // ---- sign-in ----
    LVSAuthorDetailPtr loginUser() const { return loginUser_; }
    // Null when signed out.
    QString loginUserId() const { return loginUserId_; }
    bool hasLogin() const { return !loginUserId_.isNull(); }
    void setLoginUser(const LVSAuthorDetailPtr& user);
    int messageBadgeNumber() const { return messageBadgeNumber_; }
    void setMessageBadgeNumber(int n);

    // ---- content ----
    std::optional<LVSResult> getCourseListWithPreviousId(const QString& previousId, int32_t count, int32_t catalog);
    std::optional<LVSResult> getCourseInfo(const QString& cid);
    std::optional<LVSResult> getCourseInfo(const QString& cid, int32_t flag, const QString& previousId,
                                           int32_t pageSize);
    std::optional<LVSResult> getSectionInfo(const QString& cid, int32_t sectionId);
    std::optional<LVSResult> getComments(const QString& cid, int32_t sectionId, const QString& previousCommentId,
                                         int32_t count);
    std::optional<LVSResult> addComment(const QString& cid, int32_t sectionId, const QString& comment,
                                        const QString& atCommentId);
    std::optional<LVSResult> delComment(const QString& cid, int32_t sectionId, const QString& commentId);
    std::optional<LVSResult> doLike(const LVSCoursePtr& course, const LVSCourseSecionPtr& section, bool liked);
    std::optional<LVSResult> doFavorite(const LVSCoursePtr& course, bool favorited);
    std::optional<LVSResult> doReport(const QString& cid, int32_t sectionId, const QString& commentId);
    std::optional<LVSResult> bannerOfInterestGroup();
    std::optional<LVSResult> articlesWithGroupType(int32_t groupType, int32_t sort, const QString& previousId,
                                                   int32_t count);
    std::optional<LVSResult> voteMakeup(const QString& mid, int32_t score);
    std::optional<LVSResult> listMakeup();

    // ---- members ----
    std::optional<LVSResult> accountSync(const LVS3rdPartyAccountInfoPtr& info);
    std::optional<LVSResult> updateUserProfile(const LVSAuthorDetailPtr& author);
    std::optional<LVSResult> updateUserIcon(const QByteArray& jpeg);
    std::optional<LVSResult> userProfileWithUserId(const QString& userId);
    std::optional<LVSResult> userProfile();
    // Refused when signed out (the request needs the member's id anyway).
    std::optional<LVSResult> doFollowing(const LVSAuthorPtr& author, bool following);
    std::optional<LVSResult> myFollowing(const QString& previousId, int32_t count, int32_t type, const QString& userId);
    std::optional<LVSResult> myFollowing(const QString& previousId, int32_t count);
    std::optional<LVSResult> myTopics(const QString& previousId, int32_t count, int32_t type, const QString& userId);
    std::optional<LVSResult> myTopics(const QString& previousId, int32_t count);
    std::optional<LVSResult> myMessages(const QString& previousId, int32_t count);

    // ---- posts ----
    std::optional<LVSResult> addArticle(const QString& title, const QString& content, int32_t groupType,
                                        const QString& cid, int32_t numberOfImages, bool isFirst);
    std::optional<LVSResult> delArticle(const QString& cid);
    std::optional<LVSResult> uploadArticleImage(const QString& uploadId, int32_t type, int32_t serial,
                                                int32_t numberOfImages, const lv::Image& image, bool makeup);
    std::optional<LVSResult> uploadArticleMakeupTemplate(const QString& uploadId, int32_t type, int32_t serial,
                                                         int32_t numberOfImages, const QByteArray& data);
    std::optional<LVSResult> uploadImageComplete(const QString& uploadId, int32_t type);

    // ---- tasks ----
    void removeTask(int32_t taskId);
    void removeTasks(const QList<int32_t>& taskIds);

    // ---- images, makeup texts, traces ----
    // An address shared by every requester: bytes of the disk cache at once
    // (items, task id 0), a task that ends with the one download of the
    // address, or task id 0 without items when not forced. None without an
    // address, or for an address that is not http or https.
    std::optional<LVSResult> getImageSource(const QString& url, bool isForce = true, int32_t width = 0);
    // The downloaded style text of a recommended makeup.
    std::optional<QByteArray> makeupTemplate(const QString& mid) const;
    void traceLog(const QString& type, const QVariantMap& userInfo = {});
    void traceLogCourseShared(const LVSCoursePtr& course, const QString& target);
    void traceLogMakeupTrial(const QString& mid);

    // ---- stored photos of unsent posts ----
    QString rootFolder() const;
    // None when signed out or when the member id is no safe file name.
    std::optional<QString> userFolder() const;
    // None for a name that is no safe file name.
    std::optional<QString> makeTopicRecentSourceImageFile(const QString& name) const;
    std::optional<QString> makeTopicRecentFaceFeatureFile(const QString& name) const;
    bool addTopicRecentFile(const QByteArray& jpeg, const QString& name, const QByteArray& faceFeatures);
    bool deleteTopicRecentFile(const QString& name);
    std::optional<lv::Image> topicRecentSourceImageFromName(const QString& name) const;
    std::optional<QByteArray> topicRecentFaceFeaturesFromName(const QString& name) const;

    // Inspection (tests).
    int32_t listMakeupTaskId() const { return mListMakeupTaskId; }
    int pendingImageAddresses() const { return int(mImageTasksDict.size()); }
    LVSTaskSchedule* schedule() const { return services_.schedule; }

signals:
    void taskStarting(lv::server::LVSTaskPtr task);
    void taskCompleted(lv::server::LVSTaskPtr task, lv::server::LVSTaskResponsePtr response);
    void taskRemoved(lv::server::LVSTaskPtr task);
    void loginUserIdChanged(const QString& loginUserId);
    void messageBadgeNumberChanged(int number);

private:
    template <class T> std::shared_ptr<T> make() const { return std::make_shared<T>(loginUserId_); }
    bool signedIn() const { return !loginUserId_.isEmpty(); }
    LVSResult queue(const LVSTaskRequestPtr& request);
    // A page of `count` entries after `previousId` of a member's list of kind
    // `type` (`Request`: following or topics); none without a member.
    template <class Request>
    std::optional<LVSResult> memberList(const QString& previousId, int32_t count, int32_t type, const QString& userId);

    void onTaskStarted(const LVSTaskPtr& task);
    void onTaskCompleted(const LVSTaskPtr& task, const LVSTaskResponsePtr& response);
    void onTaskRemoved(const LVSTaskPtr& task);
    void runHandler(const LVSTaskPtr& task, const LVSTaskResponsePtr& response);
    void onListMakeup(const LVSTaskResponsePtr& response);
    void storeLoadedMakeup(const QString& mid, const QByteArray& bytes);
    // Ends the shared-download bookkeeping of a task that completed (the
    // other requesters of its address are told first) or was removed.
    void endImageTask(const LVSTaskPtr& task, bool completed, const LVSTaskResponsePtr& response);
    void handToSchedule(const QString& url);

    Services services_;
    LVSAuthorDetailPtr loginUser_;
    QString loginUserId_;
    int messageBadgeNumber_ = 0;

    int32_t mListMakeupTaskId = 0;
    QMap<QString, std::vector<LVSTaskPtr>> mImageTasksDict;    // address -> requesters, the running one first
    QHash<int32_t, QString> mImageTasksInvertDict;             // task id -> address
    QSet<int32_t> mImageRunningTask;                           // ids handed to the schedule
    QMap<QString, int32_t> mLoadingMakeup;                     // mid -> download task id
    std::deque<std::pair<QString, QByteArray>> mLoadedMakeup;  // mid -> style text, oldest first
    qint64 loadedMakeupBytes_ = 0;
};

// Posts the manager's task signals by name on a notification center (which
// must outlive it), object the manager, user info {"task", "tr"}.
class LVSManagerNotice : public QObject {
    Q_OBJECT
public:
    LVSManagerNotice(LVSManager* manager, NotificationCenter* center, QObject* parent = nullptr);
};

// Makes the manager of a context over its schedule and caches (installed by
// installServerServices); storedAuthor: "social_author" of the user defaults.
LVSManager* installCommunityManager(AppContext& context, const QVariant& storedAuthor);

}  // namespace lv::server
