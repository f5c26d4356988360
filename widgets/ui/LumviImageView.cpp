/*
 * Loads and shows one picture per address. setImageUrl drops earlier work and calls loadImage,
 * which tries the memory cache, then a local file or the manager; the manager gives either bytes
 * to decode or a task to wait for. A finished task leads back into loadImage, and a finished
 * decode into imageLoaded. mTaskId and mReference tell current results from outdated ones, and
 * mySetImage switches between picture, default image and loading text.
 */
#include "ui/LumviImageView.h"

#include "server/lv_image_cache.h"

#include "kit/Assets.h"
#include "kit/Metrics.h"
#include "platform/dispatch.h"
#include "platform/image.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lv::server {

namespace {

// Decodes with a size limit, upright; a null image when it cannot.
QImage decode(const QString& path, const QByteArray& bytes)
{
    // Declared before the reader, so it is destroyed after it and the reader's device stays valid.
    QBuffer buffer;
    QImageReader reader;
    if (path.isEmpty()) {
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
    } else {
        reader.setFileName(path);
    }
    reader.setAutoTransform(true);
    // At 4 bytes a pixel, one MiB holds 2^18 pixels, so the limit of 64 MiB becomes 16,777,216
    // pixels.
    return lv::readPicture(reader, qint64(LumviImageView::kDecodeLimitMiB) << 18);  // 32-bit pixels
}

}  // namespace

LumviImageView::LumviImageView(LVSManager* manager, UIImageCache* memoryCache, QWidget* parent)
    : QWidget(parent), manager_(manager), memoryCache_(memoryCache)
{
    setObjectName(QLatin1String(kDefaultImageName));
    if (manager) {
        connect(manager, &LVSManager::taskCompleted, this,
                [this](const LVSTaskPtr& t, const LVSTaskResponsePtr& r) { onTaskEvent(t, true, r); });
        // A removed task counts as not completed: the wait ends and nothing is loaded.
        connect(manager, &LVSManager::taskRemoved, this,
                [this](const LVSTaskPtr& t) { onTaskEvent(t, false, nullptr); });
    }
}

LumviImageView::~LumviImageView()
{
    // No task notice may reach the view once its destruction has begun.
    if (manager_) disconnect(manager_, nullptr, this, nullptr);
    if (mTaskId > 0) {
        const int32_t id = mTaskId;
        mTaskId = -1;
        if (manager_) manager_->removeTask(id);
    }
}

int32_t LumviImageView::imageWidth() const
{
    // Device pixels, rounded to nearest: 101 wide at a ratio of 1.5 is 151.5 and gives 152.
    return int32_t(width() * devicePixelRatioF() + 0.5);
}

void LumviImageView::setImageUrl(const QString& url)
{
    if (mTaskId > 0) {
        removeLoadingIndicator();
        const int32_t old = mTaskId;
        // Cleared before removeTask, so a taskRemoved notice sent during that call no longer
        // matches in onTaskEvent.
        mTaskId = -1;
        if (manager_) manager_->removeTask(old);
    }
    imageUrl_ = url;
    ++mReference;  // a decode still running for the previous address is dropped
    if (!url.isEmpty())
        loadImage(true);
    else
        mySetImage(QImage());
}

void LumviImageView::setDefaultImage(const QImage& image)
{
    defaultImage_ = image;
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, kit::colorWith(QStringLiteral("f2f0ed")));
    setPalette(p);
    // Only a default image already on show is redrawn; otherwise the new one appears the next time
    // there is no picture.
    if (mDefautImageView) mySetImage(QImage());
}

void LumviImageView::loadImage(bool force)
{
    std::optional<QImage> cached = memoryCache_ ? memoryCache_->getImage(imageUrl_) : std::nullopt;
    // Without a cached picture this clears the previous one at once, so it is not seen under the
    // new address.
    mySetImage(cached ? *cached : QImage());
    if (cached) {
        emit imageShown();
        return;
    }
    if (isLocalFile_) {
        decodeInBackground(imageUrl_, {});
        return;
    }
    if (!manager_) return;
    // The answer of a download is looked up at the width it was asked at,
    // also when the view was resized meanwhile.
    const int32_t width = originalsize_ ? 0 : (force || requestedWidth_ <= 0 ? imageWidth() : requestedWidth_);
    // Only a forced load records the width. If 300 was asked for and the view grows to 500 during
    // the download, the second look still uses 300.
    if (force) requestedWidth_ = width;
    const std::optional<LVSResult> r = manager_->getImageSource(imageUrl_, force, width);
    if (!r) return;
    // Bytes at hand win over a task. With neither, the default image simply stays.
    if (r->items && !r->items->isEmpty()) {
        decodeInBackground({}, r->items->last().toByteArray());
    } else if (r->taskId > 0) {
        mTaskId = r->taskId;
        displayLoadingIndicator();
    }
}

void LumviImageView::decodeInBackground(const QString& path, const QByteArray& bytes)
{
    // Each job takes a new number. If job 5 runs when the address changes, the counter goes to 6
    // and the next decode takes 7, so the result of 5 is dropped.
    const int32_t job = ++mReference;
    runInBackground(
        this, [path, bytes] { return decode(path, bytes); },
        [this, job](const QImage& image) {
            if (!image.isNull()) imageLoaded(image, job);
        });
}

