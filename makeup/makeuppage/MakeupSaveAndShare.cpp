/*
 * Writes a picture to the album unless that is needless, then hands it to openResult_. The write
 * is asynchronous, and saving_ spans the time from its start to its callback.
 */
#include "MakeupSaveAndShare.h"

#include "MakeupPageViewModel.h"

namespace lv::makeup {

MakeupSaveAndShare::MakeupSaveAndShare(lv::PhotoAlbum album, QString albumName, OpenResult openResult, QObject* parent)
    : QObject(parent), album_(std::move(album)), albumName_(std::move(albumName)), openResult_(std::move(openResult))
{
}

void MakeupSaveAndShare::save(const lv::Image& image, bool alreadySaved, MakeupPageViewModel* page)
{
    if (alreadySaved || image.isNull()) {
        // A null image also ends here, with alreadySaved passed on unchanged.
        if (openResult_) openResult_(image, alreadySaved);
        return;
    }
    // A second tap while the write runs is the same save.
    if (saving_) return;
    saving_ = true;
    // The page may be destroyed during the write; the guard then turns null and the page is not
    // told.
    QPointer<MakeupPageViewModel> guard(page);
    album_.writeImageAsync(image, albumName_, this, [this, guard, image](QString path) {
        saving_ = false;
        // A failed write leaves an empty path here, replacing that of an earlier save.
        lastPath_ = path;
        if (!path.isEmpty() && guard) guard->saveAndShareDataUpdateWithSave(true);
        emit saved(path);
        if (openResult_) openResult_(image, !path.isEmpty());
    });
}

}  // namespace lv::makeup
