#pragma once
// The feedback conversation: its records (oldest first, at most 50, kept in
// Documents/"feedback.data"), the rules that turn the service's replies into
// records, the merged reply-list refresh, the robot-answer report and the
// composer's send. A list model: row 0 is the welcome record, row n the
// record n - 1.
#include "server/zn_json_request.h"

#include <QAbstractListModel>
#include <QString>
#include <QVariantMap>
#include <QVector>

#include <functional>
#include <memory>

namespace lv {
class Clock;
}

namespace lv::settings {

struct FeedbackInfo {
    double time = 0;
    int type = 0;           // -1 none, 0 rub, 1 positive, 2 proposal, 3 advisement, 4 service reply
    int contentFormat = 0;  // 0 text, 1 card
    int isRobot = 0;
    QString content, url, pic, title;
    bool isChecked = false;
    bool isFromCustomer = false;

    QVariantMap toMap() const;
    // A record of the history file; false when the entry is not a record.
    static bool fromMap(const QVariant& v, FeedbackInfo* out);
    bool operator==(const FeedbackInfo&) const = default;
};

class FeedbackHistory : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kMaxRecords = 50;
    static constexpr int kMaxTextLength = 140;  // UTF-16 code units

    struct Services {
        QString file;                         // the history file (Documents/"feedback.data")
        server::Endpoints endpoints;          // null: the built-in addresses
        lv::Clock* clock = nullptr;           // null: the system clock
        QString welcomeText;                  // the welcome record's text
        std::function<void()> clearFeedback;  // the app-wide reply count (content sync)
    };
    explicit FeedbackHistory(Services services, QObject* parent = nullptr);

    // The history file as stored: a damaged or foreign file is an empty history.
    static QVector<FeedbackInfo> readFile(const QString& file);

    const QVector<FeedbackInfo>& records() const { return list_; }
    FeedbackInfo item(int row) const;  // row 0: the welcome record
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // The robot question shows on the last record while it is a robot answer (1) not yet answered.
    bool showsRobotPanel(int row) const;

    // ---- the list ----
    void rewriteFeedbackList();
    void resetFeedbackList();  // marks the last record answered

    // ---- the builders ----
    // Reply of the reply list: one record per non-empty element of "list"; true when any was added.
    bool getReplyListResponse(const QVariantMap& reply, int code);
    // The user's sent text (none: only the answer) and the feedback reply.
    void addMessageWithFeedback(const QString& sent, const QVariantMap& reply, int type);
    // Reply of the robot report ("msg" is a text).
    void addMessage(const QVariantMap& reply);

    // ---- exchanges ----
    // Pulls new replies; calls made while one is in flight cause exactly one more request.
    void refresh();
    bool refreshing() const { return refreshReference_ > 0; }
    int refreshRequestsSent() const { return refreshRequests_; }
    // Tells the service whether the robot's answer helped (1) or not (0); the last record is marked answered.
    void send(int solved);

    // The composer's text with spaces and tabs removed from both ends (line breaks stay).
    static QString trimmedMessage(const QString& text);
    enum class SendCheck { Ok, Empty, TooLong };
    static SendCheck checkMessage(const QString& trimmed);
    // Sends a message of `type` (-1 none); `done(code, reply)` on the answer.
    // False when the text is refused or a send is in flight.
    bool sendFeedback(const QString& text, int type, std::function<void(int, const QVariantMap&)> done);
    bool sending() const { return sendCall_ != nullptr; }
    void cancelSend();
    // What the user typed and has not sent yet: kept when the composer closes.
    QString draft() const { return draft_; }
    void setDraft(const QString& text) { draft_ = text; }

signals:
    // A message of the positive kind (type 1) went through: time for the
    // rating prompt. Queued, so it comes after the composer's return.
    void ratingDue();

private:
    QString draft_;
    double now() const;
    void append(const FeedbackInfo& info);

    Services s_;
    QVector<FeedbackInfo> list_;
    FeedbackInfo welcome_;
    int refreshReference_ = 0;
    int refreshRequests_ = 0;
    std::shared_ptr<server::ZNJsonRequest> refreshCall_, sendCall_, solvedCall_;
};

}  // namespace lv::settings
