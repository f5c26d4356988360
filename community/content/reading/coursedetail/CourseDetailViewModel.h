#pragma once
// One server course (content types 101 and 200): loading with its retry and
// pull-to-refresh, the server tasks the screen holds (by task id, per section
// or per comment), comment pages, and the member's actions: like, comment and
// reply, deletion of own comments, follow, favourite, share and report.
#include "DetailViewModel.h"

namespace lv::community {

class CourseDetailViewModel : public DetailViewModel {
    Q_OBJECT
public:
    CourseDetailViewModel(CommunityEnv env, QString courseId, QObject* parent = nullptr);

    const QString& courseId() const { return courseId_; }
    const server::LVSCourseDetailPtr& course() const { return detail_; }

    // ---- loading ----
    void reloadCourseFromServer() override;
    void retry();
    void refresh(bool clearOld) override;
    // The next page of comments of course section `index`, or of the course (-1).
    void moreComments(int sectionIndex);

    // ---- actions ----
    void writeComment();
    // The composer for a row (section comment, latest comment, bar or sofa).
    void commentReply(int tableSection, int row);
    void addComment(int32_t sectionId, const server::LVSCommentPtr& atComment, int mode);
    // A comment the composer posted; returns the table rows to insert and reload.
    void appComment(int32_t sectionId, const server::LVSCommentPtr& comment);
    void deleteComment(int tableSection, int row);
    void follow();
    void doFollowing();
    void reportAt(int tableSection, int row);
    void selectRow(int tableSection, int row);
    void userPage(int tableSection, int row);

    // Inspection (tests).
    int32_t followTask() const { return followTask_; }
    QHash<QString, int32_t> deleteTasks() const { return tasks_.deletes; }

signals:
    void deleteRows(int section, QList<int> rows);
    void scrollToRow(int section, int row);
    void retryViewChanged(bool shown);
    void openCourse(lv::server::LVSCoursePtr course);

protected:
    void onTask(const TaskNotice& n) override;
    int barRow(const server::LVSCourseSecion& s) const override;

private:
    void onCourseReply(const server::LVSTaskResponsePtr& response);
    void onDeleted(const server::LVSDeleteCommentRequest& req);
    void resetLastComments(const std::vector<server::LVSCommentPtr>& page);
    void setRetryShown(bool shown);

    int32_t followTask_ = 0;
    bool retryShown_ = false;
};

}  // namespace lv::community
