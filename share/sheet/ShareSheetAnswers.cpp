#include "sheet/ShareSheetAnswers.h"

#include "sheet/ShareActivity.h"

namespace lv::share {

ShareSheetAnswers::ShareSheetAnswers(ShareCenter* center, ShareActivity* sheet,
                                     std::function<void(const QString&)> toast,
                                     std::function<void(const ShareResponse&)> answered)
    : QObject(sheet), center_(center), sheet_(sheet), toast_(std::move(toast)), answered_(std::move(answered))
{
    if (!center_) return;
    previous_ = center_->delagate();
    center_->setDelagate(this);
}

ShareSheetAnswers::~ShareSheetAnswers()
{
    if (center_ && center_->delagate() == this) center_->setDelagate(previous_);
}

void ShareSheetAnswers::messageUploadDone(const ShareResponse& response)
{
    if (sheet_ && sheet_->model()->isShown()) sheet_->hidden();
    if (toast_ && !response.promptMessage.isEmpty()) toast_(response.promptMessage);
    // The sheet is done: the previous delegate answers again.
    if (center_ && center_->delagate() == this) center_->setDelagate(previous_);
    if (answered_) answered_(response);
}

}  // namespace lv::share
