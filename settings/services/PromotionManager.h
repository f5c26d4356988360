#pragma once
// The splash promotions: a store under Documents/"promotions" (the archive
// "promotions.data": promotion id in lower case -> {"icon", "begindate",
// "enddate", "counter" 0..2, "url"}, and one picture file per promotion) that
// the content sync replaces with the server's list, and a full-window
// presentation of the promotion shown least so far.
//
// Choices of this program: a picture file is named by the MD5 of the
// promotion's id (".icon"), never by the id itself; promotions are walked in
// sorted id order (ties go to the first); a promotion outside its dates (end
// date passed, or begin date not yet reached) is not shown; a second
// presentation while one is on screen is answered as "not shown"; a tap
// hands a web address (http or https only) to the link opener instead of a
// hidden page.
#include "services/ShellPorts.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

class QWidget;

namespace lv {
class Clock;
class Reachability;
}  // namespace lv

namespace lv::settings {

class AnalyticsHelper;

class PromotionManager : public QObject {
    Q_OBJECT
public:
    using Fetcher = std::function<QByteArray(const QUrl&)>;
    struct Services {
        QString documentsDir;                      // required
        AnalyticsHelper* analytics = nullptr;      // may be null
        lv::Reachability* reachability = nullptr;  // null: Wi-Fi
        Fetcher fetch;                             // runs on a background thread; null: an HTTP GET
        std::function<QWidget*()> window;          // where the splash shows; null: nothing is shown
        shell::LinkOpener* opener = nullptr;       // the tap's address
        lv::Clock* clock = nullptr;                // display times; null: the system's timers
        std::function<int()> today;                // yyyymmdd; null: the local calendar
    };
    using Callback = std::function<void()>;
    static constexpr double kFadeIn = 0.1, kFadeOut = 0.3;  // seconds

    explicit PromotionManager(Services services, QObject* parent = nullptr);

    QString folder() const;
    QString storeFile() const;
    // The picture file of a promotion id.
    QString iconFile(const QString& id) const;

    // Replaces the store by the server's list; `completed` runs when it is written.
    void updateWithContent(const QVariantList& list, Callback completed);
    bool isProcessing() const { return processing_; }

    // Shows the least-shown promotion, or runs `notShown`.
    void tryPresent(Callback notShown, Callback willPresent = {}, Callback didPresent = {},
                    Callback willEndPresent = {}, Callback didEndPresent = {});
    bool isIsPresenting() const { return presenting_; }
    QString openUrl() const { return openUrl_; }
    // The tap on the promotion.
    void showUrl();

    // The stored dictionary (empty when missing or damaged).
    QVariantMap readStore() const;
    static QVariantMap readStoreIn(const QString& folder);
    static QString iconFileIn(const QString& folder, const QString& id);
    // The promotion the next presentation takes (empty when none), without counting it.
    QString chooseId(const QVariantMap& store) const;

signals:
    void presented(const QString& id, double seconds);

private:
    void beginPresent(const QString& imageFile, int counter, Callback didPresent, Callback willEndPresent,
                      Callback didEndPresent);

    Services s_;
    bool processing_ = false;
    bool presenting_ = false;
    QString openUrl_;
    QPointer<QWidget> splash_;
};

}  // namespace lv::settings