void LumviImageView::onTaskEvent(const LVSTaskPtr& task, bool completed, const LVSTaskResponsePtr& response)
{
    // The manager's notices concern the tasks of other views too, so only the awaited id is let
    // through.
    if (!task || mTaskId < 1 || task->tid() != mTaskId) return;
    removeLoadingIndicator();
    // Must come before loadImage, which through mySetImage would show the loading text again while
    // an id is set, and which may store a new id.
    mTaskId = -1;
    if (completed && response && !response->error) loadImage(false);
}

void LumviImageView::imageLoaded(const QImage& image, int32_t ref)
{
    if (ref != mReference) return;  // a newer address or job replaced it
    // The matching number shows that imageUrl_ is still the address this picture was decoded for.
    if (memoryCache_) memoryCache_->addImage(image, imageUrl_);
    mySetImage(image);
    emit imageShown();
}

void LumviImageView::mySetImage(const QImage& image)
{
    if (image.isNull() && !defaultImage_.isNull()) {
        double w = defaultImage_.width(), h = defaultImage_.height();
        const double W = width(), H = height();
        // Only shrinks, never enlarges. A 200 x 100 default in a 100 x 100 view becomes 100 x 50,
        // and with the scale of 0.5 then 50 x 25, centred.
        if ((w > W || h > H) && w > 0 && h > 0 && W > 0 && H > 0) {
            const double s = std::min(W / w, H / h);
            w *= s;
            h *= s;
        }
        w *= defaultImageScale();
        h *= defaultImageScale();
        if (!mDefautImageView) {
            mDefautImageView = new QLabel(this);
            mDefautImageView->setObjectName(QLatin1String(kDefaultImageName));
            mDefautImageView->setScaledContents(true);
            mDefautImageView->setAttribute(Qt::WA_TranslucentBackground);
            mDefautImageView->show();
        }
        mDefautImageView->setGeometry(QRectF((W - w) / 2, (H - h) / 2, w, h).toRect());
        mDefautImageView->setPixmap(QPixmap::fromImage(defaultImage_));
    } else if (mDefautImageView) {
        // The child exists only while there is no picture. The pointer is reset because other
        // methods test it to learn whether the default image is showing.
        delete mDefautImageView;
        mDefautImageView = nullptr;
    }
    image_ = image;
    update();
    // The loading text follows the awaited task, so each change of picture also puts it up, moves
    // it or removes it.
    if (mTaskId < 1)
        removeLoadingIndicator();
    else
        displayLoadingIndicator();
}

void LumviImageView::displayLoadingIndicator()
{
    if (!showsLoadingText()) return;
    // QRect::bottom is the last row inside, so + 1 starts the text just below the default image.
    // Without one the text is centred in the whole view.
    const QRect frame = mDefautImageView ? QRect(0, mDefautImageView->geometry().bottom() + 1, width(), 32) : rect();
    if (!mLoadingLabel) {
        mLoadingLabel = new QLabel(kit::tr(QStringLiteral("shareapi_loading")), this);
        mLoadingLabel->setObjectName(QLatin1String(kLoadingLabelName));
        QFont f = mLoadingLabel->font();
        f.setPixelSize(12);
        mLoadingLabel->setFont(f);
        mLoadingLabel->setAlignment(Qt::AlignCenter);
        mLoadingLabel->setAttribute(Qt::WA_TranslucentBackground);
        QPalette p = mLoadingLabel->palette();
        p.setColor(QPalette::WindowText, kit::colorWith(QStringLiteral("bfbfbf")));
        mLoadingLabel->setPalette(p);
        mLoadingLabel->show();
    }
    mLoadingLabel->setGeometry(frame);
    // The default image child may have been created later and would then lie above the text.
    mLoadingLabel->raise();
}

void LumviImageView::removeLoadingIndicator()
{
    delete mLoadingLabel;
    mLoadingLabel = nullptr;
}

void LumviImageView::paintEvent(QPaintEvent*)
{
    if (image_.isNull() || width() <= 0 || height() <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Aspect fill: cover the view, cut what overflows.
    const QSizeF target = QSizeF(image_.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
    // A 400 x 200 picture in a 100 x 100 view grows to cover as 200 x 100 and starts at x = -50,
    // losing 50 on each side.
    const QRectF r((width() - target.width()) / 2, (height() - target.height()) / 2, target.width(), target.height());
    p.setClipRect(rect());
    p.drawImage(r, image_);
}

void LumviImageView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The default image has a fixed geometry and needs a new layout; a picture is fitted at each
    // paint. Passing a null image loses nothing, as none is held while the default shows.
    if (mDefautImageView) mySetImage(QImage());
}

void IconLumviImageView::setImageUrl(const QString& url)
{
    // The flag is never reset, so this holds for the rest of the view's life; imageUrl() keeps the
    // earlier address.
    if (ignore_) return;
    LumviImageView::setImageUrl(url);
}

void IconLumviImageView::setLocalImage(const QImage& image)
{
    ignore_ = true;
    image_ = image;
    update();
}

}  // namespace lv::server
