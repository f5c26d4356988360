/*
 * Holds what a photo preview shows; a fetch moves it from loading to a photo or a failure message,
 * and changed() follows each step so that a view can read the new state.
 */
#include "cloud/PhotoPreviewViewModel.h"

#include "kit/Assets.h"

#include <QPointer>

namespace lv::albums {

PhotoPreviewViewModel::PhotoPreviewViewModel(const lv::Image& photo, QObject* parent)
    : QObject(parent), content_(photo.isNull() ? Content::Failed : Content::Photo), photo_(photo)
{
    if (photo_.isNull()) message_ = kit::tr(QStringLiteral("照片下载失败"));
}

PhotoPreviewViewModel::PhotoPreviewViewModel(Fetch fetch, QObject* parent) : QObject(parent), fetch_(std::move(fetch))
{
    reload();
}

void PhotoPreviewViewModel::reload()
{
    if (!fetch_) return;
    // Each reload raises ticket_, so a slower earlier fetch finds its own number outdated and is
    // dropped instead of replacing newer content.
    const int ticket = ++ticket_;
    content_ = Content::Loading;
    photo_ = {};
    message_.clear();
    emit changed();
    QPointer<PhotoPreviewViewModel> self(this);
    fetch_(this, [self, ticket](const lv::Image& photo, const QString&) {
        if (!self || ticket != self->ticket_) return;  // a superseded fetch
        self->photo_ = photo;
        self->content_ = photo.isNull() ? Content::Failed : Content::Photo;
        self->message_ = photo.isNull() ? kit::tr(QStringLiteral("照片下载失败")) : QString();
        emit self->changed();
    });
}

}  // namespace lv::albums
