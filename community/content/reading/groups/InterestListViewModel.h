#pragma once
// The articles of one interest group, ten at a time, in one of three sorts,
// with pull-to-refresh, load-more, the timing event of the show group and the
// compose button for a new topic.
#include "CommunityCommon.h"

#include <QObject>

namespace lv::community {

class InterestListViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kPageSize = 10;
    // "只看精华" 2, "最新回复" 1, "最新话题" 0, in that order.
    static QString sortText(int sort);

    InterestListViewModel(CommunityEnv env, server::LVSArticleGroupPtr group, QObject* parent = nullptr);
    ~InterestListViewModel() override;

    const server::LVSArticleGroupPtr& group() const { return group_; }
    const std::vector<server::LVSCoursePtr>& items() const { return items_; }
    int sort() const { return sort_; }
    bool useReplyDate() const { return sort_ == 1; }
    bool canLoadMore() const { return canLoadMore_; }
    bool loadMoreSupported() const { return loadMoreSupported_; }
    bool isLoading() const { return task_ >= 1; }
    bool firstLoad() const { return firstLoad_; }

    void reload(bool more);
    void refresh(bool clearOld) { reload(!clearOld); }
    // The popup's choice; the current code or 3 (a tap outside) changes nothing.
    void selectedSortType(int code);
    // The compose button: mode 1, makeup only for group 203.
    void write();
    void completeNewArticle();
    void selectRow(int row);

signals:
    void reloadTable();
    void rowsInserted(int firstRow, int count);
    // A page was asked for (nextPage: a later page).
    void startLoading(bool nextPage);
    void refreshEnded(bool newTime);
    void loadMoreStopped(int reason);
    void waitingChanged(bool on);
    void scrollToTop();
    void toast(const QString& text);
    void sortTextChanged(const QString& text);
    void openComposer(int groupType, bool makeupSupported);
    void openCourse(lv::server::LVSCoursePtr course);

private:
    void onTask(const TaskNotice& n);
    void stopFirstLoad();

    CommunityEnv env_;
    server::LVSArticleGroupPtr group_;
    std::vector<server::LVSCoursePtr> items_;
    int sort_ = 1;
    int32_t task_ = -1;
    bool firstLoad_ = true;
    bool needScroll_ = false;
    bool loadMoreSupported_ = false;
    bool canLoadMore_ = false;
    double lastTime_ = 0;
};

}  // namespace lv::community
