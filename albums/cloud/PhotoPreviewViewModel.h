#pragma once
// What the photo preview shows: a photo handed over (the own album), or a
// cloud file fetched for it (the cloud album): loading first, then the photo
// or a failure message. Only the newest fetch counts.
#include "platform/image.h"

#include <QObject>

#include <functional>

namespace lv::albums {

class PhotoPreviewViewModel : public QObject {
    Q_OBJECT
public:
    enum class Content { Loading, Photo, Failed };
    // Starts fetching and calls `done` on `context`'s thread (a null photo on failure).
    using Fetch = std::function<void(QObject* context, std::function<void(const lv::Image&, const QString&)> done)>;

    explicit PhotoPreviewViewModel(const lv::Image& photo, QObject* parent = nullptr);
    // A cloud file: fetched at once through `fetch`.
    explicit PhotoPreviewViewModel(Fetch fetch, QObject* parent = nullptr);

    Content content() const { return content_; }
    const lv::Image& photo() const { return photo_; }
    // The failure message (string-table text), empty unless Failed.
    QString message() const { return message_; }
    // The three buttons act only on a photo.
    bool actionsEnabled() const { return content_ == Content::Photo; }
    // Fetches again (after a failure).
    void reload();

signals:
    void changed();

private:
    Fetch fetch_;
    Content content_ = Content::Loading;
    lv::Image photo_;
    QString message_;
    int ticket_ = 0;
};

}  // namespace lv::albums
