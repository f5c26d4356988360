/*
 * Shows banners as a row of pages that moves sideways by timer or by drag and wraps around at both
 * ends. upDate builds the pages from items_, with a copy of the last banner in front and of the
 * first behind. Timer, animation and drags all move the row through setContentOffset, which wraps
 * the offset, works out the current page and tells the delegate. Upright drags are handed over to
 * the surrounding list.
 */
#include "social/JCTopic.h"

#include "ui/LumviImageView.h"

#include "kit/Assets.h"
#include "kit/Metrics.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QMouseEvent>

#include <cmath>

namespace lv::community {

JCTopic::JCTopic(server::LVSManager* manager, server::UIImageCache* cache, QWidget* parent)
    : QWidget(parent), manager_(manager), cache_(cache)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    strip_ = new QWidget(this);
    timer_.setInterval(kAdvanceMs);
    connect(&timer_, &QTimer::timeout, this, &JCTopic::scrollTopic);
    connect(&scroll_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setContentOffset(v.toDouble()); });
}

JCTopic::~JCTopic()
{
    releaseTimer();
}

void JCTopic::releaseTimer()
{
    timer_.stop();
}

void JCTopic::startTimer()
{
    // The two padding copies count too, so 4 means at least two banners; a single one does not
    // advance by itself.
    if (pics_.size() >= 4) timer_.start();
}

QString JCTopic::pageUrl(int page) const
{
    const auto item = pics_.value(page);
    return item ? item->thumbnailUrl : QString();
}

void JCTopic::upDate()
{
    // An empty banner list shows nothing (there is no last item to pad with).
    pics_.clear();
    if (!items_.isEmpty()) {
        // Banners A, B, C become C, A, B, C, A, so banner k sits at row position k + 1 and either
        // end can scroll on into a copy.
        pics_ << items_.last();
        pics_ << items_;
        pics_ << items_.first();
    }
    qDeleteAll(pages_);
    pages_.clear();
    for (int k = 0; k < pics_.size(); ++k) {
        auto* view = new server::LumviImageView(manager_, cache_, strip_);
        view->setDefaultImage(kit::image("pic_normal").toImage());
        view->setAttribute(Qt::WA_TransparentForMouseEvents);
        view->show();
        pages_ << view;
    }
    built_ = true;
    layoutPages();
    // asked for once the pages have their size (the width is part of the request)
    for (int k = 0; k < pages_.size(); ++k)
        static_cast<server::LumviImageView*>(pages_[k])->setImageUrl(pics_[k]->thumbnailUrl);
    // Wrapping stays off until the row has reached the first real page, which the offset set below
    // normally does at once.
    flag_ = false;
    scroll_.stop();
    setContentOffset(pics_.isEmpty() ? 0 : width());
    timer_.stop();
    startTimer();
}

void JCTopic::layoutPages()
{
    const int w = width(), h = height();
    strip_->setGeometry(int(-offset_), 0, w * int(std::max<qsizetype>(1, pics_.size())), h);
    for (int k = 0; k < pages_.size(); ++k) pages_[k]->setGeometry(k * w, 0, w, h);
}

// Banner k lies at k + 1 page widths, so the offset is recomputed from the page and the new width.
void JCTopic::resizeEvent(QResizeEvent*)
{
    if (!built_) return;
    // keep the page in view
    offset_ = width() * (currentPage_ + 1);
    layoutPages();
}

void JCTopic::setContentOffset(double x)
{
    offset_ = x;
    // Runs before the strip moves because it may replace offset_ when wrapping; the strip then
    // goes straight to the corrected place.
    scrollViewDidScroll();
    strip_->move(int(std::lround(-offset_)), 0);
}

void JCTopic::scrollViewDidScroll()
{
    const double w = width();
    const int n = int(items_.size());
    if (n == 0 || w <= 0) return;
    if (std::abs(offset_ - w) < 0.5) flag_ = true;
    if (flag_) {
        // The copies look like the pages jumped to, so the jump does not show. With three banners
        // 300 wide, 0 becomes 900 and 1200 becomes 300.
        if (offset_ <= 0)
            offset_ = w * n;
        else if (offset_ >= w * (n + 1))
            offset_ = w;
    }
    currentPage_ = int(std::trunc(offset_ / w)) - 1;
    if (currentPage_ < 0) currentPage_ = 0;
    if (currentPage_ >= n) currentPage_ = n - 1;
    if (delegate_) delegate_->currentPage(currentPage_, n);
    // Holds the row position of the next page for the timer: page 0 sits at position 1, so the
    // next is 2.
    scrollTopicFlag_ = currentPage_ + 2;
}

