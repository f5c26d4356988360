#pragma once
// The confirm screen of a designed makeup: the picture that goes with the post
// (at first the rendered look, or another photo from the album), turned a
// quarter at a time, and the look's INI text, both handed to every open post
// composer on "继续".
#include "kit/Assets.h"
#include "platform/image.h"

#include <QByteArray>
#include <QObject>
#include <QPointF>
#include <QSizeF>

#include <functional>

namespace lv::makeup {

class DIYMakeupConfirmViewModel : public QObject {
    Q_OBJECT
public:
    struct Services {
        // Hands the picture and the look to every open post composer; the
        // number of composers reached.
        std::function<int(const lv::Image&, const QByteArray&)> makeupFinished;
        std::function<void()> dismiss;    // closes the stack the screen is in
        std::function<void()> openAlbum;  // the album picker; answers through imageSelected
    };
    static QString title() { return lv::kit::tr(QStringLiteral("makeup_confirm_title")); }
    static QString alreadyLookText() { return lv::kit::tr(QStringLiteral("makeup_confirm_already_result")); }

    DIYMakeupConfirmViewModel(lv::Image image, QByteArray templateData, Services services, QObject* parent = nullptr);

    lv::Image selectedImage() const { return selected_; }
    QByteArray templateData() const { return data_; }
    bool showingLook() const { return showingLook_; }

    // Orientation codes 0..7 turned a quarter clockwise: 3, 2, 0, 1, 7, 6, 4, 5; others 0.
    static int rotatedOrientation(int code);
    // Where the image's centre goes in a zoom container: half the content
    // plus half of what the container has more than the content.
    static QPointF centredImage(QSizeF content, QSizeF container);

    void rotateImage();
    void resetPhoto();
    void changeMakeup();
    // The album's pick (a null image: nothing changes).
    void imageSelected(const lv::Image& image);
    void finishedMakeup();

signals:
    void imageChanged();
    void toastRequested(const QString& text);

private:
    void changeToImage(const lv::Image& image, bool look);

    lv::Image original_, selected_;
    QByteArray data_;
    Services s_;
    bool showingLook_ = true;
};

}  // namespace lv::makeup
