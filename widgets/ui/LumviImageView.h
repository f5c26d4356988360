#pragma once
// The image view of the community screens: given an address it shows the
// picture from the memory cache at once, or decodes it from a local file or
// the disk cache in the background, or asks the community facade to download
// it and shows a loading text until the download task ends; meanwhile a
// default image is shown centred and scaled down. The picture fills the view
// keeping its proportions (what overflows is cut).
//
// IconLumviImageView is the avatar variant: the default image at full size,
// no loading text, 100 pixels asked for, and a local image that, once set,
// wins over any address.
#include "server/lvs_manager.h"

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>

namespace lv::server {

class UIImageCache;

class LumviImageView : public QWidget {
    Q_OBJECT
public:
    // The view's default-image child (the same tag as the view's own).
    static constexpr const char* kDefaultImageName = "2147483647";
    static constexpr const char* kLoadingLabelName = "loading";
    // Pictures larger than this are not decoded.
    static constexpr int kDecodeLimitMiB = 64;

    // manager and memoryCache are not owned and must outlive the view.
    LumviImageView(LVSManager* manager, UIImageCache* memoryCache, QWidget* parent = nullptr);
    ~LumviImageView() override;

    virtual void setImageUrl(const QString& url);
    const QString& imageUrl() const { return imageUrl_; }
    void setDefaultImage(const QImage& image);
    // Ask for the picture at its stored size (no width suffix).
    void setOriginalSize(bool on) { originalsize_ = on; }
    // The address is a path of a local file.
    void setIsLocalFile(bool on) { isLocalFile_ = on; }

    void loadImage(bool force);

    virtual int32_t imageWidth() const;
    virtual double defaultImageScale() const { return 0.5; }

    // Inspection (tests, cards built on the view).
    int32_t awaitedTaskId() const { return mTaskId; }
    const QImage& shownImage() const { return image_; }
    QLabel* defaultImageView() const { return mDefautImageView; }
    QLabel* loadingLabel() const { return mLoadingLabel; }

signals:
    // A picture was put on show (from a cache, a file or a download).
    void imageShown();

protected:
    virtual bool showsLoadingText() const { return true; }
    void mySetImage(const QImage& image);
    void imageLoaded(const QImage& image, int32_t ref);
    void displayLoadingIndicator();
    void removeLoadingIndicator();
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    QString imageUrl_;
    QImage image_;

private:
    void onTaskEvent(const LVSTaskPtr& task, bool completed, const LVSTaskResponsePtr& response);
    void decodeInBackground(const QString& path, const QByteArray& bytes);

    QPointer<LVSManager> manager_;
    UIImageCache* memoryCache_;
    QImage defaultImage_;
    bool originalsize_ = false;
    bool isLocalFile_ = false;
    int32_t mTaskId = -1;
    int32_t requestedWidth_ = 0;  // the width the last download was asked at
    int32_t mReference = 0;
    QLabel* mDefautImageView = nullptr;
    QLabel* mLoadingLabel = nullptr;
};

class IconLumviImageView : public LumviImageView {
    Q_OBJECT
public:
    using LumviImageView::LumviImageView;
    void setImageUrl(const QString& url) override;
    // Shows the image directly; later addresses are ignored.
    void setLocalImage(const QImage& image);
    int32_t imageWidth() const override { return 100; }
    double defaultImageScale() const override { return 1.0; }

protected:
    bool showsLoadingText() const override { return false; }

private:
    bool ignore_ = false;
};

}  // namespace lv::server
