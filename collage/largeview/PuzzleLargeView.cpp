#include "largeview/PuzzleLargeView.h"

#include "PuzzleManager.h"
#include "kit/Assets.h"
#include "largeview/ZNColorButton.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

namespace lv::collage {

PuzzleLargeView::PuzzleLargeView(PuzzleManager* library, QWidget* parent) : QWidget(parent), library_(library)
{
    image_ = new QLabel(this);
    image_->setScaledContents(true);
    progress_ = new QLabel(this);
    progress_->setAlignment(Qt::AlignCenter);
    progress_->setStyleSheet("background: #666666; color: white; border-radius: 11px;");
    failure_ = new QLabel(kit::tr("puzzle_manager_failed_to_download"), this);
    failure_->setAlignment(Qt::AlignCenter);
    failure_->setStyleSheet("color: white; font-size: 16px;");
    main_ = new ZNColorButton(this);
    connect(main_, &QPushButton::clicked, this, [this] { emit downloadStyle(current_); });
    cancel_ = new QPushButton("×", this);
    cancel_->setStyleSheet("color: white; font-size: 20px; border: none;");
    connect(cancel_, &QPushButton::clicked, this, [this] {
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
    QPainter(this).fillRect(rect(), QColor(0, 0, 0, 204));
}

void PuzzleLargeView::resizeEvent(QResizeEvent*)
{
    layoutViews();
}

void PuzzleLargeView::layoutViews()
{
    const int W = width(), H = height();
    image_->setGeometry((W - 240) / 2, (H - 320) / 2, 240, 320);
    main_->setGeometry((W - 123) / 2, H / 2 + 175, 123, 35);
    cancel_->setGeometry(W / 2 + 93, H / 2 + 177, 32, 32);
    progress_->setGeometry((W - 240) / 2, H / 2 + 182, 213, 22);
    failure_->setGeometry((W - 160) / 2, H / 2 - 197, 160, 27);
    left_->setGeometry(0, int((H - 59.5) / 2), 39, 60);
    right_->setGeometry(W - 39, int((H - 59.5) / 2), 39, 60);
    close_->setGeometry(W - 58, 15, 43, 43);
}

void PuzzleLargeView::setCurrentLargeImage(int index, int photoCount, const QVariantList& styles)
{
    styles_ = styles;
    photoCount_ = photoCount;
    current_ = std::clamp(index, 0, std::max(0, int(styles_.size()) - 1));
    refreshCurrentPage();
}

void PuzzleLargeView::showNextLargeImage()
{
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

void PuzzleLargeView::updateDataDownloading(int index)
{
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
    left_->setVisible(current_ > 0);
    right_->setVisible(current_ + 1 < styles_.size());
    if (current_ < 0 || current_ >= styles_.size()) return;
    const QVariantMap style = styles_[current_].toMap();
    QImage img = library_->getStyleBigThumbnail(style, photoCount_);
    if (img.isNull()) img = library_->getStyleThumbnail(style, photoCount_);
    image_->setPixmap(QPixmap::fromImage(img));
    const bool downloading = library_->isDownloading(style);
    progress_->setText(
        kit::tr("puzzle_manager_downloaded").arg(downloading ? library_->isDownloadingPercent(style) : 0));
    if (library_->needDownload(style)) {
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
    main_->setVisible(!downloading);
    progress_->setVisible(downloading);
    cancel_->setVisible(downloading);
}

}  // namespace lv::collage
