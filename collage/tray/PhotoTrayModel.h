#pragma once
// The shared photo tray: the photos a user picks for a collage (at most 6,
// at least 2 to start) or a community post (at most 3), one tray per
// workflow (DataSourceController makes it through its tray hook and drops it
// when the feature changes). The tray holds images already fitted by the
// caller. Every picking screen shows the same tray model through its own
// PuzzlePhotoSelectorView, so the tray stays in view from screen to screen.
//
// Tags: the thumbnail of the photo at index i carries tag i + 1, its delete
// button capacity + i + 1; removal renumbers them so they follow the positions.
#include "common/DataSourceController.h"
#include "platform/image.h"
#include "services/ShellPorts.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <functional>

namespace lv::collage {

// Fills "%d", "%@" (and "%1$d"-style) placeholders of a localized format in
// order with `args`; text of the arguments is never read as a format.
QString fillPlaceholders(const QString& format, const QStringList& args);

class PhotoTrayModel : public QObject, public PhotoTray {
    Q_OBJECT
public:
    static constexpr int kPitch = 73;  // points per photo in the strip
    static constexpr int kHeight = 125;
    static constexpr int kMinimumToStart = 2;

    // `workflow` decides the capacity and the start button (not owned; may be null: collage).
    explicit PhotoTrayModel(DataSourceController* workflow, shell::Analytics* analytics = nullptr,
                            QObject* parent = nullptr);

    // 3 for the community post photo flow (face type 6), otherwise 6.
    int capacity() const;
    int count() const { return int(photos_.size()); }
    const QList<lv::Image>& photos() const { return photos_; }
    lv::Image photoAt(int index) const { return photos_.value(index); }

    // True when another photo fits; otherwise the capacity alert and false.
    bool canAddPhoto();
    // Appends a photo: false for a null image (no message) or a full tray (alert).
    bool addPhoto(const lv::Image& image);
    // Removes the photo whose delete button carries `tag` (capacity + n).
    bool removeByDeleteTag(int tag);
    bool removeAt(int index);
    // Puts `image` at previousPhotoIndex and calls `done` with it; nothing
    // when that index is outside the list.
    void replacePhoto(const lv::Image& image, const std::function<void(const lv::Image&)>& done);
    // Swaps two entries when both indices are valid.
    void exchange(int a, int b);
    void reset() override;

    int previousPhotoIndex() const { return previous_; }
    void setPreviousPhotoIndex(int index) { previous_ = index; }
    // Images that carry a makeup: a photo added while in this list gets a badge.
    void setImagesWithMakeup(const QList<lv::Image>& images) { withMakeup_ = images; }
    bool hasBadge(int index) const { return badges_.value(index, false); }
    void setCompletion(std::function<void()> done) { completion_ = std::move(done); }

    // The counter title ("puzzle_selector_tips": count, capacity).
    QString title() const;
    QString startTitle() const;

    // Geometry of the strip (points).
    int thumbnailTag(int index) const { return index + 1; }
    int deleteTag(int index) const { return capacity() + index + 1; }
    static QRect thumbnailFrame(int index) { return QRect(5 + index * kPitch, 15, 60, 60); }
    static QRect deleteFrame(int index) { return QRect(5 + index * kPitch - 5, 10, 30, 30); }
    // The strip's content size for its own size, and the offset that keeps
    // the newest photo in view after an addition.
    QSize contentSize(QSize strip) const;
    int offsetAfterAdd(QSize strip) const;
    int offsetAfterRemove(QSize strip, int currentOffset) const;

    // The start button.
    enum class StartResult { Nothing, MinimumAlert, OpenCollage, Completion };
    StartResult start();

signals:
    void photosChanged();
    void photoAdded(int index);
    // A message to show in an alert with one "OK" button.
    void alertRequested(const QString& message);
    // The collage editor is due with the tray's photos.
    void openCollageRequested();

private:
    QPointer<DataSourceController> workflow_;
    shell::Analytics* analytics_;
    QList<lv::Image> photos_;
    QList<bool> badges_;
    QList<lv::Image> withMakeup_;
    int previous_ = -1;
    std::function<void()> completion_;
};

}  // namespace lv::collage
