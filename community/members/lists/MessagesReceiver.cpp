/*
 * Loads the signed-in member's messages in pages and builds the line that tells what each one is
 * about. kindText() joins a pattern chosen by type with a subject chosen by type. Taps on a row or
 * on its avatar are checked here and then passed to the host, if one is set.
 */
#include "lists/MessagesReceiver.h"

namespace lv::members {

using server::LVSMyMessagePtr;

MessagesReceiver::MessagesReceiver(server::LVSManager* manager, const QString& author, QObject* viewController,
                                   QObject* parent)
    : ListViewReceiver(manager, author, viewController, parent)
{
}

LVSMyMessagePtr MessagesReceiver::messageAt(int row) const
{
    return server::modelAt<server::LVSMyMessage>(items(), row);
}

int32_t MessagesReceiver::onLoad()
{
    if (!manager()) return -1;
    const auto r = manager()->myMessages(QString(), 0);
    return r ? r->taskId : -1;
}

int32_t MessagesReceiver::onLoadMore()
{
    if (!manager()) return -1;
    // The last message's id asks for the page after it; with no last message the id is empty, as
    // in onLoad().
    const auto last = messageAt(int(items().size()) - 1);
    const auto r = manager()->myMessages(last ? last->messageId : QString(), 0);
    return r ? r->taskId : -1;
}

QString MessagesReceiver::kindPattern(int32_t type)
{
    switch (type) {
    case kMessageComment:
        return QStringLiteral("评论了你的文章: %1");
    case kMessageReply:
        return QStringLiteral("回复了你的评论: %1");
    case kMessageJoined:
        return QStringLiteral("参与了您得话题: %1");
    default:
        return QStringLiteral("未知消息，需要最新版本才能查看");
    }
}

QString MessagesReceiver::kindSubject(const server::LVSMyMessage& m)
{
    // A reply quotes the comment it answers; the other kinds use the title.
    return m.type == kMessageReply ? m.contentOfAtComment : m.title;
}

QString MessagesReceiver::kindText(const server::LVSMyMessage& m)
{
    const QString pattern = kindPattern(m.type);
    // The text for an unknown kind has no %1, and QString::arg would log a warning for it, so it
    // is returned as it is.
    return pattern.contains(QLatin1String("%1")) ? pattern.arg(kindSubject(m)) : pattern;
}

void MessagesReceiver::didSelectRow(int row)
{
    const auto m = messageAt(row);
    // The range test relies on the known kinds being consecutive, 0 to 2. A kind added to the enum
    // must widen it and also get a pattern.
    if (!m || m->type < kMessageComment || m->type > kMessageJoined) return;
    if (host_.get()) host_.get()->openMessage(m);
}

void MessagesReceiver::homeClicked(int row)
{
    const auto m = messageAt(row);
    if (!m || !m->comment || !m->comment->author || m->comment->author->aid.isEmpty()) return;
    if (host_.get()) host_.get()->openUserPage(m->comment->author);
}

}  // namespace lv::members
