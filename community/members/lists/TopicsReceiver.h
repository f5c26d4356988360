#pragma once
// A member's topics, page by page: the topics he posted (type 0), those of
// the members he follows (1) or his favourites (2). The signed-in member's
// own favourites can be removed row by row (the server is told, the row goes
// at once).
#include "content/services/ListViewReceiver.h"
#include "lists/MemberListHost.h"

namespace lv::members {

enum TopicListType : int32_t { kTopicsPosted = 0, kTopicsOfFollowed = 1, kTopicsFavourites = 2 };

class TopicsReceiver : public community::ListViewReceiver {
    Q_OBJECT
public:
    static constexpr int kPageSize = 10;
    static constexpr double kRowHeight = 74;

    TopicsReceiver(server::LVSManager* manager, const QString& author, QObject* viewController, int32_t type,
                   QObject* parent = nullptr);

    int32_t type() const { return type_; }
    void setHost(MemberListHost* host) { host_.set(host); }

    // The one row shown while the list is empty.
    QString emptyText() const;
    // Its height in a table of `tableHeight` points (never negative).
    double emptyRowHeight(double tableHeight) const;
    // Rows of posted topics show their last reply's date.
    bool useReplyDate() const { return type_ == kTopicsPosted; }

    bool canEditRow(int row) const;
    // A delete of a favourite row; false when nothing changed.
    bool commitDelete(int row);
    void didSelectRow(int row);

protected:
    int32_t onLoad() override;
    int32_t onLoadMore() override;
    void onLoadCompleted(const server::LVSTaskResponsePtr& response, const server::LVSTaskRequestPtr& request) override;

private:
    server::LVSCoursePtr courseAt(int row) const;

    int32_t type_;
    community::WeakInterface<MemberListHost> host_;
};

}  // namespace lv::members
