/*
 * Shows one style of a list at a time over a dimmed screen. Arrows, long enough drags, download
 * notices and the cancel button lead to refreshCurrentPage, which asks the library again and sets
 * every control from the answer, so no download state is kept here. setCurrentLargeImage supplies
 * the list that current_ indexes and has to come before the pages mean anything. Positions are
 * separate: layoutViews derives them from the widget's size and the drag offset. The main button
 * only emits the index and leaves the action to the receiver.
 */
#include "largeview/PuzzleLargeView.h"

#include "PuzzleManager.h"
#include "kit/Assets.h"
#include "largeview/ZNColorButton.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

namespace lv::collage {

namespace {

// A white large activity spinner: twelve spokes turning while it is shown.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent)
    {
        // Presses pass through to what lies below, so a drag can start on the spinner.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        timer_.setInterval(80);
        // Twelve ticks of 80 ms make one full turn in 960 ms.
        connect(&timer_, &QTimer::timeout, this, [this] {
            step_ = (step_ + 1) % 12;
            update();
        });
    }

protected:
    // The timer runs only between show and hide, so a hidden spinner asks for no repaints.
    void showEvent(QShowEvent*) override { timer_.start(); }
    void hideEvent(QHideEvent*) override { timer_.stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // With the origin in the middle every spoke is the same line, turned 30 degrees further
        // each time; twelve turns close the circle.
        p.translate(width() / 2.0, height() / 2.0);
        const double r = std::min(width(), height()) / 2.0;
        for (int i = 0; i < 12; ++i) {
            QColor c(Qt::white);
            // The added 12 keeps the remainder from going negative. With step_ 3, spoke 3 gets
            // alpha 1.0, spoke 2 about 0.94 and spoke 4, the furthest behind, about 0.31.
            c.setAlphaF(1.0 - 0.75 * ((12 + step_ - i) % 12) / 12.0);  // the leading spoke brightest
            p.setPen(QPen(c, 3, Qt::SolidLine, Qt::RoundCap));
            // Ending 1.5 short of the radius leaves room for the round cap of the 3-wide pen.
            p.drawLine(QPointF(0, -r * 0.5), QPointF(0, -r + 1.5));
            p.rotate(30);
        }
    }

private:
    QTimer timer_;
    int step_ = 0;
};

// "puzzle_style_default_thumb", or a drawn stand-in: four grey cells.
QImage defaultThumb()
{
    const QPixmap named = kit::image(QStringLiteral("puzzle_style_default_thumb"));
    if (!named.isNull()) return named.toImage();
    // The same 240 x 320 that layoutViews gives the picture, so the scaled label does not distort
    // it.
    QImage img(240, 320, QImage::Format_RGB32);
    img.fill(QColor("#e5e5e5"));
    QPainter p(&img);
    p.setPen(QPen(Qt::white, 6));
    // The inset of 3 is half the pen's width, so the frame's outer edge meets the edge of the
    // image.
    p.drawRect(QRect(3, 3, 234, 314));
    p.drawLine(120, 0, 120, 320);
    p.drawLine(0, 160, 240, 160);
    return img;
}

}  // namespace

