#pragma once
// One member topic (content type 201) as a thread of floors: loading page by
// page (ten floors at a time keyed by the last floor's id) in one of four
// sorts, the no-data and empty states, the timing event, and the member's
// actions: like, favourite, share, report, comment and reply, a new floor,
// comment pages and deletion.
#include "CommunityCommon.h"
#include "DetailTasks.h"
#include "MakeupTryOn.h"

#include <QHash>
#include <QMap>
#include <QObject>

namespace lv::community {

class InterestDetailViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kPageSize = 10;
    // The sort texts, by SectionSortType 0..3.
    static QString sortText(int sortType);

    InterestDetailViewModel(CommunityEnv env, QString courseId, QObject* parent = nullptr);
    ~InterestDetailViewModel() override;

    const server::LVSCourseDetailPtr& topic() const { return topic_; }
    int sortType() const { return sortType_; }
    bool firstLoad() const { return firstLoad_; }
    bool canLoadMore() const { return canLoadMore_; }
    bool canRefresh() const { return !firstLoad_; }
    bool showsNoContent() const { return topic_ && topic_->sections.empty(); }

    void load();
    void reloadCourseFromServer();
    void refresh(bool clearOld);
    void retry();
    // SortTypeDelegate: a value equal to the current one or above 3 changes nothing.
    void selectedSortType(int value);
    void loginChanged();
    void removeAllTasks();
    void removeSectionTasks();

    void like(int floor);
    void favorite();
    void doFavorite();
    void share();
    void writeSection();
    void addSection();
    void commentReply(int tableSection, int row);
    void appComment(int32_t sectionId, const server::LVSCommentPtr& comment);
    void moreComments(int floor);
    void deleteComment(int tableSection, int row);
    void reportAt(int tableSection, int row);
    void selectRow(int tableSection, int row);
    void userPage(int floor);
    QString favoriteIconName() const;
    // The makeup cards of the shown parts and the try-on sheet.
    MakeupTryOn* makeupTryOn() const { return makeup_; }

    int32_t detailTask() const { return tasks_.detail; }
    int32_t favoriteTask() const { return tasks_.favorite; }
    QMap<int32_t, int32_t> likeTasks() const { return tasks_.liked; }
    QMap<int32_t, int32_t> moreCommentTasks() const { return tasks_.moreComments; }

signals:
    void reloadTable();
    void insertRows(int section, QList<int> rows);
    void reloadRows(int section, QList<int> rows);
    void reloadSection(int section);
    void scrollToTop(int section);
    void waitingChanged(bool on);
    void noDataViewChanged(bool shown);
    void refreshEnded(bool newTime);
    void loadMoreStopped(int reason);
    void sortTextChanged(const QString& text);
    void favoriteIconChanged(const QString& image);
    void toast(const QString& text);
    void networkAlert();
    void openComposer(int mode, int32_t sectionId, const QString& cid, lv::server::LVSCommentPtr atComment,
                      bool makeupSupported);
    void openUserPage(lv::server::LVSAuthorPtr author);
    void openShare(lv::server::LVSCourseDetailPtr topic);
    void openReport(const QString& cid, int32_t sectionId, const QString& commentId);
    void likeAnimated(int section, int row, bool liked);

private:
    void onTask(const TaskNotice& n);
    void onDetail(const TaskNotice& n);
    void reloadCourse(const server::LVSCourseDetailPtr& topic);
    void resetSectionComments(const std::vector<server::LVSCommentPtr>& page, int index);
    void stopFirstLoad();
    int floorOfSid(int32_t sid) const;
    std::optional<server::LVSResult> request(const QString& previousId);

    CommunityEnv env_;
    DetailTasks tasks_{env_.manager};
    MakeupTryOn* makeup_ = new MakeupTryOn(this);
    QString courseId_;
    server::LVSCourseDetailPtr topic_;
    int sortType_ = 0;
    bool firstLoad_ = true;
    bool canLoadMore_ = false;
    bool needScroll_ = false;
    bool noData_ = false;
    double now_ = 0;
};

}  // namespace lv::community
