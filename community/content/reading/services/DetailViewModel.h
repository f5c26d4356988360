#pragma once
// What the course and topic detail screens share: the shown course or topic,
// the server tasks held for it, the first-load waiting, the favourite and
// share actions, and the comment lists of its sections. A subclass asks the
// server for the page, handles the task notices and knows its table's rows.
#include "CommunityCommon.h"
#include "DetailTasks.h"
#include "MakeupTryOn.h"

#include <QHash>
#include <QMap>
#include <QObject>

namespace lv::community {

class DetailViewModel : public QObject {
    Q_OBJECT
public:
    ~DetailViewModel() override;

    bool firstLoad() const { return firstLoad_; }
    bool canRefresh() const { return !firstLoad_; }

    // The view loaded: the page is asked for anew, the waiting shown on the first load.
    void load();
    virtual void reloadCourseFromServer() = 0;
    // A pull-down (clearOld) or, where the page loads in parts, its next part.
    virtual void refresh(bool clearOld) = 0;
    // The signed-in member changed: tasks given up, the page drawn again.
    void loginChanged();
    void removeAllTasks();
    void removeSectionTasks();

    // Turns the like of section `index` of the page over.
    void like(int index);
    void favorite();
    void doFavorite();
    void share();
    QString favoriteIconName() const;
    // The makeup cards of the shown parts and the try-on sheet.
    MakeupTryOn* makeupTryOn() const { return makeup_; }

    // Inspection (tests).
    int32_t detailTask() const { return tasks_.detail; }
    int32_t favoriteTask() const { return tasks_.favorite; }
    QMap<int32_t, int32_t> moreCommentTasks() const { return tasks_.moreComments; }
    QMap<int32_t, int32_t> likeTasks() const { return tasks_.liked; }

signals:
    void reloadTable();
    void insertRows(int section, QList<int> rows);
    void reloadRows(int section, QList<int> rows);
    void waitingChanged(bool on);
    void refreshEnded(bool newTime);
    void favoriteIconChanged(const QString& image);
    void toast(const QString& text);
    void networkAlert();
    // The composer: mode 0 a comment, 2 a new section.
    void openComposer(int mode, int32_t sectionId, const QString& cid, lv::server::LVSCommentPtr atComment,
                      bool makeupSupported);
    void openUserPage(lv::server::LVSAuthorPtr author);
    void openShare(lv::server::LVSCourseDetailPtr course);
    void openReport(const QString& cid, int32_t sectionId, const QString& commentId);
    void likeAnimated(int section, int row, bool liked);

protected:
    DetailViewModel(CommunityEnv env, QString courseId, QObject* parent);

    // A task the manager started, finished or gave up.
    virtual void onTask(const TaskNotice&) {}

    // False (and the network alert raised) when there is no network.
    bool networkOrAlert();
    // False (and the member told to wait) while the page has not loaded.
    bool loadedOrToast();
    void stopFirstLoad();
    void reloadCourse(const server::LVSCourseDetailPtr& detail);
    int sectionIndexOfSid(int32_t sid) const;
    // The page-open timing event for the first load's reply.
    void sendOpenTiming(const server::LVSTaskResponsePtr& response);
    // The favourite request's notice: true when `n` was it (handled).
    bool takeFavoriteNotice(const TaskNotice& n);

    // Section `index` of the page is table section index + 1; its rows are
    // the content parts, the bar of likes and comments at `barRow`, then the
    // comments and a closing row.
    virtual int barRow(const server::LVSCourseSecion& s) const = 0;

    // The next page of comments of section `index`.
    void moreSectionComments(int index);
    // A page of comments appended to section `index`.
    void appendSectionComments(const std::vector<server::LVSCommentPtr>& page, int index);
    // A posted comment put first in the section of id `sectionId`.
    void prependSectionComment(int32_t sectionId, const server::LVSCommentPtr& comment);
    // Asks to delete the member's `comment` of section `sid` (-1: of the course), once.
    void sendDelete(int32_t sid, const server::LVSCommentPtr& comment);

    CommunityEnv env_;
    DetailTasks tasks_{env_.manager};
    MakeupTryOn* makeup_ = new MakeupTryOn(this);
    QString courseId_;
    server::LVSCourseDetailPtr detail_;
    bool firstLoad_ = true;
    double now_ = 0;
};

}  // namespace lv::community
