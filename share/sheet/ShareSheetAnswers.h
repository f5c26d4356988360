#pragma once
// The share centre's answers while a share sheet is open: the sheet hides and
// the answer's message is shown (as a toast by the owner). The sheet is the
// centre's delegate meanwhile; the previous delegate gets its place back when
// the sheet goes.
#include "services/ShareCenter.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace lv::share {

class ShareActivity;

class ShareSheetAnswers : public QObject, public ShareCenterDelegate {
    Q_OBJECT
public:
    // Owned by `sheet`; `toast` shows a message on the owner (may be empty);
    // `answered`, when set, hears every answer after the sheet is hidden.
    ShareSheetAnswers(ShareCenter* center, ShareActivity* sheet, std::function<void(const QString&)> toast,
                      std::function<void(const ShareResponse&)> answered = {});
    ~ShareSheetAnswers() override;

    void messageUploadDone(const ShareResponse& response) override;

private:
    QPointer<ShareCenter> center_;
    QPointer<QObject> previous_;
    QPointer<ShareActivity> sheet_;
    std::function<void(const QString&)> toast_;
    std::function<void(const ShareResponse&)> answered_;
};

}  // namespace lv::share