// Siblings made later lie above earlier ones, so the picture is created first and everything else
// can be drawn over it.
PuzzleLargeView::PuzzleLargeView(PuzzleManager* library, QWidget* parent) : QWidget(parent), library_(library)
{
    image_ = new QLabel(this);
    image_->setScaledContents(true);
    loading_ = new QWidget(this);
    loading_->setAttribute(Qt::WA_StyledBackground);
    loading_->setAttribute(Qt::WA_TransparentForMouseEvents);
    loading_->setStyleSheet("background: rgba(0, 0, 0, 204); border-radius: 4px;");
    auto* spinner = new Spinner(loading_);
    // Taking half of 36 off each coordinate centres the spinner on (35, 25) in the 70-wide box,
    // over the caption.
    spinner->setGeometry(35 - 18, 25 - 18, 36, 36);
    auto* loadingText = new QLabel(kit::tr("puzzle_largeview_downloading"), loading_);
    loadingText->setGeometry(0, 40, 70, 30);
    loadingText->setAlignment(Qt::AlignCenter);
    loadingText->setStyleSheet("background: transparent; color: white; font-size: 14px;");
    loading_->hide();
    progressBox_ = new QWidget(this);
    progressBox_->setAttribute(Qt::WA_StyledBackground);
    progressBox_->setStyleSheet("background: #666666; border-radius: 11px;");
    progressFill_ = new QWidget(progressBox_);
    progressFill_->setAttribute(Qt::WA_StyledBackground);
    progressFill_->setStyleSheet("background: #93c525; border-radius: 11px;");
    // Created after the fill in the same box, so the percentage stays readable on top of the bar.
    progress_ = new QLabel(progressBox_);
    progress_->setAlignment(Qt::AlignCenter);
    progress_->setStyleSheet("background: transparent; color: white;");
    failure_ = new QLabel(kit::tr("puzzle_manager_failed_to_download"), this);
    failure_->setAlignment(Qt::AlignCenter);
    failure_->setStyleSheet("color: white; font-size: 16px;");
    main_ = new ZNColorButton(this);
    // current_ is read at the click, not when connecting, so the signal names the page shown at
    // that moment.
    connect(main_, &QPushButton::clicked, this, [this] { emit downloadStyle(current_); });
    cancel_ = new QPushButton("×", this);
    cancel_->setStyleSheet("color: white; font-size: 20px; border: none;");
    connect(cancel_, &QPushButton::clicked, this, [this] {
        // The range check matters for an empty list, where current_ is still 0. The refresh
        // afterwards shows whatever the library now reports instead of assuming the download has
        // stopped.
        if (current_ >= 0 && current_ < styles_.size()) library_->cancelDownloadWithStyle(styles_[current_].toMap());
        refreshCurrentPage();
    });
    left_ = new QPushButton("‹", this);
    right_ = new QPushButton("›", this);
    close_ = new QPushButton("✕", this);
    for (QPushButton* b : {left_, right_, close_}) b->setStyleSheet("color: white; font-size: 28px; border: none;");
    connect(left_, &QPushButton::clicked, this, &PuzzleLargeView::showPreviousLargeImage);
    connect(right_, &QPushButton::clicked, this, &PuzzleLargeView::showNextLargeImage);
    connect(close_, &QPushButton::clicked, this, [this] { emit removeLargeView(); });
}

void PuzzleLargeView::paintEvent(QPaintEvent*)
{
    // Alpha 204 of 255 is 80 percent black; the parent's content shows through for the rest.
    QPainter(this).fillRect(rect(), QColor(0, 0, 0, 204));
}

void PuzzleLargeView::resizeEvent(QResizeEvent*)
{
    layoutViews();
}

// Everything is placed from the centre of the widget. Only the picture and its loading box take
// dragOffset_, so the controls stay still while a page is dragged.
void PuzzleLargeView::layoutViews()
{
    const int W = width(), H = height();
    image_->setGeometry((W - 240) / 2 + dragOffset_, (H - 320) / 2, 240, 320);
    main_->setGeometry((W - 123) / 2, H / 2 + 175, 123, 35);
    cancel_->setGeometry(W / 2 + 93, H / 2 + 177, 32, 32);
    // At a width of 320 the bar runs from 40 to 253, exactly where the cancel button starts (160 +
    // 93). Both are centred 193 below the middle, so change their offsets together.
    progressBox_->setGeometry((W - 240) / 2, H / 2 + 182, 213, 22);
    progress_->setGeometry(0, 0, 213, 22);
    loading_->setGeometry((W - 70) / 2 + dragOffset_, (H - 70) / 2, 70, 70);
    failure_->setGeometry((W - 160) / 2, H / 2 - 197, 160, 27);
    left_->setGeometry(0, int((H - 59.5) / 2), 39, 60);
    right_->setGeometry(W - 39, int((H - 59.5) / 2), 39, 60);
    close_->setGeometry(W - 58, 15, 43, 43);
}

// Keeps its own copy of the list, so later changes to the caller's list do not show until this is
// called again.
void PuzzleLargeView::setCurrentLargeImage(int index, int photoCount, const QVariantList& styles)
{
    styles_ = styles;
    photoCount_ = photoCount;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. Index 9 of 4 styles becomes 3; an empty list gives 0.
    current_ = std::clamp(index, 0, std::max(0, int(styles_.size()) - 1));
    refreshCurrentPage();
}

void PuzzleLargeView::showNextLargeImage()
{
    // On the last page the index stays put and the page is merely refreshed.
    if (current_ + 1 < styles_.size()) ++current_;
    refreshCurrentPage();
}

void PuzzleLargeView::showPreviousLargeImage()
{
    if (current_ > 0) --current_;
    refreshCurrentPage();
}

bool PuzzleLargeView::leftArrowShown() const
{
    // isHidden tells what refreshCurrentPage chose for the arrow even while this view itself is
    // not on screen, when isVisible would be false.
    return !left_->isHidden();
}
bool PuzzleLargeView::rightArrowShown() const
{
    return !right_->isHidden();
}
bool PuzzleLargeView::failureShown() const
{
    return !failure_->isHidden();
}
bool PuzzleLargeView::loadingShown() const
{
    return !loading_->isHidden();
}
int PuzzleLargeView::progressFillWidth() const
{
    return progressFill_->width();
}
QImage PuzzleLargeView::shownImage() const
{
    return shown_;
}

