#include "social/LargeImageView.h"

#include "common/ImageHelper.h"
#include "kit/Alerts.h"
#include "kit/Assets.h"
#include "kit/Metrics.h"
#include "kit/ZoomImageView.h"
#include "platform/dispatch.h"

#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

namespace lv::community {

LargeImageView::LargeImageView(server::LVSManager* manager, QWidget* host) : PopupWindow(host), manager_(manager)
{
    imageView_ = new kit::ZoomImageView(this);
    imageView_->maximumScale = 3.0;
    imageView_->background = Qt::transparent;
    imageView_->installEventFilter(this);
    save_ = new QPushButton(kit::tr("LargeView_Save"), this);
    save_->setStyleSheet(
        QStringLiteral("QPushButton{color:white;border:none;border-radius:23px;font-size:16px;"
                       "background:rgba(0,0,0,110);}QPushButton:pressed{background:rgba(0,0,0,160);}"));
    auto* shadow = new QGraphicsDropShadowEffect(save_);
    shadow->setColor(QColor(0, 0, 0, int(255 * 0.7)));
    shadow->setOffset(0, 0);
    shadow->setBlurRadius(6);
    save_->setGraphicsEffect(shadow);
    connect(save_, &QPushButton::clicked, this, &LargeImageView::saveImage);
}

LargeImageView::~LargeImageView()
{
    taskFinished();
}

QRect LargeImageView::contentRect() const
{
    return save_->geometry();
}

void LargeImageView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QColor c = kit::colorWith("333333");
    c.setAlphaF(std::clamp(fade(), 0.0, 1.0));
    p.fillRect(rect(), c);
}

QImage LargeImageView::shownImage() const
{
    return imageView_->image();
}

QRectF LargeImageView::imageFrame() const
{
    return imageView_->geometry();
}

void LargeImageView::showImage(const QImage& image, const QRect& rect, const QString& url)
{
    open_ = true;
    if (parentWidget()) setGeometry(parentWidget()->rect());
    const QSizeF area = size().isEmpty() ? QSizeF(kit::kScreenWidth, kit::kScreenHeight) : QSizeF(size());
    save_->setGeometry(int((area.width() - 107) / 2), int(area.height() - 25 - 46), 107, 46);
    imageView_->setImage(image);
    imageView_->setGeometry(rect);
    setFade(0.2);
    save_->hide();
    QWidget::show();
    raise();
    const QSizeF fitted = ImageHelper::fitSize(QSizeF(image.size()), area);
    const QRectF to((area.width() - fitted.width()) / 2, (area.height() - fitted.height()) / 2, fitted.width(),
                    fitted.height());
    const QRectF from(rect);
    QPointer<LargeImageView> self(this);
    // grows from the thumbnail; then the full picture is fetched
    animate(
        1, kit::duration(300),
        [this, from, to](double t) {
            imageView_->setGeometry(QRectF(from.topLeft() + (to.topLeft() - from.topLeft()) * t,
                                           from.size() + (to.size() - from.size()) * t)
                                        .toRect());
        },
        [self, url] {
            if (!self || !self->open_) return;
            // the zoomable view covers the screen; the picture stays fitted in it
            self->imageView_->setGeometry(self->rect());
            self->save_->show();
            self->save_->raise();
            if (!url.isEmpty()) self->fetch(url);
        });
}

void LargeImageView::fetch(const QString& url)
{
    if (!manager_) return;
    const auto r = manager_->getImageSource(url, true, 0);
    if (!r || r->result != 0) return;
    if (r->taskId > 0) {
        mImageTaskId = r->taskId;
        listening_ << connect(manager_, &server::LVSManager::taskCompleted, this,
                              [this](const server::LVSTaskPtr& t, const server::LVSTaskResponsePtr& response) {
                                  onTaskEvent(t, response, true);
                              });
        listening_ << connect(manager_, &server::LVSManager::taskRemoved, this,
                              [this](const server::LVSTaskPtr& t) { onTaskEvent(t, nullptr, false); });
    } else if (r->items && !r->items->isEmpty()) {
        // in the cache already
        downloadCompleted(r->items->last().toByteArray());
    }
}

void LargeImageView::taskFinished()
{
    for (const auto& c : listening_) disconnect(c);
    listening_.clear();
    mImageTaskId = -1;
}

void LargeImageView::onTaskEvent(const server::LVSTaskPtr& task, const server::LVSTaskResponsePtr& response,
                                 bool completed)
{
    if (!task || mImageTaskId < 1 || task->tid() != mImageTaskId) return;
    taskFinished();
    if (completed && response && !response->error && response->result && !response->result->isEmpty())
        downloadCompleted(response->result->last().toByteArray());
}

void LargeImageView::downloadCompleted(const QByteArray& data)
{
    if (data.isEmpty()) return;
    lv::runInBackground(
        this, [data] { return lv::Image::fromData(data).uprightPixels(); },
        [this](QImage image) {
            // a picture that does not decode leaves the thumbnail
            if (!image.isNull()) imageView_->setImage(image);
        });
}

bool LargeImageView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == imageView_) {
        if (event->type() == QEvent::MouseButtonPress)
            pressAt_ = static_cast<QMouseEvent*>(event)->position().toPoint();
        if (event->type() == QEvent::MouseButtonRelease) {
            const QPoint d = static_cast<QMouseEvent*>(event)->position().toPoint() - pressAt_;
            if (d.manhattanLength() < 6) removeView();  // a tap, not a pan
        }
    }
    return PopupWindow::eventFilter(watched, event);
}

void LargeImageView::removeView()
{
    if (!open_) return;
    open_ = false;
    QPointer<LargeImageView> self(this);
    animate(0, kit::duration(200), {}, [self] {
        if (self && !self->open_) self->hide();
    });
    if (completedBlock) completedBlock();
}

void LargeImageView::hideWindow()
{
    taskFinished();
    removeView();
}

void LargeImageView::saveImage()
{
    if (!saver_) return;
    QPointer<LargeImageView> self(this);
    saver_(lv::Image(imageView_->image()), [self](int result) {
        if (!self) return;
        QString title, message;
        if (result == 0)
            title = kit::tr(QString::fromUtf8("保存成功"));
        else if (result == 1) {
            title = kit::tr("right_alerttip");
            message = kit::tr("right_album_ios67");
        } else
            return;  // other failures show nothing
        self->lastAlert_ = title;
        auto* alert = new kit::AlertView(title, message, kit::tr("right_alertknow"), {});
        alert->showIn(self);
    });
}

}  // namespace lv::community
