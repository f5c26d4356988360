/*
 * Holds the conversation in memory, mirrors it to an archive file and runs the exchanges that
 * extend it. A reply passes through a builder that makes records, append() adds them, and
 * rewriteFeedbackList() then trims the list, resets the model and writes the file. append() alone
 * notifies no view and saves nothing, so a rewrite has to follow it. Each exchange keeps its
 * request in a member, and its callback checks a QPointer because the history may be destroyed
 * before the answer comes.
 */
#include "feedback/FeedbackHistory.h"

#include "services/RemoteModule.h"

#include "platform/dispatch.h"
#include "platform/keyed_archive.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace lv::settings {
namespace {

const char* const kClass = "FeedbackInfo";

qint64 integerValue(const QVariant& v)
{
    return RemoteModule::integerValue(v);
}

}  // namespace

QVariantMap FeedbackInfo::toMap() const
{
    QVariantMap m{{"time", time},
                  {"type", type},
                  {"isFromCustomer", isFromCustomer},
                  {"contentFormat", contentFormat},
                  {"isRobot", isRobot},
                  {"isChecked", isChecked}};
    // Empty texts are left out; fromMap() reads a missing key as an empty text, so the record
    // still compares equal after a round trip.
    if (!content.isEmpty()) m.insert("content", content);
    if (!url.isEmpty()) m.insert("url", url);
    if (!pic.isEmpty()) m.insert("pic", pic);
    if (!title.isEmpty()) m.insert("title", title);
    return lv::KeyedArchive::object(kClass, m);
}

// Checks every field before building the record, so `out` is untouched when the result is false.
bool FeedbackInfo::fromMap(const QVariant& v, FeedbackInfo* out)
{
    if (v.typeId() != QMetaType::QVariantMap || lv::KeyedArchive::className(v) != kClass) return false;
    const QVariantMap m = v.toMap();
    auto number = [&m](const char* key, bool integer) {
        // A missing key passes and later reads as 0, false or an empty text; only a value of the
        // wrong kind refuses the record.
        const QVariant x = m.value(key);
        // a stored number that is not finite (NaN never equals itself) is a damaged record
        const bool ok = !x.isValid() || (x.typeId() == QMetaType::Double && std::isfinite(x.toDouble())) ||
                        x.typeId() == QMetaType::LongLong || x.typeId() == QMetaType::Int ||
                        x.typeId() == QMetaType::Bool;
        Q_UNUSED(integer);
        return ok;
    };
    auto text = [&m](const char* key) {
        const QVariant x = m.value(key);
        return !x.isValid() || x.typeId() == QMetaType::QString;
    };
    for (const char* k : {"time", "type", "contentFormat", "isRobot", "isChecked", "isFromCustomer"})
        if (!number(k, true)) return false;
    for (const char* k : {"content", "url", "pic", "title"})
        if (!text(k)) return false;
    FeedbackInfo f;
    f.time = m.value("time").toDouble();
    // Clamped before narrowing: a stored 3000000000 becomes 2147483647 instead of wrapping to a
    // negative number.
    f.type = int(std::clamp<qint64>(m.value("type").toLongLong(), INT32_MIN, INT32_MAX));
    f.contentFormat = int(std::clamp<qint64>(m.value("contentFormat").toLongLong(), INT32_MIN, INT32_MAX));
    f.isRobot = int(std::clamp<qint64>(m.value("isRobot").toLongLong(), INT32_MIN, INT32_MAX));
    f.isChecked = m.value("isChecked").toBool();
    f.isFromCustomer = m.value("isFromCustomer").toBool();
    f.content = m.value("content").toString();
    f.url = m.value("url").toString();
    f.pic = m.value("pic").toString();
    f.title = m.value("title").toString();
    *out = f;
    return true;
}

FeedbackHistory::FeedbackHistory(Services services, QObject* parent)
    : QAbstractListModel(parent), s_(std::move(services))
{
    // The welcome record stays outside list_, so it is not written to the file and does not count
    // towards kMaxRecords.
    welcome_.content = s_.welcomeText;
    list_ = readFile(s_.file);
}

