/*
 * Creates the rating model on the first tap that finds a makeup, reuses it on later taps, and
 * passes the rendered image on for sharing.
 */
#include "PostTemplateBarViewModel.h"

namespace lv::makeup {

PostTemplateBarViewModel::PostTemplateBarViewModel(Services services, QObject* parent)
    : QObject(parent), s_(std::move(services))
{
}

void PostTemplateBarViewModel::scoreClicked()
{
    std::shared_ptr<LVSMakeupTemplate> makeup = s_.postTemplate ? s_.postTemplate() : nullptr;
    if (!makeup) return;
    if (!score_) {
        score_ = new LVSScoreViewModel(s_.manager, s_.reachability, this);
        QPointer<PostTemplateBarViewModel> self(this);
        score_->setCompletion([self](bool) {
            if (self) emit self->toastRequested(thanks());
        });
        // Opened before scoreOpened is emitted, so a new view finds it already open.
        score_->startWithTemplate(std::move(makeup));
        emit scoreOpened(score_);
        return;
    }
    score_->startWithTemplate(std::move(makeup));
}

void PostTemplateBarViewModel::shareClicked()
{
    emit shareRequested(s_.resultImage ? s_.resultImage() : lv::Image());
}

void PostTemplateBarViewModel::pageWillDisappear()
{
    if (!score_) return;
    // Closing first hides the view and drops a vote in flight.
    score_->close();
    score_->deleteLater();
    score_ = nullptr;
}

}  // namespace lv::makeup
