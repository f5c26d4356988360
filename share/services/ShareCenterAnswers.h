#pragma once
// The share centre's answers for one owner: while it lives (or, for a
// one-answer listener, until the first answer) it is the centre's delegate,
// then the previous delegate gets its place back. Every message answer goes
// to `answered`.
#include "ShareCenter.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace lv::share {

class ShareCenterAnswers : public QObject, public ShareCenterDelegate {
    Q_OBJECT
public:
    ShareCenterAnswers(ShareCenter* center, std::function<void(const ShareResponse&)> answered, bool once,
                       QObject* parent);
    ~ShareCenterAnswers() override;

    void messageUploadDone(const ShareResponse& response) override;

private:
    void giveBack();

    QPointer<ShareCenter> center_;
    QPointer<QObject> previous_;
    std::function<void(const ShareResponse&)> answered_;
    bool once_;
};

}  // namespace lv::share