void JCTopic::animateTo(double x)
{
    scroll_.stop();
    // Without a duration the row jumps at once, still through setContentOffset, so wrapping and
    // the delegate call take place.
    const int ms = kit::duration(300);
    if (ms <= 0) {
        setContentOffset(x);
        return;
    }
    scroll_.setStartValue(offset_);
    scroll_.setEndValue(x);
    scroll_.setDuration(ms);
    scroll_.start();
}

void JCTopic::scrollTopic()
{
    const int n = int(items_.size());
    if (n == 0) return;
    const int target = scrollTopicFlag_;
    // past the end copy the row starts again (the flag never runs away)
    scrollTopicFlag_ = target > n + 1 ? 1 : target + 1;
    animateTo(width() * std::clamp(target, 0, n + 1));
}

void JCTopic::beginDrag()
{
    dragging_ = true;
    // Stops the animation and the timer so that neither moves the row against the drag.
    scroll_.stop();
    timer_.stop();
}

void JCTopic::dragBy(double dx)
{
    setContentOffset(offset_ - dx);
}

void JCTopic::endDrag()
{
    dragging_ = false;
    // rest on the nearest page
    const double w = width();
    // Rounds to the nearer page: an offset of 760 with pages 300 wide settles at 900.
    if (w > 0 && !pics_.isEmpty()) animateTo(std::round(offset_ / w) * w);
    startTimer();
}

void JCTopic::click(int page)
{
    const int n = int(items_.size());
    if (!delegate_ || n == 0) return;
    // Turns a row position into a banner index: with three banners, positions 1 to 3 become 0 to
    // 2.
    delegate_->didClick((page + n + 1) % (n + 2));
}

namespace {

// The viewport of the scrolling list the carousel sits in, if any.
QWidget* listViewport(QWidget* w)
{
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(p->parentWidget()); area && area->viewport() == p) return p;
    return nullptr;
}

void sendMouse(QWidget* target, QEvent::Type type, const QPointF& globalPos, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, target->mapFromGlobal(globalPos), globalPos, Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &e);
}

}  // namespace

void JCTopic::mousePressEvent(QMouseEvent* e)
{
    pressX_ = lastX_ = e->position().x();
    pressGlobal_ = e->globalPosition();
    moved_ = false;
    forwardTo_ = nullptr;
    beginDrag();
}

void JCTopic::mouseMoveEvent(QMouseEvent* e)
{
    if (forwardTo_) {
        sendMouse(forwardTo_, QEvent::MouseMove, e->globalPosition(), Qt::LeftButton);
        return;
    }
    const double x = e->position().x();
    const QPointF travel = e->globalPosition() - pressGlobal_;
    // Decided once, before any sideways movement has counted. The press is replayed from its
    // original point so that the list sees the whole drag, and later events go to it until the
    // release.
    if (!moved_ && std::abs(travel.y()) >= 6 && std::abs(travel.y()) > std::abs(travel.x())) {
        // An upright drag belongs to the list around (pulling it to refresh).
        if (QWidget* viewport = listViewport(this)) {
            forwardTo_ = viewport;
            dragging_ = false;
            startTimer();
            sendMouse(viewport, QEvent::MouseButtonPress, pressGlobal_, Qt::LeftButton);
            sendMouse(viewport, QEvent::MouseMove, e->globalPosition(), Qt::LeftButton);
            return;
        }
    }
    if (!moved_ && std::abs(x - pressX_) < 6) return;
    moved_ = true;
    dragBy(x - lastX_);
    lastX_ = x;
}

void JCTopic::mouseReleaseEvent(QMouseEvent* e)
{
    if (forwardTo_) {
        QPointer<QWidget> target = forwardTo_;
        // Cleared before the release is sent, so the carousel is already out of forwarding while
        // the list handles it.
        forwardTo_ = nullptr;
        if (target) sendMouse(target, QEvent::MouseButtonRelease, e->globalPosition(), Qt::NoButton);
        return;
    }
    if (!moved_ && width() > 0) {
        dragging_ = false;
        startTimer();
        // The tapped position comes from the scrolled distance plus the point: offset 300 and x
        // 150 at width 300 give int(1.5) = 1, the first banner.
        click(int((offset_ + e->position().x()) / width()));
        return;
    }
    endDrag();
}

void JCTopic::hideEvent(QHideEvent*)
{
    // the carousel's timer stops when it leaves the screen
    timer_.stop();
}

void JCTopic::showEvent(QShowEvent*)
{
    // Does nothing before the first upDate, and leaves the timer stopped while a drag holds the
    // row.
    if (built_ && !dragging_) startTimer();
}

}  // namespace lv::community
