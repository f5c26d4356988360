#pragma once
// The share centre's answers while a share sheet is open: the sheet hides and
// the answer's message is shown (as a toast by the owner). The sheet is the
// centre's delegate meanwhile; the previous delegate gets its place back at
// the first answer or when the sheet goes.
#include "services/ShareCenterAnswers.h"

#include <QPointer>

#include <functional>

namespace lv::share {

class ShareActivity;

class ShareSheetAnswers : public ShareCenterAnswers {
    Q_OBJECT
public:
    // Owned by `sheet`; `toast` shows a message on the owner (may be empty);
    // `answered`, when set, hears every answer after the sheet is hidden.
    ShareSheetAnswers(ShareCenter* center, ShareActivity* sheet, std::function<void(const QString&)> toast,
                      std::function<void(const ShareResponse&)> answered = {});
};

}  // namespace lv::share
