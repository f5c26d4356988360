#pragma once
// The bottom share sheet of the makeup and community screens: five targets
// (WeChat moments, QZone, Weibo, WeChat chat, QQ) that share either a picture
// or a community page with its thumbnail. The owning screen keeps the sheet,
// shows it and hides it when the share result arrives; the sheet itself only
// turns a tap into a share action.
#include "services/ShareApi.h"
#include "services/ShareTypes.h"

#include "platform/image.h"

#include <QObject>
#include <QPointer>
#include <QVector>

#include <functional>
#include <optional>

namespace lv::share {

// A community page as the sheet shares it.
struct SharedPage {
    QString title;
    QString description;
    QString thumbnailUrl;
    QString shareUrl;
};

class ShareActivityViewModel : public QObject {
    Q_OBJECT
public:
    struct Target {
        QString image;
        QString caption;  // string-table key
        ShareType shareType;
    };
    struct Services {
        // A fresh share action (null image: a page share); owned by `parent`.
        std::function<ShareApi*(const lv::Image& image, QObject* parent)> makeShareApi;
        // Reads an address; empty on failure. Runs on a worker thread.
        std::function<QByteArray(const QUrl&)> download;
        // The application's picture "share_normal.jpg".
        std::function<lv::Image()> sharePicture;
        // The owner's waiting view.
        std::function<void(bool shown)> waiting;
    };

    explicit ShareActivityViewModel(Services services, QObject* parent = nullptr);

    static QVector<Target> targets();
    // The small thumbnail of a page: "@100w" after the address's path, before
    // its query and fragment.
    static QUrl thumbnailAddress(const QString& thumbnailUrl);

    void showImage(const lv::Image& image);
    void showPage(const SharedPage& page);
    bool isShown() const { return shown_; }
    void hide();
    // A tapped target (the button's tag is the share type).
    void shareButtonClicked(ShareType type);

signals:
    void shownChanged(bool shown);

private:
    Services s_;
    lv::Image image_;
    std::optional<SharedPage> page_;
    bool shown_ = false;
};

}  // namespace lv::share
