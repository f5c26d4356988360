/*
 * Keeps the feed's rows and answers for their heights and taps, and turns pulls and load-more into
 * server requests. load(), refresh() and getCourseList() start at most one request at a time,
 * whose id is held in heldTask_; onTask() receives the manager's notices, picks out the one with
 * that id and updates courses, banners and totals. Results leave as signals, so the view has to be
 * connected before load() is called. A first page replaces the rows and goes to the cache file,
 * and later pages are appended.
 */
#include "CourseListViewModel.h"

#include "CourseFeedCache.h"

#include "platform/dispatch.h"

#include <QPointer>

namespace lv::community {

using namespace lv::server;

CourseListViewModel::CourseListViewModel(CommunityEnv env, QString cacheFolder, QObject* parent)
    : QObject(parent), env_(std::move(env)), cacheFolder_(std::move(cacheFolder))
{
    observeTasks(env_.manager, this, [this](const TaskNotice& n) { onTask(n); });
}

CourseListViewModel::~CourseListViewModel()
{
    // The id is cleared before removeTask, so a Removed notice sent during that call finds no held
    // task in onTask and emits nothing from a dying object.
    if (heldTask_ >= 1 && env_.manager) {
        const int32_t id = heldTask_;
        heldTask_ = -1;
        env_.manager->removeTask(id);
    }
}

void CourseListViewModel::load()
{
    courses_ = readCourseFeedCache(courseFeedCachePath(cacheFolder_, kCatalog));
    emit reloadTable();
    getCourseList({}, kCatalog);
    if (firstLoad_) emit waitingChanged(true);
}

void CourseListViewModel::refresh(bool clearOld)
{
    toastFlag_ = clearOld;
    // With no course to continue from, a load-more falls back to asking for the first page.
    if (!clearOld && !courses_.empty())
        getCourseList(courses_.back()->cid, kCatalog);
    else
        getCourseList({}, kCatalog);
}

void CourseListViewModel::getCourseList(const QString& previousId, int catalog)
{
    // One request at a time: a call made while another is pending is dropped, not queued.
    if (heldTask_ >= 1 || !env_.manager) return;
    // Paging ends by the count held against the server's total.
    if (!previousId.isNull() && int(courses_.size()) >= totalNumber_) {
        emit refreshEnded(false);
        emit loadMoreStopped(2);
        return;
    }
    const auto r = env_.manager->getCourseListWithPreviousId(previousId, kPageSize, catalog);
    if (!r) return;
    heldTask_ = r->taskId;
    // A null id means the first page, which is why callers pass {}. An id that is empty but not
    // null would count as a later page.
    heldIsNextPage_ = !previousId.isNull();
    if (heldTask_ >= 1) emit startLoading(heldIsNextPage_);
}

void CourseListViewModel::endFirstLoad()
{
    if (firstLoad_) {
        firstLoad_ = false;
        emit waitingChanged(false);
    }
}

void CourseListViewModel::onTask(const TaskNotice& n)
{
    if (n.kind == TaskNotice::Starting || heldTask_ < 1 || n.tid() != heldTask_) return;
    // The task is released before any signal goes out, so a slot may start the next request at
    // once. That request would overwrite heldIsNextPage_, hence the local copy below.
    heldTask_ = -1;
    const bool nextPage = heldIsNextPage_;
    if (n.kind == TaskNotice::Removed) {
        if (nextPage) {
            emit loadMoreStopped(1);
        } else {
            endFirstLoad();
            emit refreshEnded(false);
        }
        return;
    }
    const auto& response = n.response;
    if (responseFailed(response)) {
        emit toast(QStringLiteral("网络很不给力噢，再刷新下试试！"));
        if (nextPage) {
            emit loadMoreStopped(3);
        } else {
            endFirstLoad();
            emit refreshEnded(false);
        }
        return;
    }
    const auto page = models<LVSCourse>(response);
    if (!page.empty()) {
        if (nextPage) {
            // Row 0 is the banner, so table rows run one ahead of the vector: with 10 courses held
            // and 10 arriving, the new rows are 11 to 20.
            const int before = int(courses_.size());
            courses_.insert(courses_.end(), page.begin(), page.end());
            emit rowsInserted(before + 1, int(page.size()));
        } else {
            // The cache gets its own copy of the dictionaries; the write runs off the main thread.
            const QVariantList entries = courseFeedCacheEntries(page);
            const QString path = courseFeedCachePath(cacheFolder_, kCatalog);
            // The write may finish after the model is gone, so the completion checks a guarded
            // pointer. The job itself works on captured copies and does not touch the model.
            QPointer<CourseListViewModel> self(this);
            runInBackground(
                this, [entries, path] { return writeCourseFeedCache(path, entries); },
                [self](bool) {
                    if (self) emit self->cacheWritten();
                });
            // Compares with the previous total, so it must run before totalNumber_ is overwritten.
            // A total going from 42 to 45 announces 3; the first answer, with the old total still
            // 0, announces nothing.
            if (toastFlag_ && totalNumber_ > 0 && totalNumber_ < response->totalNumber)
                emit newItemsToast(response->totalNumber - totalNumber_);
            toastFlag_ = false;
            totalNumber_ = response->totalNumber;
            banners_.clear();
            for (qsizetype i = 0; i < response->externalData.size(); ++i)
                if (auto b = modelAt<LVSBannerItem>(response->externalData, i)) banners_.push_back(b);
            // Set before reloadTable, so that a slot called directly by that signal already finds
            // the flag and the new banners.
            bannerRebuild_ = true;
            courses_ = page;
            emit reloadTable();
            loadMoreSupported_ = int(courses_.size()) < totalNumber_;
        }
        canLoadMore_ = int(courses_.size()) < totalNumber_;
    } else {
        // An empty page leaves the rows, the total and the cache file as they were and just ends
        // paging.
        if (!nextPage) loadMoreSupported_ = false;
        canLoadMore_ = false;
    }
    if (nextPage) {
        emit loadMoreStopped(canLoadMore_ ? 0 : 2);
    } else {
        endFirstLoad();
        emit refreshEnded(true);
        if (!loadMoreSupported_) emit loadMoreStopped(0);
    }
}

bool CourseListViewModel::takeBannerRebuild()
{
    const bool b = bannerRebuild_;
    bannerRebuild_ = false;
    return b;
}

double CourseListViewModel::rowHeight(const LVSCourse* course)
{
    // A null course gets the ordinary height of 105.
    return course && course->displayType == 1 ? 259 : 105;
}

double CourseListViewModel::rowHeightAt(int row) const
{
    // The banner row has a fixed height and a row out of range has none; row 3 is measured from
    // courses_[2].
    if (row == 0) return 127;
    if (row < 1 || row > int(courses_.size())) return 0;
    return rowHeight(courses_[size_t(row - 1)].get());
}

void CourseListViewModel::selectRow(int row)
{
    if (row < 1 || row > int(courses_.size())) return;
    emit openCourse(courses_[size_t(row - 1)]);
}

void CourseListViewModel::bannerSelected(int index)
{
    if (index < 0 || index >= int(banners_.size())) return;
    env_.event(QStringLiteral("school_banner_rmd"), banners_[size_t(index)]->bid);
    emit openBanner(banners_[size_t(index)]);
}

}  // namespace lv::community
