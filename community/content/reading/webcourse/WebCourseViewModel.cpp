/*
 * Holds the state behind a web page that may belong to a course: the course record, its favourite
 * flag and the rules for links. Requests go to the manager, which returns a task id; onTask
 * matches finished notices against the two stored ids and turns the results into signals. An id of
 * 1 or more means a request is running, and onTask sets it to -1 before it handles the outcome.
 * Favourite and share need the record, so until it has arrived they answer with a toast.
 */
#include "WebCourseViewModel.h"

#include "services/ShellPorts.h"

#include <QPointer>

namespace lv::community {

using namespace lv::server;

WebCourseViewModel::WebCourseViewModel(CommunityEnv env, QString courseId, QString requestUrl, int mode, QString title,
                                       QObject* parent)
    : QObject(parent), env_(std::move(env)), courseId_(std::move(courseId)), requestUrl_(std::move(requestUrl)),
      title_(title.isEmpty() ? QStringLiteral("LumviSocialTitle") : std::move(title)),
      hosts_(WebCourseHosts::fromDeployment())
{
    // A mode of 0 or more is taken as given. With -1 the course id decides: an empty one gives
    // NoBar, another gives CourseBar. The member is read here because the parameter has already
    // been moved from.
    mode_ = mode >= 0 ? mode : (courseId_.isEmpty() ? NoBar : CourseBar);
    observeTasks(env_.manager, this, [this](const TaskNotice& n) { onTask(n); });
    if (env_.manager)
        connect(env_.manager, &LVSManager::loginUserIdChanged, this, [this](const QString&) { loginChanged(); });
}

WebCourseViewModel::~WebCourseViewModel()
{
    QObject::disconnect(env_.manager, nullptr, this, nullptr);
    if (!env_.manager) return;
    for (int32_t* id : {&detailTask_, &favoriteTask_}) {
        if (*id > 0) {
            const int32_t t = *id;
            *id = -1;
            env_.manager->removeTask(t);
        }
    }
}

QUrl WebCourseViewModel::startUrl() const
{
    const QUrl u(requestUrl_);
    const QString s = u.scheme().toLower();
    return u.isValid() && (s == QLatin1String("http") || s == QLatin1String("https")) ? u : QUrl();
}

WebCourseLink WebCourseViewModel::decide(const QUrl& url) const
{
    const QString callback = share_ ? share_->callbackUrl().toString() : QString();
    // Without a share layer the callback address is an empty string and take stays an empty
    // function, so the link rules run with no handler to pass an address to.
    std::function<bool(const QUrl&)> take;
    if (share_) take = [this](const QUrl& u) { return share_->handleUrl(u); };
    return webCourseLinkAction(url, startUrl().toString(), callback, hosts_, take);
}

void WebCourseViewModel::load()
{
    if (showsCourseButtons()) {
        detailTask_ = -1;
        course_.reset();
        reloadCourseFromServer();
    }
}

void WebCourseViewModel::reloadCourseFromServer()
{
    if (courseId_.isEmpty() || !env_.manager) return;
    const auto r = env_.manager->getCourseInfo(courseId_);
    // loadingChanged(true) goes out only with a stored task id, because onTask sends the matching
    // false when that id comes back.
    if (r && r->taskId > 0) {
        detailTask_ = r->taskId;
        emit loadingChanged(true);
    }
}

void WebCourseViewModel::retry()
{
    if (!env_.networkAvailable()) {
        emit networkAlert();
        return;
    }
    retryShown_ = false;
    emit retryViewChanged(false);
    reloadCourseFromServer();
}

void WebCourseViewModel::onTask(const TaskNotice& n)
{
    if (n.kind == TaskNotice::Starting) return;
    const int32_t tid = n.tid();
    if (detailTask_ >= 1 && tid == detailTask_) {
        detailTask_ = -1;
        emit loadingChanged(false);
        if (n.kind == TaskNotice::Removed) return;
        const auto d = lastModel<LVSCourseDetail>(n.response);
        if (responseFailed(n.response) || !d) {
            // With a record already held, a failed fetch leads to the alert and back; without one
            // the retry view is shown, from which retry fetches again. An answer that carries no
            // record counts as a failure too.
            if (course_) {
                emit failedAlert();
            } else {
                retryShown_ = true;
                emit retryViewChanged(true);
            }
            return;
        }
        if (retryShown_) {
            retryShown_ = false;
            emit retryViewChanged(false);
        }
        course_ = d;
        emit favoriteIconChanged(favoriteIconName());
        return;
    }
    if (favoriteTask_ >= 1 && tid == favoriteTask_) {
        favoriteTask_ = -1;
        if (n.kind == TaskNotice::Removed) return;
        const auto req = n.request<LVSDoFavoriteRequest>();
        // The direction comes from the request that was sent, so the toast fits it whatever
        // course_ holds by now. A missing request reads as a removal.
        const bool asked = req && req->favorited;
        if (responseFailed(n.response)) {
            emit toast(asked ? QStringLiteral("  收藏失败，请检查网络连接！ ")
                             : QStringLiteral("  取消收藏失败，请检查网络连接！ "));
        } else {
            emit toast(asked ? QStringLiteral("  收藏成功  ") : QStringLiteral("  取消收藏成功  "));
            if (course_ && req && req->course) course_->favorited = req->course->favorited;
            emit favoriteIconChanged(favoriteIconName());
        }
    }
}

QString WebCourseViewModel::favoriteIconName() const
{
    return favoriteIcon(env_.manager && env_.manager->hasLogin(), course_ && course_->favorited);
}

void WebCourseViewModel::favorite()
{
    if (!course_) {
        emit toast(QStringLiteral("骚年，还在获取话题详情哦～～～～"));
        return;
    }
    if (!env_.networkAvailable()) {
        emit networkAlert();
        return;
    }
    if (favoriteTask_ >= 1) return;
    env_.whenSignedIn(this, &WebCourseViewModel::doFavorite);
}

void WebCourseViewModel::doFavorite()
{
    // Checked again because this may run after a sign-in, by which time another favourite request
    // could have started.
    if (favoriteTask_ >= 1 || !course_ || !env_.manager) return;
    const auto r = env_.manager->doFavorite(course_, !course_->favorited);
    if (r) favoriteTask_ = r->taskId;
}

void WebCourseViewModel::share()
{
    if (!course_) {
        emit toast(QStringLiteral("骚年，还在获取话题详情哦～～～～"));
        return;
    }
    emit openShare(course_);
}

void WebCourseViewModel::loginChanged()
{
    if (!course_) return;
    // A favourite request still running when the login changes is dropped. Its id is cleared
    // first, so a removal notice for it matches nothing in onTask.
    if (favoriteTask_ > 0 && env_.manager) {
        const int32_t id = favoriteTask_;
        favoriteTask_ = -1;
        env_.manager->removeTask(id);
    }
    emit favoriteIconChanged(favoriteIconName());
}

void WebCourseViewModel::lookupMore()
{
    env_.event(QStringLiteral("makeup_gotorosmel"));
    emit openMakeupGroup();
}

void WebCourseViewModel::shareAnswered(int shareType, int statusCode)
{
    // Status 0 is the success case, and of the successful shares those of type 1 and type 3 are
    // counted.
    if (statusCode != 0) return;
    if (shareType == 1) env_.event(QStringLiteral("selfcapture_sharetosina"));
    if (shareType == 3) env_.event(QStringLiteral("selfcapture_sharetoqzone"));
}

void WebCourseViewModel::shareSucceeded()
{
    if (!share_) return;
    // The success is counted before the callback is looked at, so a command with no callback
    // address, or one of another scheme, still counts.
    env_.event(QStringLiteral("activity_success"), share_->action());
    const QUrl cb = share_->callbackUrl();
    const QString scheme = cb.scheme().toLower();
    // A callback of any other scheme never loads.
    if (cb.isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) return;
    // The signed request carries the device's identity: only the product's own hosts get it.
    emit loadCallback(cb, hosts_.isOwnHost(cb.host()));
}

}  // namespace lv::community