// Pages follow a sideways drag; one that goes a fifth of the width on turns
// the page, a shorter one springs back.
void PuzzleLargeView::mousePressEvent(QMouseEvent* e)
{
    // A set dragFrom_ marks a drag in progress; moves and releases without one are ignored.
    dragFrom_ = e->position().toPoint();
    dragOffset_ = 0;
}

void PuzzleLargeView::mouseMoveEvent(QMouseEvent* e)
{
    if (!dragFrom_) return;
    int dx = e->position().toPoint().x() - dragFrom_->x();
    // On the first page a pull of 90 to the right moves the picture only 30.
    if ((dx > 0 && current_ == 0) || (dx < 0 && current_ + 1 >= styles_.size())) dx /= 3;  // resists at the ends
    dragOffset_ = dx;
    layoutViews();
}

void PuzzleLargeView::mouseReleaseEvent(QMouseEvent* e)
{
    if (!dragFrom_) return;
    // Measured from the pointer, not from the damped dragOffset_. At a width of 320 the limit is
    // 64: -64 turns to the next page, -63 does not.
    const int dx = e->position().toPoint().x() - dragFrom_->x();
    dragFrom_.reset();
    // The offset is cleared before the page changes, so the next picture appears centred.
    dragOffset_ = 0;
    layoutViews();
    if (dx <= -width() / 5)
        showNextLargeImage();
    else if (dx >= width() / 5)
        showPreviousLargeImage();
}

void PuzzleLargeView::updateDataDownloading(int index)
{
    // Matching current_ is not enough, since current_ is 0 for an empty list too.
    if (index == current_ && index >= 0 && index < styles_.size()) refreshCurrentPage();
}

void PuzzleLargeView::updateDataDownloaded(int index)
{
    if (index != current_ || index < 0 || index >= styles_.size()) return;
    // A short pause before the refresh, without holding the main thread.
    QTimer::singleShot(50, this, &PuzzleLargeView::refreshCurrentPage);
}

void PuzzleLargeView::refreshCurrentPage()
{
    // Set before the range check, so an empty list hides both arrows; the rest of the page is then
    // left as it was.
    left_->setVisible(current_ > 0);
    right_->setVisible(current_ + 1 < styles_.size());
    if (current_ < 0 || current_ >= styles_.size()) return;
    const QVariantMap style = styles_[current_].toMap();
    // The loading box test needs to see whether this large preview is null, so the smaller
    // pictures may fill img only after it.
    QImage img = library_->getStyleBigThumbnail(style, photoCount_);
    // No large preview yet: it is on its way over Wi-Fi (never fetched otherwise).
    loading_->setVisible(img.isNull() && library_->fetchesLargePreviews() &&
                         !style.value("bigthumbabsoluteurl").toString().isEmpty());
    loading_->raise();
    if (img.isNull()) img = library_->getStyleThumbnail(style, photoCount_);
    if (img.isNull()) img = defaultThumb();
    shown_ = img;
    image_->setPixmap(QPixmap::fromImage(img));
    const bool downloading = library_->isDownloading(style);
    const int percent = downloading ? std::clamp(library_->isDownloadingPercent(style), 0, 100) : 0;
    progress_->setText(kit::tr("puzzle_manager_downloaded").arg(percent));
    // Integer arithmetic: 50 percent gives 106 of 213. The clamp above keeps the fill inside the
    // bar.
    progressFill_->setGeometry(0, 0, percent * 213 / 100, 22);
    if (library_->needDownload(style)) {
        // One button serves both looks, so each branch sets both states; a state left out would
        // keep the colours of the other look.
        main_->setColors({QColor("#92c525")}, 0);
        main_->setColors({QColor(0x7e, 0xac, 0x1b, 230)}, 1);
        main_->setText(kit::tr(library_->isDownloadFailed(style) ? "puzzle_manager_retry_to_download"
                                                                 : "puzzle_manager_to_download_template"));
        main_->setStyleSheet("color: white;");
    } else {
        main_->setColors({Qt::white, QColor("#e5e5e5")}, 0);
        main_->setColors({QColor("#b2b2b2")}, 1);
        main_->setText(kit::tr("puzzle_apply_template"));
        main_->setStyleSheet("color: #333333;");
    }
    failure_->setVisible(library_->isDownloadFailed(style));
    // The bar and the cancel button take the main button's place during a download, so the style
    // cannot be requested again from this page meanwhile.
    main_->setVisible(!downloading);
    progressBox_->setVisible(downloading);
    cancel_->setVisible(downloading);
}

}  // namespace lv::collage
