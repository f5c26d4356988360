#pragma once
// The rating popup of a post's makeup: closed, open (five stars, rating 5),
// sending (one vote in flight, further submits ignored), then closed with the
// completion (the server took the vote, or had it already: -211) or open
// again after a failure. Closing at any time drops a vote in flight: its task
// is removed, and nothing of it (completion, alert) is shown afterwards.
#include "kit/Assets.h"
#include "server/lvs_makeup_records.h"
#include "server/lvs_task.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace lv {
class Reachability;
}
namespace lv::server {
class LVSManager;
}

namespace lv::makeup {

class LVSScoreViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kStars = 5;

    // `manager` sends the vote; `reachability` (may be null: always online)
    // tells whether there is a network.
    LVSScoreViewModel(lv::server::LVSManager* manager, lv::Reachability* reachability, QObject* parent = nullptr);
    ~LVSScoreViewModel() override;

    // Keeps the makeup and opens the popup (rating 5); when it is open
    // already only the makeup is replaced.
    void startWithTemplate(std::shared_ptr<LVSMakeupTemplate> makeup);
    bool isOpen() const { return open_; }
    bool sending() const { return taskId_ > 0; }
    int32_t taskId() const { return taskId_; }
    std::shared_ptr<LVSMakeupTemplate> makeup() const { return makeup_; }

    int rating() const { return rating_; }
    void setRating(int stars);
    QString submitTitle() const { return submitTitle_; }

    void submit();
    void close();

    // Called with true after a vote the server took.
    void setCompletion(std::function<void(bool)> completion) { completion_ = std::move(completion); }

    static QString title() { return lv::kit::tr(QStringLiteral("rating_title")); }
    static QString hint() { return lv::kit::tr(QStringLiteral("rating_hint")); }
    static QString submitText() { return lv::kit::tr(QStringLiteral("rating_submit")); }
    static QString sendingText() { return lv::kit::tr(QStringLiteral("rating_sending")); }
    static QString failureText() { return lv::kit::tr(QStringLiteral("rating_failed")); }

signals:
    void openChanged(bool open);
    void changed();
    // An alert with this title and the "OK" button ("IPMMessage1": no network).
    void alertRequested(const QString& title);

private:
    void onTaskEnd(const lv::server::LVSTaskPtr& task, bool completed, const lv::server::LVSTaskResponsePtr& r);
    void stopObserving();

    QPointer<lv::server::LVSManager> manager_;
    lv::Reachability* reachability_;
    std::shared_ptr<LVSMakeupTemplate> makeup_;
    std::function<void(bool)> completion_;
    bool open_ = false;
    int rating_ = kStars;
    int32_t taskId_ = -1;
    QString submitTitle_ = submitText();
    QMetaObject::Connection completed_, removed_;
};

}  // namespace lv::makeup