QVector<FeedbackInfo> FeedbackHistory::readFile(const QString& file)
{
    const std::optional<QVariant> root = lv::KeyedArchive::readFile(file);
    if (!root || root->typeId() != QMetaType::QVariantList) return {};
    QVector<FeedbackInfo> out;
    for (const QVariant& v : root->toList()) {
        FeedbackInfo f;
        if (!FeedbackInfo::fromMap(v, &f)) return {};  // a damaged file is no history
        out.append(f);
    }
    // The oldest records are at the front: of 53 stored records the first 3 are dropped.
    if (out.size() > kMaxRecords) out.remove(0, out.size() - kMaxRecords);
    return out;
}

double FeedbackHistory::now() const
{
    return s_.clock ? s_.clock->now() : lv::Clock::nowSeconds();
}

FeedbackInfo FeedbackHistory::item(int row) const
{
    // With 3 records, row 3 is list_.at(2); row 4 and negative rows give the welcome record rather
    // than reading out of range.
    if (row <= 0 || row > list_.size()) return welcome_;
    return list_.at(row - 1);
}

int FeedbackHistory::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(list_.size()) + 1;
}

QVariant FeedbackHistory::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole) return {};
    return item(index.row()).content;
}

bool FeedbackHistory::showsRobotPanel(int row) const
{
    // On an empty list row 0 equals the size, so `row > 0` is what keeps last() from being called
    // without a record.
    return row == list_.size() && row > 0 && list_.last().isRobot == 1 && !list_.last().isChecked;
}

void FeedbackHistory::rewriteFeedbackList()
{
    // Views learn of changes only through this reset. They are told before the file is written, so
    // a slot on modelReset already sees the trimmed list.
    beginResetModel();
    while (list_.size() > kMaxRecords) list_.removeFirst();
    endResetModel();
    QVariantList root;
    for (const FeedbackInfo& f : list_) root.append(f.toMap());
    // Without a path the history lives in memory only.
    if (!s_.file.isEmpty()) lv::KeyedArchive::writeFile(s_.file, root);
}

void FeedbackHistory::resetFeedbackList()
{
    // Changes memory only; the caller has to rewrite the list to save and show the mark.
    if (!list_.isEmpty()) list_.last().isChecked = true;
}

void FeedbackHistory::append(const FeedbackInfo& info)
{
    list_.append(info);
}

bool FeedbackHistory::getReplyListResponse(const QVariantMap& reply, int code)
{
    Q_UNUSED(code);
    bool added = false;
    for (const QVariant& v : reply.value("list").toList()) {
        const QVariantMap e = v.toMap();
        // An element that is a plain text or number converts to an empty map, so it is skipped
        // here too.
        if (e.isEmpty()) continue;
        FeedbackInfo f;
        // The time is that of arrival on this machine; none is read from the reply.
        f.time = now();
        f.type = 4;
        f.contentFormat = int(integerValue(e.value("mtype")));
        f.content = e.value("description").toString();
        f.pic = e.value("pic").toString();
        f.url = e.value("url").toString();
        f.title = e.value("title").toString();
        append(f);
        added = true;
    }
    // With nothing new the model is not reset, so an open chat is not redrawn.
    if (added) {
        rewriteFeedbackList();
    }
    return added;
}

void FeedbackHistory::addMessageWithFeedback(const QString& sent, const QVariantMap& reply, int type)
{
    // The test is for null, not empty: an empty but non-null text would still make a customer
    // record. The user's record goes in before the answer to keep the list in order.
    if (!sent.isNull()) {
        FeedbackInfo u;
        u.time = now();
        u.type = type;
        u.isFromCustomer = true;
        u.content = sent;
        append(u);
    }
    const QVariantMap msg = reply.value("msg").toMap();
    FeedbackInfo a;
    a.time = now();
    a.type = 4;
    a.isRobot = int(integerValue(reply.value("auto")));
    a.contentFormat = int(integerValue(msg.value("mtype")));
    a.content = msg.value("description").toString();
    a.url = msg.value("url").toString();
    a.pic = msg.value("pic").toString();
    a.title = msg.value("title").toString();
    append(a);
    rewriteFeedbackList();
    if (type == 1) QMetaObject::invokeMethod(this, &FeedbackHistory::ratingDue, Qt::QueuedConnection);
}

void FeedbackHistory::addMessage(const QVariantMap& reply)
{
    FeedbackInfo a;
    a.time = now();
    a.type = 4;
    // The follow-up can itself be a robot answer: with "auto" 1 it becomes the last record and the
    // robot question shows again.
    a.isRobot = int(integerValue(reply.value("auto")));
    a.content = reply.value("msg").toString();
    append(a);
    rewriteFeedbackList();
}

