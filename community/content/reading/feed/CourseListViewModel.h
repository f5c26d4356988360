#pragma once
// The course feed: a banner row over the server's courses of one catalog,
// ten at a time keyed by the last course id, with pull-to-refresh, load-more,
// a toast when a pull brought new courses, and the first page kept in a
// cache file so that the feed has content before the server answers.
#include "CommunityCommon.h"

#include <QObject>

#include <vector>

namespace lv::community {

class CourseListViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kCatalog = 100;
    static constexpr int kPageSize = 10;

    // cacheFolder: where "catalog100.index" lives (the manager's community folder).
    CourseListViewModel(CommunityEnv env, QString cacheFolder, QObject* parent = nullptr);
    ~CourseListViewModel() override;

    // The view loaded: the cached page, the first request, the waiting animation.
    void load();
    // The refresh view asks for a reload (clearOld) or for more.
    void refresh(bool clearOld);
    void getCourseList(const QString& previousId, int catalog = kCatalog);
    bool canLoadMore() const { return canLoadMore_; }
    bool loadMoreSupported() const { return loadMoreSupported_; }
    bool isLoading() const { return heldTask_ >= 1; }
    bool firstLoad() const { return firstLoad_; }
    int totalNumber() const { return totalNumber_; }

    const std::vector<server::LVSCoursePtr>& courses() const { return courses_; }
    const std::vector<server::LVSBannerItemPtr>& banners() const { return banners_; }
    // The banner cell must be made again (cleared by takeBannerRebuild).
    bool takeBannerRebuild();
    // Row 0 is the banner row, rows 1.. the courses.
    int rowCount() const { return 1 + int(courses_.size()); }
    static double rowHeight(const server::LVSCourse* course);
    double rowHeightAt(int row) const;
    void selectRow(int row);
    void bannerSelected(int index);

signals:
    void reloadTable();
    void rowsInserted(int firstRow, int count);
    // A page was asked for (nextPage: a later page).
    void startLoading(bool nextPage);
    void refreshEnded(bool newTime);
    void loadMoreStopped(int reason);
    void waitingChanged(bool on);
    void toast(const QString& text);
    void newItemsToast(int count);
    void openCourse(lv::server::LVSCoursePtr course);
    void openBanner(lv::server::LVSBannerItemPtr item);
    // The cache file was written (from the background write).
    void cacheWritten();

private:
    void onTask(const TaskNotice& n);
    void endFirstLoad();

    CommunityEnv env_;
    QString cacheFolder_;
    std::vector<server::LVSCoursePtr> courses_;
    std::vector<server::LVSBannerItemPtr> banners_;
    int32_t heldTask_ = -1;
    bool heldIsNextPage_ = false;
    int totalNumber_ = 0;
    bool firstLoad_ = true;
    bool toastFlag_ = false;
    bool bannerRebuild_ = false;
    bool loadMoreSupported_ = false;
    bool canLoadMore_ = false;
};

}  // namespace lv::community
