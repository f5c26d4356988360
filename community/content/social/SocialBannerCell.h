#pragma once
// The banner row of the course feed and of the interest groups: the banner
// pictures as a carousel (JCTopic) with its page dots. The owner makes a new
// row when the banners change, sets its height and the block that gets the
// index of a tapped banner. The carousel's timer ends with the row.
#include "social/JCTopic.h"

#include <functional>

namespace lv::community {

class PageDots : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    void setNumberOfPages(int n);
    void setCurrentPage(int page);
    int numberOfPages() const { return pages_; }
    int currentPage() const { return current_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int pages_ = 0, current_ = 0;
};

class SocialBannerCell : public QWidget, public JCTopicDelegate {
    Q_OBJECT
public:
    SocialBannerCell(QList<server::LVSBannerItemPtr> items, server::LVSManager* manager, server::UIImageCache* cache,
                     QWidget* parent = nullptr);

    void setItemHeight(int height);
    int itemHeight() const { return itemHeight_; }
    void setItemSelected(std::function<void(int)> block) { itemSelected_ = std::move(block); }
    int currentIndex() const { return dots_ ? dots_->currentPage() : 0; }
    JCTopic* carousel() const { return carousel_; }
    PageDots* pageControl() const { return dots_; }

    // JCTopicDelegate
    void didClick(int index) override;
    void currentPage(int page, int total) override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void updateLayout();

    QList<server::LVSBannerItemPtr> items_;
    server::LVSManager* manager_;
    server::UIImageCache* cache_;
    int itemHeight_ = 125;
    std::function<void(int)> itemSelected_;
    JCTopic* carousel_ = nullptr;
    PageDots* dots_ = nullptr;
};

}  // namespace lv::community
