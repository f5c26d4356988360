/*
 * Takes the share centre's single delegate slot on construction and gives it back on the first
 * answer of a one-answer listener, or on destruction.
 */
#include "ShareCenterAnswers.h"

namespace lv::share {

ShareCenterAnswers::ShareCenterAnswers(ShareCenter* center, std::function<void(const ShareResponse&)> answered,
                                       bool once, QObject* parent)
    : QObject(parent), center_(center), answered_(std::move(answered)), once_(once)
{
    if (!center_) return;
    previous_ = center_->delagate();
    center_->setDelagate(this);
}

ShareCenterAnswers::~ShareCenterAnswers()
{
    giveBack();
}

void ShareCenterAnswers::giveBack()
{
    // A delegate set later by someone else stays: only this object's own place is handed back.
    if (center_ && center_->delagate() == this) center_->setDelagate(previous_);
}

void ShareCenterAnswers::messageUploadDone(const ShareResponse& response)
{
    if (once_) giveBack();
    if (answered_) answered_(response);
}

}  // namespace lv::share
