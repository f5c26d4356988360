#pragma once
// The signed-in member's messages, page by page: comments on his articles,
// replies to his comments, sections added to his topics.
#include "content/services/ListViewReceiver.h"
#include "lists/MemberListHost.h"

namespace lv::members {

enum MyMessageType : int32_t { kMessageComment = 0, kMessageReply = 1, kMessageJoined = 2 };

class MessagesReceiver : public community::ListViewReceiver {
    Q_OBJECT
public:
    static constexpr int kPageSize = 10;

    MessagesReceiver(server::LVSManager* manager, const QString& author, QObject* viewController,
                     QObject* parent = nullptr);

    void setHost(MemberListHost* host) { host_.set(host); }

    QString emptyText() const { return QStringLiteral("您还没有任何消息哟～"); }
    double emptyRowHeight(double tableHeight) const { return tableHeight; }
    // A row's height from the one-line height of the 12-point font.
    static double rowHeight(double lineHeight) { return lineHeight + 71; }
    // The kind line of a message.
    static QString kindText(const server::LVSMyMessage& message);
    // The kind line's pattern ("%1" for the subject, none for an unknown kind) and its subject.
    static QString kindPattern(int32_t type);
    static QString kindSubject(const server::LVSMyMessage& message);

    server::LVSMyMessagePtr messageAt(int row) const;
    // Opens the thread of a known kind; nothing for others.
    void didSelectRow(int row);
    // The avatar of a row: its author's user page.
    void homeClicked(int row);

protected:
    int32_t onLoad() override;
    int32_t onLoadMore() override;

private:
    community::WeakInterface<MemberListHost> host_;
};

}  // namespace lv::members
