#pragma once
// The recommended makeups of makeup try-on: complete looks published on the
// server, listed in the whole-look bar right after its first template.
// Choosing one wears its look on the current face; while it is worn an info
// panel hangs at the photo's right edge: the large panel (author, level,
// description, a button to the tutorial) or the small tab that reopens it.
// Which of the two shows is the process's preference (the workflow state's
// recommendMakeupSmallPanel). The panels follow the page: they close while
// another part's bar is open, the bar is closed, the photo is compared or
// the points are adjusted, and the preferred one comes back after.
#include "makeuppage/MakeupPageViewModel.h"
#include "server/lvs_makeup_records.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

class DataSourceController;

namespace lv::makeup {

class RecommendMakeupPanelViewModel : public QObject {
    Q_OBJECT
public:
    using Items = QList<lv::server::RecommendMakeupItemPtr>;
    struct Services {
        // The look's INI text once the server client has loaded it.
        std::function<std::optional<QByteArray>(const QString& mid)> lookData;
        // The tutorial page (an http or https address) with its title.
        std::function<void(const QUrl& url, const QString& title)> openTutorial;
        MakeupTemplateSource* templates = nullptr;
        MakeupAnalytics* analytics = nullptr;
        DataSourceController* workflow = nullptr;  // the panel preference
    };
    enum class Panel { None, Large, Small };

    // The recommended makeups of the workflow state's list (entries that are
    // no recommended makeup are skipped).
    static Items itemsOf(const QVariantList& list);

    RecommendMakeupPanelViewModel(MakeupPageViewModel* page, Items items, Services services, QObject* parent = nullptr);

    int count() const { return int(items_.size()); }
    lv::server::RecommendMakeupItemPtr item(int i) const { return i >= 0 && i < count() ? items_[i] : nullptr; }
    // The icon address of button i: the item's icon once its look has
    // arrived, else empty (the default icon, and the tap does nothing).
    QString iconUrl(int i) const;
    // Index of the look being worn (-1 none).
    int current() const { return current_; }

    // A tap on recommended button i; false when nothing was applied.
    bool select(int i);

    Panel shown() const { return shown_; }
    bool smallPreferred() const;
    void resetPanel();
    void showLargePanel();
    void showSmallPanel();
    // `bySender`: the panel's own button: the other panel shows and becomes the preference.
    void closeLargePanel(bool bySender);
    void closeSmallPanel(bool bySender);
    void closeAllPanels();
    // Opens the worn look's tutorial.
    void lookup();

public slots:
    // Called on every completed task of the server client: icons of looks
    // that have arrived.
    void refreshIcons() { emit iconsChanged(); }

signals:
    void panelChanged();
    void iconsChanged();

private:
    void followPage();
    bool hasData(int i) const;

    QPointer<MakeupPageViewModel> page_;
    Items items_;
    Services s_;
    int current_ = -1;
    Panel shown_ = Panel::None;
};

}  // namespace lv::makeup
