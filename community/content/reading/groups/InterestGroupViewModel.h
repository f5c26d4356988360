#pragma once
// The interest-group tab of the community entrance: a banner row fed by the
// server over the groups in titled sections read from the application's
// group table. Tapping a group opens its article list.
#include "CommunityCommon.h"
#include "platform/paths.h"

#include <QObject>

namespace lv::community {

struct InterestSection {
    QString title;
    std::vector<server::LVSArticleGroupPtr> groups;  // empty for the banner section
};

// The application's group table (InterestGroups.json, built in) in a
// language: English for "en", Chinese otherwise. By default the program's
// language, so the groups screen and a group found by type read alike.
QByteArray interestGroupsTable(const QString& language = Strings::language());
// The sections of a group table: a JSON array of {"section", "list"}; a
// damaged table gives no sections.
std::vector<InterestSection> loadInterestSections(const QByteArray& table = interestGroupsTable());
// The group of a type, or null.
server::LVSArticleGroupPtr articleGroupByType(int type);
// The analytics event of a group type (201..205), or empty.
QString groupEvent(int type);

class InterestGroupViewModel : public QObject {
    Q_OBJECT
public:
    InterestGroupViewModel(CommunityEnv env, QObject* parent = nullptr);
    ~InterestGroupViewModel() override;

    const std::vector<InterestSection>& sections() const { return sections_; }
    const std::vector<server::LVSBannerItemPtr>& banners() const { return banners_; }
    bool takeBannerRebuild();
    bool isLoading() const { return task_ >= 1; }

    void load();
    void loadBannerView();
    void refresh(bool) { loadBannerView(); }
    int rowCount(int section) const;
    double rowHeight(int section) const { return section == 0 ? 125 : 70; }
    double footerHeight(int section) const { return section + 1 < int(sections_.size()) ? 24 : 0; }
    // The title drawn under a section: the next section's.
    QString footerTitle(int section) const;
    void selectRow(int section, int row);
    void bannerSelected(int index);

signals:
    void bannerChanged();
    void refreshEnded(bool newTime);
    void openGroup(lv::server::LVSArticleGroupPtr group);
    void openBanner(lv::server::LVSBannerItemPtr item);

private:
    void onTask(const TaskNotice& n);

    CommunityEnv env_;
    std::vector<InterestSection> sections_;
    std::vector<server::LVSBannerItemPtr> banners_;
    int32_t task_ = -1;
    bool bannerRebuild_ = false;
};

}  // namespace lv::community
