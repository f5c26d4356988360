#pragma once
// The banner row of a reading table: the banners' carousel (SocialBannerCell)
// kept over its row as the table scrolls, made again when the banners change.
// While the table's pull header shows over the top, the carousel steps aside
// and the row's painting (the picture in view) shows under the header.
#include "social/SocialBannerCell.h"

#include "server/lvs_models.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

namespace lv::server {
class LVSManager;
class UIImageCache;
}  // namespace lv::server

namespace lv::community {

class ReadingTable;

class BannerRow : public QObject {
    Q_OBJECT
public:
    static constexpr int kHeight = 125;

    BannerRow(ReadingTable* table, server::LVSManager* manager, server::UIImageCache* cache, int section, int row);
    // After the table reloaded: a new carousel when `rebuild` (none without banners).
    void update(const std::vector<server::LVSBannerItemPtr>& banners, bool rebuild);
    // Puts the carousel over its row (hidden while the row is out of view or the header shows).
    void place();
    SocialBannerCell* cell() const { return cell_; }
    // The index of the banner in view (0 without a carousel).
    int currentIndex() const;
    // Gets the index of a tapped banner.
    std::function<void(int)> selected;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ReadingTable* table_;
    // The viewport watched for paints; compared by address only, since its
    // events still arrive while the table is being destroyed.
    const QObject* viewport_;
    server::LVSManager* manager_;
    server::UIImageCache* cache_;
    int section_, row_;
    QPointer<SocialBannerCell> cell_;
};

}  // namespace lv::community
