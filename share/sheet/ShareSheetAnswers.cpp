/*
 * Joins the reactions to a share answer into one handler for the base class, in a fixed order:
 * hide the sheet, show the message, then tell the owner.
 */
#include "sheet/ShareSheetAnswers.h"

#include "sheet/ShareActivity.h"

namespace lv::share {

ShareSheetAnswers::ShareSheetAnswers(ShareCenter* center, ShareActivity* sheet,
                                     std::function<void(const QString&)> toast,
                                     std::function<void(const ShareResponse&)> answered)
    : ShareCenterAnswers(
          center,
          [sheet = QPointer<ShareActivity>(sheet), toast = std::move(toast),
           answered = std::move(answered)](const ShareResponse& response) {
              // The weak pointer covers a sheet destroyed before the answer; one already hidden is
              // left alone.
              if (sheet && sheet->model()->isShown()) sheet->hidden();
              if (toast && !response.promptMessage.isEmpty()) toast(response.promptMessage);
              if (answered) answered(response);
          },
          true, sheet)
{
}

}  // namespace lv::share
