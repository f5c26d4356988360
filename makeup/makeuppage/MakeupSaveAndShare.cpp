#include "MakeupSaveAndShare.h"

#include "MakeupPageViewModel.h"

namespace lv::makeup {

MakeupSaveAndShare::MakeupSaveAndShare(lv::PhotoAlbum album, QString albumName,
                                       std::function<void(const QString&)> openScreen, QObject* parent)
    : QObject(parent), album_(std::move(album)), albumName_(std::move(albumName)), openScreen_(std::move(openScreen))
{
}

void MakeupSaveAndShare::save(const lv::Image& image, bool alreadySaved, MakeupPageViewModel* page)
{
    if (alreadySaved || image.isNull()) {
        if (openScreen_) openScreen_(QStringLiteral("SaveAndShareController"));
        return;
    }
    // A second tap while the write runs is the same save.
    if (saving_) return;
    saving_ = true;
    QPointer<MakeupPageViewModel> guard(page);
    album_.writeImageAsync(image, albumName_, this, [this, guard](QString path) {
        saving_ = false;
        lastPath_ = path;
        if (!path.isEmpty() && guard) guard->saveAndShareDataUpdateWithSave(true);
        emit saved(path);
        if (openScreen_) openScreen_(QStringLiteral("SaveAndShareController"));
    });
}

}  // namespace lv::makeup
