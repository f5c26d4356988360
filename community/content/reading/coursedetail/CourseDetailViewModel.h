#pragma once
// One server course (content types 101 and 200): loading with its retry and
// pull-to-refresh, the server tasks the screen holds (by task id, per section
// or per comment), comment pages, and the member's actions: like, comment and
// reply, deletion of own comments, follow, favourite, share and report.
#include "CommunityCommon.h"
#include "DetailTasks.h"
#include "MakeupTryOn.h"

#include <QHash>
#include <QMap>
#include <QObject>

namespace lv::community {

class CourseDetailViewModel : public QObject {
    Q_OBJECT
public:
    CourseDetailViewModel(CommunityEnv env, QString courseId, QObject* parent = nullptr);
    ~CourseDetailViewModel() override;

    const QString& courseId() const { return courseId_; }
    const server::LVSCourseDetailPtr& course() const { return course_; }
    bool firstLoad() const { return firstLoad_; }

    // ---- loading ----
    void load();  // the view loaded
    void reloadCourseFromServer();
    void retry();
    void refresh(bool clearOld);
    bool canRefresh() const { return !firstLoad_; }
    // The next page of comments of course section `index`, or of the course (-1).
    void moreComments(int sectionIndex);
    // The signed-in member changed: tasks given up, the course drawn again.
    void loginChanged();
    void removeAllTasks();
    void removeSectionTasks();

    // ---- actions ----
    void like(int sectionIndex);
    void writeComment();
    // The composer for a row (section comment, latest comment, bar or sofa).
    void commentReply(int tableSection, int row);
    void addComment(int32_t sectionId, const server::LVSCommentPtr& atComment, int mode);
    // A comment the composer posted; returns the table rows to insert and reload.
    void appComment(int32_t sectionId, const server::LVSCommentPtr& comment);
    void deleteComment(int tableSection, int row);
    void follow();
    void doFollowing();
    void favorite();
    void doFavorite();
    void share();
    void reportAt(int tableSection, int row);
    void selectRow(int tableSection, int row);
    void userPage(int tableSection, int row);

    QString favoriteIconName() const;
    // The makeup cards of the shown parts and the try-on sheet.
    MakeupTryOn* makeupTryOn() const { return makeup_; }
    // Inspection (tests).
    int32_t detailTask() const { return tasks_.detail; }
    int32_t favoriteTask() const { return tasks_.favorite; }
    int32_t followTask() const { return followTask_; }
    QMap<int32_t, int32_t> moreCommentTasks() const { return tasks_.moreComments; }
    QMap<int32_t, int32_t> likeTasks() const { return tasks_.liked; }
    QHash<QString, int32_t> deleteTasks() const { return tasks_.deletes; }

signals:
    void reloadTable();
    void insertRows(int section, QList<int> rows);
    void deleteRows(int section, QList<int> rows);
    void reloadRows(int section, QList<int> rows);
    void scrollToRow(int section, int row);
    void waitingChanged(bool on);
    void retryViewChanged(bool shown);
    void refreshEnded(bool newTime);
    void favoriteIconChanged(const QString& image);
    void toast(const QString& text);
    void networkAlert();
    // The composer: mode 0 a comment, 2 a new section.
    void openComposer(int mode, int32_t sectionId, const QString& cid, lv::server::LVSCommentPtr atComment,
                      bool makeupSupported);
    void openUserPage(lv::server::LVSAuthorPtr author);
    void openCourse(lv::server::LVSCoursePtr course);
    void openShare(lv::server::LVSCourseDetailPtr course);
    void openReport(const QString& cid, int32_t sectionId, const QString& commentId);
    void likeAnimated(int section, int row, bool liked);

private:
    void onTask(const TaskNotice& n);
    void onCourseReply(const server::LVSTaskResponsePtr& response);
    void reloadCourse(const server::LVSCourseDetailPtr& course);
    void resetSectionComments(const std::vector<server::LVSCommentPtr>& page, int index);
    void resetLastComments(const std::vector<server::LVSCommentPtr>& page);
    void stopFirstLoad();
    int sectionIndexOfSid(int32_t sid) const;

    CommunityEnv env_;
    DetailTasks tasks_{env_.manager};
    MakeupTryOn* makeup_ = new MakeupTryOn(this);
    QString courseId_;
    bool firstLoad_ = true;
    server::LVSCourseDetailPtr course_;
    int32_t followTask_ = 0;
    double now_ = 0;
    bool retryShown_ = false;
};

}  // namespace lv::community
