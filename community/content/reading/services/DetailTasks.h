#pragma once
// The server tasks a course or topic detail screen holds by id: the page
// load, the favourite request, and per section the like and comment-page
// requests, per comment the deletions. An id is forgotten before its task is
// given up, so the removal notice that arrives inside `removeTask` finds
// nothing to act on (the page load excepted: its removal ends the waiting).
#include "CommunityCommon.h"

#include <QHash>
#include <QMap>

namespace lv::community {

class DetailTasks {
public:
    explicit DetailTasks(server::LVSManager* manager) : manager_(manager) {}

    int32_t detail = -1;                  // the page load, -1 when none
    int32_t favorite = -1;                // the favourite request, -1 when none
    QMap<int32_t, int32_t> liked;         // section id -> like request
    QMap<int32_t, int32_t> moreComments;  // section id (-1: the course's own comments) -> comment page
    QHash<QString, int32_t> deletes;      // comment id -> deletion

    // Gives up the page load (its removal notice passes through while the id
    // is still held), the favourite request and every section task.
    void removeAll();
    // Gives up the like, comment-page and deletion requests (pull-down, a new
    // member, unloading).
    void removeSectionTasks();
    // Turns the section's like over at once (the count never below 0, at
    // least 1 when liked), gives up the section's older like request and
    // sends the new state; the request is held under the section's id.
    void toggleLike(const server::LVSCourseDetailPtr& course, const server::LVSCourseSecionPtr& section);
    // Asks to turn the course's favourite over unless a request runs (the
    // manager answers nothing without a signed-in member).
    void sendFavorite(const server::LVSCourseDetailPtr& course);
    // The completed favourite request (`favorite` already forgotten): the
    // toast for the member, and on success the shown course takes the
    // requested state (true: the favourite icon is to be set again).
    bool favoriteDone(const TaskNotice& notice, const server::LVSCourseDetailPtr& shown, QString* toast) const;
    // A like request ended (completed or removed): its entry goes.
    void forgetLike(int32_t tid);
    // The removal notice of a like, comment-page or deletion request: its
    // entry goes. True when the notice was one of these kinds.
    bool forgetRemoved(const TaskNotice& notice);

private:
    server::LVSManager* manager_;
};

}  // namespace lv::community
