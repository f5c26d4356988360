#pragma once
// The paging picture carousel of the community banners: one banner picture
// per page, wrapping around endlessly both ways (pages: the last item, every
// item, the first item), moving on by itself every 5.0 s while it has two
// pictures or more (not while a finger drags it), reporting taps and page
// changes to its delegate. Drag sideways with the mouse to page; a click taps;
// an upright drag goes on to the list the carousel sits in (to pull it).
// The timer stops with the carousel (and when it leaves the screen).
#include "server/lvs_models.h"

#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

namespace lv::server {
class LVSManager;
class UIImageCache;
}  // namespace lv::server

namespace lv::community {

class JCTopicDelegate {
public:
    virtual ~JCTopicDelegate() = default;
    virtual void didClick(int index) = 0;
    virtual void currentPage(int page, int total) = 0;
};

class JCTopic : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAdvanceMs = 5000;

    JCTopic(server::LVSManager* manager, server::UIImageCache* cache, QWidget* parent = nullptr);
    ~JCTopic() override;

    void setPics(QList<server::LVSBannerItemPtr> items) { items_ = std::move(items); }
    void setJCdelegate(JCTopicDelegate* d) { delegate_ = d; }
    // Builds the pages, shows the first picture and starts the timer.
    void upDate();
    void releaseTimer();
    bool timerRunning() const { return timer_.isActive(); }

    int pageCount() const { return int(pics_.size()); }
    int currentPage() const { return currentPage_; }
    double contentOffset() const { return offset_; }
    // Scrolls to an offset (no animation), with the wrap-around jumps.
    void setContentOffset(double x);
    // The gesture and timer steps (also for tests).
    void scrollTopic();
    void beginDrag();
    void dragBy(double dx);
    void endDrag();
    void click(int page);
    // The picture address of a page of the padded row.
    QString pageUrl(int page) const;

protected:
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void hideEvent(QHideEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void scrollViewDidScroll();
    void startTimer();
    void layoutPages();
    void animateTo(double x);

    server::LVSManager* manager_;
    server::UIImageCache* cache_;
    QList<server::LVSBannerItemPtr> items_;
    QList<server::LVSBannerItemPtr> pics_;  // the padded row
    QList<QWidget*> pages_;
    QWidget* strip_ = nullptr;
    JCTopicDelegate* delegate_ = nullptr;
    QTimer timer_;
    QVariantAnimation scroll_;
    double offset_ = 0;
    bool flag_ = false;
    int currentPage_ = 0;
    int scrollTopicFlag_ = 0;
    bool dragging_ = false;
    double pressX_ = 0, lastX_ = 0;
    QPointF pressGlobal_;
    QPointer<QWidget> forwardTo_;  // an upright drag goes to the list around
    bool moved_ = false;
    bool built_ = false;
};

}  // namespace lv::community
