/*
 * Turns calls from the application into scheduled server tasks and applies their outcomes to
 * shared state before announcing them. Most calls build a request and pass it to queue(); the
 * schedule's signals come back through onTaskStarted, onTaskCompleted and onTaskRemoved, which
 * update the state and re-emit them. Image downloads are shared per address: one task runs while
 * the others wait in mImageTasksDict and end with it. Makeup templates named by a list reply are
 * fetched and kept in a bounded in-memory store. LVSManagerNotice republishes the manager's
 * signals through a NotificationCenter.
 */
#include "server/lvs_manager.h"

#include "server/lv_image_cache.h"
#include "server/zn_file_download.h"

#include "common/AppContext.h"
#include "common/DataSourceController.h"
#include "platform/notification_center.h"
#include "platform/paths.h"

#include <QUrl>

#include <algorithm>
#include <mutex>

namespace lv::server {

namespace {

// Addresses from the server are fetched only over the web, never from a
// local file or another scheme.
bool isWebAddress(const QString& url)
{
    const QUrl u(url);
    const QString scheme = u.scheme().toLower();
    return u.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !u.host().isEmpty();
}

}  // namespace

LVSManager::LVSManager(Services services, QObject* parent) : QObject(parent), services_(std::move(services))
{
    // Both pointers are used without a further check in the rest of the class, while workflow and
    // endpoints may be null and are tested before use.
    Q_ASSERT(services_.schedule && services_.diskImageCache);
    LVSTaskSchedule* s = services_.schedule;
    connect(s, &LVSTaskSchedule::taskStarted, this, &LVSManager::onTaskStarted);
    connect(s, &LVSTaskSchedule::taskCompleted, this, &LVSManager::onTaskCompleted);
    connect(s, &LVSTaskSchedule::taskRemoved, this, &LVSManager::onTaskRemoved);

    // The stored user is restored by writing the fields directly: nobody can be connected to this
    // object's signals yet, so there is no change to announce. Without an aid, loginUserId_ stays
    // null.
    if (services_.storedAuthor.typeId() == QMetaType::QVariantMap) {
        loginUser_ = LVSAuthorDetail::authorWithDictionary(services_.storedAuthor.toMap());
        if (!loginUser_->aid.isNull()) {
            loginUserId_ = loginUser_->aid;
            messageBadgeNumber_ = loginUser_->newMessages;
        }
    }
}

LVSManager::~LVSManager() = default;

// ---- sign-in ----

void LVSManager::setLoginUser(const LVSAuthorDetailPtr& user)
{
    // The object is replaced even when the id is unchanged, so fresh profile data is taken over,
    // while loginUserIdChanged is emitted just for a different id.
    loginUser_ = user;
    if (user && !user->aid.isNull()) {
        if (!loginUserId_.isEmpty() && loginUserId_ == user->aid) return;
        loginUserId_ = user->aid;
        emit loginUserIdChanged(loginUserId_);
        return;
    }
    // The user is gone or has no id. The badge is cleared first, so a slot on loginUserIdChanged
    // already reads 0.
    setMessageBadgeNumber(0);
    if (!loginUserId_.isNull()) {
        loginUserId_ = QString();
        emit loginUserIdChanged(loginUserId_);
    }
}

void LVSManager::setMessageBadgeNumber(int n)
{
    if (n == messageBadgeNumber_) return;
    messageBadgeNumber_ = n;
    emit messageBadgeNumberChanged(n);
}

// Common way into the schedule for server requests. Requests derived from LVSBrisoltRequest get
// the configured endpoints first, because the address is worked out from them when the task runs;
// other kinds, such as image downloads, pass unchanged. The returned id is what removeTask()
// expects.
LVSResult LVSManager::queue(const LVSTaskRequestPtr& request)
{
    if (services_.endpoints)
        if (auto brisolt = std::dynamic_pointer_cast<LVSBrisoltRequest>(request))
            brisolt->setEndpoints(services_.endpoints);
    auto task = std::make_shared<LVSTask>(request);
    LVSResult r;
    r.taskId = task->tid();
    services_.schedule->addTask(task);
    return r;
}

// ---- content ----

std::optional<LVSResult> LVSManager::getCourseListWithPreviousId(const QString& previousId, int32_t count,
                                                                 int32_t catalog)
{
    auto r = make<LVSListCourseRequest>();
    r->previousId = previousId;
    r->requiredCount = count;
    r->catalog = catalog;
    return queue(r);
}

std::optional<LVSResult> LVSManager::getCourseInfo(const QString& cid)
{
    auto r = make<LVSCourseDetailRequest>();
    r->cid = cid;
    return queue(r);
}

std::optional<LVSResult> LVSManager::getCourseInfo(const QString& cid, int32_t flag, const QString& previousId,
                                                   int32_t pageSize)
{
    auto r = make<LVSCourseDetailRequest>();
    r->cid = cid;
    r->sortType = flag;
    r->previousSectionId = previousId;
    r->requeiredCount = pageSize;
    return queue(r);
}

std::optional<LVSResult> LVSManager::getSectionInfo(const QString& cid, int32_t sectionId)
{
    // Here and in the methods below, nullopt means that nothing was queued, so no task signal will
    // follow for the call.
    if (cid.isEmpty()) return std::nullopt;
    auto r = make<LVSSectionInfoRequest>();
    r->cid = cid;
    r->sectionId = sectionId;
    return queue(r);
}

std::optional<LVSResult> LVSManager::getComments(const QString& cid, int32_t sectionId,
                                                 const QString& previousCommentId, int32_t count)
{
    if (cid.isEmpty()) return std::nullopt;
    auto r = make<LVSListCommentsRequest>();
    r->cId = cid;
    r->sectionId = sectionId;
    r->previousId = previousCommentId;
    r->requiredCount = count;
    return queue(r);
}

std::optional<LVSResult> LVSManager::addComment(const QString& cid, int32_t sectionId, const QString& comment,
                                                const QString& atCommentId)
{
    if (!signedIn()) return std::nullopt;
    auto r = make<LVSAddCommentRequest>();
    r->cid = cid;
    r->sid = sectionId;
    r->content = comment;
    r->atCommentId = atCommentId;
    return queue(r);
}

std::optional<LVSResult> LVSManager::delComment(const QString& cid, int32_t sectionId, const QString& commentId)
{
    if (!signedIn()) return std::nullopt;
    auto r = make<LVSDeleteCommentRequest>();
    r->cId = cid;
    r->sId = sectionId;
    r->commentId = commentId;
    return queue(r);
}

// Unlike doFavorite(), this does not require a signed-in user, and runHandler() has no step that
// writes the result back to the course or section.
std::optional<LVSResult> LVSManager::doLike(const LVSCoursePtr& course, const LVSCourseSecionPtr& section, bool liked)
{
    auto r = make<LVSDoLikeRequest>();
    r->course = course;
    r->section = section;
    r->liked = liked;
    return queue(r);
}

std::optional<LVSResult> LVSManager::doFavorite(const LVSCoursePtr& course, bool favorited)
{
    if (!signedIn()) return std::nullopt;
    auto r = make<LVSDoFavoriteRequest>();
    r->course = course;
    r->favorited = favorited;
    return queue(r);
}

std::optional<LVSResult> LVSManager::doReport(const QString& cid, int32_t sectionId, const QString& commentId)
{
    auto r = make<LVSDoReportRequest>();
    r->cid = cid;
    r->sectionId = sectionId;
    r->commentId = commentId;
    return queue(r);
}

std::optional<LVSResult> LVSManager::bannerOfInterestGroup()
{
    auto r = make<LVSListBannerRequest>();
    r->source = 0;
    return queue(r);
}

std::optional<LVSResult> LVSManager::articlesWithGroupType(int32_t groupType, int32_t sort, const QString& previousId,
                                                           int32_t count)
{
    auto r = make<LVSListArticleRequest>();
    r->groupType = groupType;
    r->sort = sort;
    r->previousId = previousId;
    r->setRequiredCount(count);
    return queue(r);
}

std::optional<LVSResult> LVSManager::voteMakeup(const QString& mid, int32_t score)
{
    if (mid.isEmpty()) return std::nullopt;
    auto r = make<LVSVoteMakeupRequest>();
    r->mid = mid;
    r->score = score;
    return queue(r);
}

std::optional<LVSResult> LVSManager::listMakeup()
{
    // An id of 1 or more blocks a second list request. The stored id is also how runHandler()
    // recognises the reply, since it compares task ids before it looks at request types.
    if (mListMakeupTaskId >= 1) return std::nullopt;
    const LVSResult r = queue(make<LVSListMakeupRequest>());
    mListMakeupTaskId = r.taskId;
    return r;
}

// ---- members ----

std::optional<LVSResult> LVSManager::accountSync(const LVS3rdPartyAccountInfoPtr& info)
{
    auto r = make<LVSAccountSyncReqest>();
    r->accountInfo = info;
    return queue(r);
}

std::optional<LVSResult> LVSManager::updateUserProfile(const LVSAuthorDetailPtr& author)
{
    if (!signedIn()) return std::nullopt;
    auto r = make<LVSUpdateUserProfileRequest>();
    r->author = author;
    return queue(r);
}

std::optional<LVSResult> LVSManager::updateUserIcon(const QByteArray& jpeg)
{
    if (!signedIn()) return std::nullopt;
    auto r = make<LVSUpdateUserIconRequest>();
    r->imageData = jpeg;
    return queue(r);
}

std::optional<LVSResult> LVSManager::userProfileWithUserId(const QString& userId)
{
    if (userId.isEmpty()) return std::nullopt;
    auto r = make<LVSUserProfileReqeust>();
    r->targetUserId = userId;
    return queue(r);
}

// Uses the signed-in user's id as the target, which is the case where runHandler() takes the
// message badge from the reply.
std::optional<LVSResult> LVSManager::userProfile()
{
    if (!signedIn()) return std::nullopt;
    return userProfileWithUserId(loginUserId_);
}

std::optional<LVSResult> LVSManager::doFollowing(const LVSAuthorPtr& author, bool following)
{
    if (!signedIn()) return std::nullopt;
    auto r = make<LVSDoFollowingRequest>();
    r->author = author;
    r->following = following;
    return queue(r);
}

// Shared body of the lists that belong to one member. Request must offer previousId, type,
// targetUserId and setRequiredCount(). Signing in is not required as long as a user id is given.
template <class Request>
std::optional<LVSResult> LVSManager::memberList(const QString& previousId, int32_t count, int32_t type,
                                                const QString& userId)
{
    if (userId.isEmpty()) return std::nullopt;
    auto r = make<Request>();
    r->previousId = previousId;
    r->setRequiredCount(count);
    r->type = type;
    r->targetUserId = userId;
    return queue(r);
}

std::optional<LVSResult> LVSManager::myFollowing(const QString& previousId, int32_t count, int32_t type,
                                                 const QString& userId)
{
    return memberList<LVSMyFollowingRequest>(previousId, count, type, userId);
}

// Short form for the signed-in user's own list, with type 0. The longer overload can name another
// member and works when signed out.
std::optional<LVSResult> LVSManager::myFollowing(const QString& previousId, int32_t count)
{
    if (!signedIn()) return std::nullopt;
    return myFollowing(previousId, count, 0, loginUserId_);
}

std::optional<LVSResult> LVSManager::myTopics(const QString& previousId, int32_t count, int32_t type,
                                              const QString& userId)
{
    return memberList<LVSMyTopicsRequest>(previousId, count, type, userId);
}

std::optional<LVSResult> LVSManager::myTopics(const QString& previousId, int32_t count)
{
    if (!signedIn()) return std::nullopt;
    return myTopics(previousId, count, 0, loginUserId_);
}

std::optional<LVSResult> LVSManager::myMessages(const QString& previousId, int32_t count)
{
    if (!signedIn()) return std::nullopt;
    auto r = make<LVSMyMessagesRequest>();
    r->previousId = previousId;
    r->setRequiredCount(count);
    return queue(r);
}

// ---- posts ----

std::optional<LVSResult> LVSManager::addArticle(const QString& title, const QString& content, int32_t groupType,
                                                const QString& cid, int32_t numberOfImages, bool isFirst)
{
    auto r = make<LVSAddArticleRequest>();
    r->title = title;
    r->content = content;
    r->groupType = groupType;
    r->cid = cid;
    r->numberOfImages = numberOfImages;
    r->isFirst = isFirst;
    return queue(r);
}

std::optional<LVSResult> LVSManager::delArticle(const QString& cid)
{
    if (!signedIn() || cid.isEmpty()) return std::nullopt;
    auto r = make<LVSDelArticleRequest>();
    r->cid = cid;
    return queue(r);
}

std::optional<LVSResult> LVSManager::uploadArticleImage(const QString& uploadId, int32_t type, int32_t serial,
                                                        int32_t numberOfImages, const lv::Image& image, bool makeup)
{
    if (!signedIn() || uploadId.isEmpty()) return std::nullopt;
    auto r = make<LVSUploadImgRequest>();
    r->uploadId = uploadId;
    r->type = type;
    r->serial = serial;
    r->numberOfImages = numberOfImages;
    r->image = image;
    r->purpose = makeup ? LVSUploadImgRequest::kMakeupPhoto : LVSUploadImgRequest::kPhoto;
    // Photos get their own time limit; the template upload below keeps the one its request starts
    // with.
    r->setTimeout(LVSUploadImgRequest::kPhotoTimeout);
    return queue(r);
}

std::optional<LVSResult> LVSManager::uploadArticleMakeupTemplate(const QString& uploadId, int32_t type, int32_t serial,
                                                                 int32_t numberOfImages, const QByteArray& data)
{
    if (!signedIn() || uploadId.isEmpty()) return std::nullopt;
    auto r = make<LVSUploadImgRequest>();
    r->uploadId = uploadId;
    r->type = type;
    r->serial = serial;
    r->numberOfImages = numberOfImages;
    // Same request class as a photo upload, but with ready-made bytes in imageData instead of an
    // image, and a purpose that marks them as template text.
    r->imageData = data;
    r->purpose = LVSUploadImgRequest::kTemplateText;
    return queue(r);
}

std::optional<LVSResult> LVSManager::uploadImageComplete(const QString& uploadId, int32_t type)
{
    // Only types 0, 1 and 2 are accepted; anything else is refused before a request is built.
    if (!signedIn() || uploadId.isEmpty() || type < 0 || type > 2) return std::nullopt;
    auto r = make<LVSUploadCallbackRequest>();
    r->uploadId = uploadId;
    r->type = type;
    return queue(r);
}

// ---- traces ----

void LVSManager::traceLog(const QString& type, const QVariantMap& userInfo)
{
    if (type.isEmpty()) return;
    QVariantMap params{{QStringLiteral("type"), type}};
    // Entries are inserted after "type", so a "type" key in userInfo replaces the argument.
    for (auto it = userInfo.cbegin(); it != userInfo.cend(); ++it) params.insert(it.key(), it.value());
    auto r = make<LVSTraceLog>();
    r->params = params;
    // The result is dropped, so the caller gets no id with which to remove a trace. Its completion
    // is still announced like that of other tasks.
    queue(r);
}

void LVSManager::traceLogCourseShared(const LVSCoursePtr& course, const QString& target)
{
    if (!course || course->cid.isEmpty() || target.isEmpty()) return;
    traceLog(QStringLiteral("share"),
             {{QStringLiteral("para1"), course->cid},
              {QStringLiteral("para2"), loginUserId_.isNull() ? QString("") : loginUserId_},
              {QStringLiteral("para3"), target},
              {QStringLiteral("para4"), course->title.isNull() ? QString("") : course->title}});
}

void LVSManager::traceLogMakeupTrial(const QString& mid)
{
    if (mid.isEmpty()) return;
    traceLog(QStringLiteral("school_trymakeup"), {{QStringLiteral("para1"), mid}});
}

// ---- shared image downloads ----

std::optional<LVSResult> LVSManager::getImageSource(const QString& address, bool isForce, int32_t width)
{
    // The result has four forms: nullopt for an unusable address, a task id when the bytes will
    // come later through taskCompleted, items when the disk cache has them, and neither when they
    // are not cached and isForce is false.
    if (address.isEmpty() || !isWebAddress(address)) return std::nullopt;
    LVSResult result;
    // The width becomes part of the address and therefore of the key for waiting and caching.
    // Width 200 on ".../a.jpg" gives ".../a.jpg@200w", which shares nothing with the plain address
    // or with "@100w". Larger widths are capped at kMaxImageWidth.
    const QString url = width > 0 ? address + QStringLiteral("@%1w").arg(std::min(width, kMaxImageWidth)) : address;
    auto waiting = mImageTasksDict.find(url);
    // Checked before the cache and regardless of isForce: while a download runs, even a caller who
    // would not start one is attached to it. The new task goes into the two dictionaries but not
    // to the schedule or mImageRunningTask, which is what marks it as waiting.
    if (waiting != mImageTasksDict.end() && !waiting->empty()) {
        // Ends when the download already running for the address ends.
        auto task = std::make_shared<LVSTask>(std::make_shared<LVDownloadImageRequest>(url));
        waiting->push_back(task);
        mImageTasksInvertDict.insert(task->tid(), url);
        result.taskId = task->tid();
        return result;
    }
    if (std::optional<QByteArray> bytes = services_.diskImageCache->getImageData(url)) {
        result.items = QVariantList{*bytes};
        return result;
    }
    if (!isForce) return result;
    auto task = std::make_shared<LVSTask>(std::make_shared<LVDownloadImageRequest>(url));
    result.taskId = task->tid();
    // The bookkeeping is complete before addTask(), so whenever the schedule reports on this task,
    // endImageTask() can find its address.
    mImageTasksDict[url] = {task};
    mImageTasksInvertDict.insert(task->tid(), url);
    mImageRunningTask.insert(task->tid());
    services_.schedule->addTask(task);
    return result;
}

// Makes the first waiting task the one that downloads. To be called once the previous runner has
// left the list; an address nobody waits for any more is ignored.
void LVSManager::handToSchedule(const QString& url)
{
    auto it = mImageTasksDict.find(url);
    if (it == mImageTasksDict.end() || it->empty()) return;
    const LVSTaskPtr next = it->front();
    mImageRunningTask.insert(next->tid());
    services_.schedule->addTask(next);
}

// Takes an image task out of the bookkeeping when the schedule reports its end. Tasks without an
// entry in mImageTasksInvertDict return at once, so callers need not check the kind. On completion
// the waiting tasks are announced here, and the caller announces the task itself.
void LVSManager::endImageTask(const LVSTaskPtr& task, bool completed, const LVSTaskResponsePtr& response)
{
    const auto mapped = mImageTasksInvertDict.find(task->tid());
    if (mapped == mImageTasksInvertDict.end()) return;
    const QString url = *mapped;
    mImageTasksInvertDict.erase(mapped);
    const bool wasRunning = mImageRunningTask.remove(task->tid());
    auto list = mImageTasksDict.find(url);
    if (list == mImageTasksDict.end()) return;
    if (completed) {
        // Everybody else waiting for this address gets the same outcome, before the one that ran.
        std::vector<LVSTaskPtr> others;
        for (const LVSTaskPtr& t : *list)
            if (t != task) others.push_back(t);
        // The list goes before any signal is emitted. A slot that asks for the same address again
        // then meets the cache or starts a new download, instead of joining one that has ended.
        // The copy in others also keeps the loop valid if slots change the dictionary.
        mImageTasksDict.erase(list);
        for (const LVSTaskPtr& t : others) {
            mImageTasksInvertDict.remove(t->tid());
            mImageRunningTask.remove(t->tid());
        }
        for (const LVSTaskPtr& t : others) emit taskCompleted(t, response);
        return;
    }
    // Removed by the schedule itself (not through removeTasks): the next
    // requester downloads the address for those still waiting.
    list->erase(std::remove(list->begin(), list->end(), task), list->end());
    if (list->empty())
        mImageTasksDict.erase(list);
    else if (wasRunning)
        handToSchedule(url);
}

void LVSManager::removeTask(int32_t taskId)
{
    removeTasks({taskId});
}

// Splits the ids into those the schedule holds and image tasks that merely wait. With A running
// and B and C waiting for one address, removing A and B announces B here, has the schedule remove
// A, and then hands C to the schedule so that its download still happens.
void LVSManager::removeTasks(const QList<int32_t>& taskIds)
{
    QSet<QString> removedUrls;
    std::deque<int32_t> pending(taskIds.begin(), taskIds.end());
    QList<int32_t> scheduled;  // the ids the schedule may hold
    while (!pending.empty()) {
        const int32_t id = pending.front();
        const auto mapped = mImageTasksInvertDict.find(id);
        if (mapped == mImageTasksInvertDict.end()) {
            // Not an image task known here; the schedule is left to deal with the id.
            scheduled.append(id);
            pending.pop_front();
            continue;
        }
        const QString url = *mapped;
        auto list = mImageTasksDict.find(url);
        std::vector<LVSTaskPtr> leaving;
        if (list != mImageTasksDict.end()) {
            // Gathers each requested task of this address in one go. Taking them singly could pass
            // the download to a task that is itself about to be removed.
            for (const LVSTaskPtr& t : *list)
                if (std::find(pending.begin(), pending.end(), t->tid()) != pending.end()) leaving.push_back(t);
        }
        if (leaving.empty()) {
            // Mapped to an address without a list: forget it.
            mImageTasksInvertDict.remove(id);
            mImageRunningTask.remove(id);
            pending.pop_front();
            continue;
        }
        for (const LVSTaskPtr& t : leaving) {
            list->erase(std::remove(list->begin(), list->end(), t), list->end());
            mImageTasksInvertDict.remove(t->tid());
            // Clears every copy of the id from the queue, so an image id given twice is handled
            // once.
            pending.erase(std::remove(pending.begin(), pending.end(), t->tid()), pending.end());
        }
        if (list->empty()) mImageTasksDict.erase(list);
        for (const LVSTaskPtr& t : leaving) {
            // The mapping is already gone, so when the schedule reports this removal,
            // endImageTask() returns early and does not pass the download on a second time.
            if (mImageRunningTask.remove(t->tid())) {
                // The schedule holds it: its removal is announced once, by the schedule.
                removedUrls.insert(url);
                scheduled.append(t->tid());
            } else {
                emit taskRemoved(t);
            }
        }
    }
    QVariantList ids;
    for (int32_t id : scheduled) ids.append(id);
    // The running downloads are removed before their successors are added, so the schedule is not
    // asked to start a replacement while the old task is still in it.
    services_.schedule->removeTasks(ids);
    for (const QString& url : removedUrls) handToSchedule(url);
}

// ---- the schedule's events ----

void LVSManager::onTaskStarted(const LVSTaskPtr& task)
{
    // An image task that waits for another's download gets no start signal unless it is handed to
    // the schedule itself.
    emit taskStarting(task);
}

void LVSManager::onTaskRemoved(const LVSTaskPtr& task)
{
    if (task->tid() == mListMakeupTaskId)
        mListMakeupTaskId = -1;
    else
        endImageTask(task, false, nullptr);
    // mLoadingMakeup maps a mid to its task id, so the entry is searched by value. Dropping it
    // lets a later list reply request that template again.
    for (auto it = mLoadingMakeup.begin(); it != mLoadingMakeup.end();) {
        if (it.value() == task->tid())
            it = mLoadingMakeup.erase(it);
        else
            ++it;
    }
    emit taskRemoved(task);
}

void LVSManager::onTaskCompleted(const LVSTaskPtr& task, const LVSTaskResponsePtr& response)
{
    // A null response counts as a failure. runHandler() is skipped and the template entry is
    // dropped so it can be requested again, but waiting image tasks still end with the same
    // response.
    if (!response || response->error) {
        for (auto it = mLoadingMakeup.begin(); it != mLoadingMakeup.end();) {
            if (it.value() == task->tid())
                it = mLoadingMakeup.erase(it);
            else
                ++it;
        }
        endImageTask(task, true, response);
        emit taskCompleted(task, response);
        return;
    }
    // The order matters: runHandler() updates the cache and shared objects first, then waiting
    // image tasks are announced, then this task. Slots on taskCompleted therefore see the new
    // state.
    runHandler(task, response);
    endImageTask(task, true, response);
    emit taskCompleted(task, response);
}

// Applies a successful reply to local state, at most one branch per task. Needs a non-null
// response, which onTaskCompleted() has checked; request types without a branch change nothing
// here.
void LVSManager::runHandler(const LVSTaskPtr& task, const LVSTaskResponsePtr& response)
{
    const LVSTaskRequestPtr& request = task->request();
    const QVariantList result = response->result.value_or(QVariantList{});
    if (task->tid() == mListMakeupTaskId) {
        // Cleared before the list is handled, so listMakeup() can be called again from then on.
        mListMakeupTaskId = -1;
        onListMakeup(response);
        return;
    }
    if (auto download = std::dynamic_pointer_cast<LVDownloadImageRequest>(request)) {
        QStringList mids;
        for (auto it = mLoadingMakeup.begin(); it != mLoadingMakeup.end();) {
            if (it.value() == task->tid()) {
                mids.append(it.key());
                it = mLoadingMakeup.erase(it);
            } else {
                ++it;
            }
        }
        // A download found in mLoadingMakeup is a template and goes to the in-memory store. Any
        // other goes to the disk cache under the request's url, the same key getImageSource()
        // looks up, width suffix included.
        if (!mids.isEmpty()) {
            if (!result.isEmpty()) storeLoadedMakeup(mids.first(), result.first().toByteArray());
        } else if (!result.isEmpty()) {
            services_.diskImageCache->addImageData(result.last().toByteArray(), download->url);
        }
        return;
    }
    if (std::dynamic_pointer_cast<LVSAddCommentRequest>(request)) {
        // The comment is held by shared pointer, so setting its author here also shows in the
        // response that listeners receive. The user may have signed out while the request ran,
        // hence the second check.
        if (!result.isEmpty() && signedIn())
            if (auto comment = result.last().value<LVSCommentPtr>()) comment->author = loginUser_;
        return;
    }
    if (std::dynamic_pointer_cast<LVSUserProfileReqeust>(request)) {
        // The badge follows only the signed-in user's own profile; other members' profiles come
        // through the same request type and must not change it.
        if (!result.isEmpty())
            if (auto detail = result.last().value<LVSAuthorDetailPtr>())
                if (!loginUserId_.isNull() && detail->aid == loginUserId_) setMessageBadgeNumber(detail->newMessages);
        return;
    }
    if (auto fav = std::dynamic_pointer_cast<LVSDoFavoriteRequest>(request)) {
        // The caller's own course object is updated, and not until the server has accepted the
        // change, so a failed request leaves it as it was. Following an author works the same way
        // below.
        if (signedIn() && fav->course && fav->course->favorited != fav->favorited)
            fav->course->favorited = fav->favorited;
        return;
    }
    if (auto follow = std::dynamic_pointer_cast<LVSDoFollowingRequest>(request)) {
        if (signedIn() && follow->author && follow->author->followed != follow->following)
            follow->author->followed = follow->following;
        return;
    }
}

// Passes the list to the workflow, then queues a download for each template not yet loading or
// loaded. An empty list instead stops the running downloads and empties the store.
void LVSManager::onListMakeup(const LVSTaskResponsePtr& response)
{
    const QVariantList items = response->result.value_or(QVariantList{});
    if (services_.workflow) services_.workflow->setRecommendMakeups(items);
    if (items.isEmpty()) {
        QList<int32_t> ids;
        // The ids are copied and the map cleared before removeTasks(), because the removals come
        // back through onTaskRemoved(), which erases from the same map.
        for (int32_t id : std::as_const(mLoadingMakeup)) ids.append(id);
        mLoadingMakeup.clear();
        mLoadedMakeup.clear();
        loadedMakeupBytes_ = 0;
        removeTasks(ids);
        return;
    }
    for (const QVariant& v : items) {
        const RecommendMakeupItemPtr item = v.value<RecommendMakeupItemPtr>();
        if (!item || item->mid.isEmpty()) continue;
        if (mLoadingMakeup.contains(item->mid)) continue;
        // Loaded templates are matched by mid alone, so a changed makeupUrl for a stored mid does
        // not cause a new download.
        if (std::any_of(mLoadedMakeup.begin(), mLoadedMakeup.end(),
                        [&](const auto& e) { return e.first == item->mid; }))
            continue;
        if (!isWebAddress(item->makeupUrl)) continue;
        // Queued directly instead of through getImageSource(), so templates neither look in the
        // disk cache nor join a running image download.
        const LVSResult r = queue(std::make_shared<LVDownloadImageRequest>(item->makeupUrl));
        if (r.taskId > 0) mLoadingMakeup.insert(item->mid, r.taskId);
    }
}

// Keeps mLoadedMakeup ordered from oldest to newest and loadedMakeupBytes_ equal to the sum of its
// sizes. Each change to the list has to adjust the sum as well.
void LVSManager::storeLoadedMakeup(const QString& mid, const QByteArray& bytes)
{
    for (auto it = mLoadedMakeup.begin(); it != mLoadedMakeup.end(); ++it) {
        if (it->first == mid) {
            // An older copy is taken out first, so a mid occurs once and a reloaded template moves
            // to the newest end.
            loadedMakeupBytes_ -= it->second.size();
            mLoadedMakeup.erase(it);
            break;
        }
    }
    // A template larger than the whole budget is not stored. Without this check the loop below
    // would evict everything, the new entry included.
    if (bytes.size() > kMaxLoadedMakeupBytes) return;
    mLoadedMakeup.emplace_back(mid, bytes);
    loadedMakeupBytes_ += bytes.size();
    // Drops the oldest entries until both limits hold. For illustration, with a byte limit of 10
    // and sizes 4, 3 and a new 5, the total of 12 loses the 4 and settles at 8.
    while (int(mLoadedMakeup.size()) > kMaxLoadedMakeups || loadedMakeupBytes_ > kMaxLoadedMakeupBytes) {
        loadedMakeupBytes_ -= mLoadedMakeup.front().second.size();
        mLoadedMakeup.pop_front();
    }
}

// Returns nullopt for a template that has not arrived as well as for one that was evicted. Reading
// does not change the eviction order.
std::optional<QByteArray> LVSManager::makeupTemplate(const QString& mid) const
{
    if (mid.isEmpty()) return std::nullopt;
    for (const auto& e : mLoadedMakeup)
        if (e.first == mid) return e.second;
    return std::nullopt;
}

// ---- notice ----

LVSManagerNotice::LVSManagerNotice(LVSManager* manager, NotificationCenter* center, QObject* parent) : QObject(parent)
{
    // The lambda keeps plain pointers to the manager and the center, so both must outlive the
    // connections. These use this object as context and end when it is destroyed. The response key
    // is left out when there is no response.
    auto report = [manager, center](const char* name, const LVSTaskPtr& task, const LVSTaskResponsePtr& response) {
        QVariantMap info;
        info.insert(QLatin1String(kTaskKey), QVariant::fromValue(task));
        if (response) info.insert(QLatin1String(kTaskResponseKey), QVariant::fromValue(response));
        center->post(QLatin1String(name), manager, info);
    };
    connect(manager, &LVSManager::taskStarting, this,
            [report](const LVSTaskPtr& t) { report(kManagerTaskStartingNotification, t, nullptr); });
    connect(manager, &LVSManager::taskCompleted, this, [report](const LVSTaskPtr& t, const LVSTaskResponsePtr& r) {
        report(kManagerTaskCompletedNotification, t, r);
    });
    connect(manager, &LVSManager::taskRemoved, this,
            [report](const LVSTaskPtr& t) { report(kManagerTaskRemovedNotification, t, nullptr); });
}

// Builds the manager from the context's services and registers it there. Ownership follows Qt
// parents: the context owns the manager and the manager owns its notice, so the caller must not
// delete the returned pointer.
LVSManager* installCommunityManager(AppContext& context, const QVariant& storedAuthor)
{
    LVSManager::Services s;
    s.schedule = context.taskSchedule();
    s.diskImageCache = context.diskImageCache();
    s.workflow = context.workflow();
    s.recentFiles = context.recentFiles();
    s.libraryFolder = Sandbox::libraryDir();
    s.storedAuthor = storedAuthor;
    s.endpoints = context.endpoints();
    auto* manager = new LVSManager(std::move(s), &context);
    // Needs no variable, as the manager is its parent and deletes it. It is created before the
    // manager is registered, so tasks started through the context are already reported.
    new LVSManagerNotice(manager, context.notifications(), manager);
    context.setCommunityManager(manager);
    return manager;
}

}  // namespace lv::server
