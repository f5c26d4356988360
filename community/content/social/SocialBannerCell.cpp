/*
 * Shows banners in a carousel with a strip of page dots over its lower edge. updateLayout() builds
 * both children on first use and afterwards fits them to the current width and item height. The
 * carousel reports taps and page changes through the delegate methods, which pass them on to the
 * owner's block or to the dots.
 */
#include "social/SocialBannerCell.h"

#include "kit/Metrics.h"

#include <QPainter>

namespace lv::community {

void PageDots::setNumberOfPages(int n)
{
    pages_ = n;
    setVisible(n > 1);  // hidden for a single page
    update();
}

void PageDots::setCurrentPage(int page)
{
    current_ = page;
    update();
}

void PageDots::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double step = 13;
    // Centres the row: three pages in a width of 320 give 147, 160 and 173.
    double x = (width() - step * pages_) / 2 + step / 2;
    for (int i = 0; i < pages_; ++i, x += step) {
        p.setPen(Qt::NoPen);
        p.setBrush(kit::colorWith(i == current_ ? "333333" : "e0e0e0"));
        p.drawEllipse(QPointF(x, height() / 2.0), 3.5, 3.5);
    }
}

SocialBannerCell::SocialBannerCell(QList<server::LVSBannerItemPtr> items, server::LVSManager* manager,
                                   server::UIImageCache* cache, QWidget* parent)
    : QWidget(parent), items_(std::move(items)), manager_(manager), cache_(cache)
{
    updateLayout();
}

void SocialBannerCell::setItemHeight(int height)
{
    itemHeight_ = height;
    updateLayout();
}

void SocialBannerCell::resizeEvent(QResizeEvent*)
{
    updateLayout();
}

void SocialBannerCell::updateLayout()
{
    const int w = width();
    if (!carousel_) {
        carousel_ = new JCTopic(manager_, cache_, this);
        carousel_->setGeometry(0, 0, w, itemHeight_);
        // The delegate is set while dots_ is still null; currentPage() checks for that.
        carousel_->setJCdelegate(this);
        carousel_->setPics(items_);
        carousel_->upDate();
        carousel_->show();
    } else {
        carousel_->setGeometry(0, 0, w, itemHeight_);
    }
    if (!dots_) {
        dots_ = new PageDots(this);
        // Taps on the strip go through to the carousel below.
        dots_->setAttribute(Qt::WA_TransparentForMouseEvents);
        dots_->setNumberOfPages(int(items_.size()));
        dots_->setCurrentPage(0);
    }
    // At the default height of 125 the strip covers 105 to 125.
    dots_->setGeometry(0, itemHeight_ - 20, w, 20);
    dots_->raise();
}

void SocialBannerCell::didClick(int index)
{
    // an index of an end copy is no banner
    if (index < 0 || index >= items_.size()) return;
    if (itemSelected_) itemSelected_(index);
}

void SocialBannerCell::currentPage(int page, int total)
{
    if (!dots_) return;
    dots_->setNumberOfPages(total);
    dots_->setCurrentPage(page);
}

}  // namespace lv::community
