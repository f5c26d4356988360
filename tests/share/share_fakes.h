/*
 * Sets a ShareCenter between simulated apps and recording sinks, so a share test acts on the
 * centre and then reads plain lists. An answer from a simulated client comes back as a URL through
 * the hand-over lambda into handleOpenUrl(), and the centre reports the outcome to the delegate.
 * Alerts and analytics events end up in lists of their own. When answers are held, deliverAll()
 * has to run before their outcomes can be expected.
 */
#pragma once
// Fakes shared by the share tests: a delegate recording every outcome, a
// share centre over simulated apps and a token store in a scratch folder.
#include "ShareApi.h"
#include "ShareCenter.h"

#include "platform/social.h"
#include "platform/token_store.h"

#include <QTemporaryDir>

#include <memory>

namespace lv::share::test {

struct Outcome {
    QString op;
    ShareResponse r;
};

class RecordingDelegate : public QObject, public ShareCenterDelegate {
public:
    QList<Outcome> outcomes;
    QList<QVariantMap> profiles;
    void authorizeDone(const ShareResponse& r) override { outcomes << Outcome{"authorizeDone", r}; }
    void getUserInfoDone(const ShareResponse& r) override { outcomes << Outcome{"getUserInfoDone", r}; }
    void dealWithUserInfoResponse(const QVariantMap& p) override { profiles << p; }
    void messageUploadDone(const ShareResponse& r) override { outcomes << Outcome{"messageUploadDone", r}; }
    void logoutDone(const ShareResponse& r) override { outcomes << Outcome{"logoutDone", r}; }
    void setHeadPicDone(const ShareResponse& r) override { outcomes << Outcome{"setHeadPicDone", r}; }
    void setFoucsDone(const ShareResponse& r) override { outcomes << Outcome{"setFoucsDone", r}; }
    // Turns the outcomes into lines for one list comparison: logoutDone with type 1, status 0 and
    // no prompt gives "logoutDone 1 0 " with a trailing space. The prompt is filled in last, so a
    // percent sign in it is not taken for a placeholder.
    QStringList codes() const
    {
        QStringList out;
        for (const Outcome& o : outcomes)
            out << QString("%1 %2 %3 %4").arg(o.op).arg(o.r.shareType).arg(o.r.statusCode).arg(o.r.promptMessage);
        return out;
    }
};

struct Alert {
    QString title, message, button;
};

// Three simulated apps answering through the share centre's URL hand-over.
struct Rig {
    // Members are destroyed in reverse order, so the centre goes before the clients and the token
    // store it was given as raw pointers, and the folder goes last.
    QTemporaryDir dir;
    std::unique_ptr<lv::TokenStore> tokens;
    std::unique_ptr<lv::social::SimulatedClient> weibo, qq, wechat;
    std::unique_ptr<ShareCenter> center;
    RecordingDelegate delegate;
    QList<Alert> alerts;
    QStringList events;

    explicit Rig(ShareConfig config = {}, bool holdAnswers = false)
    {
        tokens = std::make_unique<lv::TokenStore>(dir.path() + "/Tokens");
        // The clients are built before the centre and need this callback, so the centre is still
        // null at that time; the test inside covers it.
        auto handOver = [this](const QUrl& u) {
            if (center) center->handleOpenUrl(u);
        };
        weibo = std::make_unique<lv::social::SimulatedClient>(lv::social::Service::Weibo, handOver);
        qq = std::make_unique<lv::social::SimulatedClient>(lv::social::Service::QQ, handOver);
        wechat = std::make_unique<lv::social::SimulatedClient>(lv::social::Service::Wechat, handOver);
        for (auto* c : {weibo.get(), qq.get(), wechat.get()}) c->setHoldAnswers(holdAnswers);
        ShareCenter::Services s;
        s.weibo = weibo.get();
        s.qq = qq.get();
        s.wechat = wechat.get();
        s.tokens = tokens.get();
        s.config = config;
        s.analytics = [this](const QString& e) { events << e; };
        s.alert = [this](const QString& t, const QString& m, const QString& b) { alerts << Alert{t, m, b}; };
        center = std::make_unique<ShareCenter>(s);
        center->setDelagate(&delegate);
    }
    // Hands every held answer over.
    void deliverAll()
    {
        // One client is emptied before the next is looked at, so answers of different apps do not
        // arrive in the order of the requests.
        for (auto* c : {weibo.get(), qq.get(), wechat.get()})
            while (c->deliverNext()) {}
    }
};

inline lv::Image testPhoto(int w = 300, int h = 200)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(200, 120, 90));
    return lv::Image(img);
}

}  // namespace lv::share::test