void FeedbackHistory::refresh()
{
    // The counter holds the running request plus the calls made meanwhile. Three calls during a
    // request bring it to 4; the answer then finds 3 waiting and starts one request for them all.
    if (refreshReference_++ > 0) return;
    ++refreshRequests_;
    const server::Endpoints table = server::ZNMockup::orBuiltIn(s_.endpoints);
    QPointer<FeedbackHistory> self(this);
    refreshCall_ = server::ZNJsonRequest::requestWith(
        {}, table->url(server::kEndpointGetreplylist), 25,
        [self](int32_t code, const QVariantMap& reply) {
            if (!self) return;
            if (code == 1) {
                self->getReplyListResponse(reply, code);
                if (self->s_.clearFeedback) self->s_.clearFeedback();
            }
            // The waiting count is taken first, then the counter is zeroed: refresh() returns at
            // once while it is above 0. The finished call is also released first, so the reset
            // cannot drop the new request.
            const int waiting = self->refreshReference_ - 1;
            self->refreshReference_ = 0;
            self->refreshCall_.reset();
            if (waiting >= 1) self->refresh();
        },
        table);
    if (refreshCall_ && refreshCall_->attemptsMade() == 0) {
        // Nothing could be sent (no signing secret): the refresh ends here.
        refreshReference_ = 0;
        refreshCall_.reset();
    }
}

void FeedbackHistory::send(int solved)
{
    const server::Endpoints table = server::ZNMockup::orBuiltIn(s_.endpoints);
    QPointer<FeedbackHistory> self(this);
    solvedCall_ = server::ZNJsonRequest::requestWith(
        {{"solved", QString::number(solved)}}, table->url(server::kEndpointAutoReplyNotify), 25,
        [self](int32_t code, const QVariantMap& reply) {
            if (self && code == 1) self->addMessage(reply);
        },
        table);
    // The answer is not awaited: the mark is saved and the robot question disappears even if the
    // report fails.
    resetFeedbackList();
    rewriteFeedbackList();
}

// Line breaks stop the trimming, so " hi \n" becomes "hi \n", with the inner space kept.
QString FeedbackHistory::trimmedMessage(const QString& text)
{
    int b = 0, e = int(text.size());
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    return text.mid(b, e - b);
}

FeedbackHistory::SendCheck FeedbackHistory::checkMessage(const QString& trimmed)
{
    if (trimmed.isEmpty()) return SendCheck::Empty;
    // 140 units pass and 141 are refused; a character outside the basic plane, such as most emoji,
    // counts as two.
    if (trimmed.size() > kMaxTextLength) return SendCheck::TooLong;
    return SendCheck::Ok;
}

bool FeedbackHistory::sendFeedback(const QString& text, int type, std::function<void(int, const QVariantMap&)> done)
{
    // A non-null sendCall_ is the sign of a send in flight, which sending() reports as well.
    if (sendCall_) return false;
    const QString trimmed = trimmedMessage(text);
    if (checkMessage(trimmed) != SendCheck::Ok) return false;
    const server::Endpoints table = server::ZNMockup::orBuiltIn(s_.endpoints);
    QPointer<FeedbackHistory> self(this);
    sendCall_ = server::ZNJsonRequest::requestWith(
        {{"ftype", QString::number(type)}, {"f", trimmed}, {"mtype", QStringLiteral("0")}},
        table->url(server::kEndpointFeedback), 25,
        [self, trimmed, type, done](int32_t code, const QVariantMap& reply) {
            if (!self) return;
            // Released before `done` runs, so sending() is already false there and `done` may
            // start another send.
            self->sendCall_.reset();
            if (code == 1) self->addMessageWithFeedback(trimmed, reply, type);
            if (done) done(code, reply);
        },
        table);
    // No attempt was made, so `done` gets the negative code -4 before this function returns, and
    // the result is still true.
    if (sendCall_ && sendCall_->attemptsMade() == 0) {
        sendCall_.reset();
        if (done) done(-4, {});
    }
    return true;
}

void FeedbackHistory::cancelSend()
{
    // The draft is left alone, so the typed text survives a cancelled send.
    if (sendCall_) sendCall_->cancel();
    sendCall_.reset();
}

}  // namespace lv::settings
