#pragma once
// The saving half of the save-and-share step the makeup page leads to: the
// look is written into the photo album as a JPEG, once (an image the page
// reports as already saved is not written again), the page is told that it
// was saved, and the result screen is opened.
#include "platform/image.h"
#include "platform/photo_album.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace lv::makeup {

class MakeupPageViewModel;

class MakeupSaveAndShare : public QObject {
    Q_OBJECT
public:
    // `openResult`: shows the result screen with the picture once it is saved
    // (or was already; `saved` false when the write failed); may be empty.
    using OpenResult = std::function<void(const lv::Image& picture, bool saved)>;
    MakeupSaveAndShare(lv::PhotoAlbum album, QString albumName, OpenResult openResult, QObject* parent = nullptr);

    // Saves `image` unless `alreadySaved`; a successful write sets the page's
    // saved flag (MakeupPageViewModel::saveAndShareDataUpdateWithSave).
    void save(const lv::Image& image, bool alreadySaved, MakeupPageViewModel* page);
    bool saving() const { return saving_; }
    QString lastPath() const { return lastPath_; }

signals:
    // The album file written (empty: the write failed).
    void saved(const QString& path);

private:
    lv::PhotoAlbum album_;
    QString albumName_;
    OpenResult openResult_;
    QString lastPath_;
    bool saving_ = false;
};

}  // namespace lv::makeup
