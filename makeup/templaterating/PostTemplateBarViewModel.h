#pragma once
// The bar a post's makeup shows on the makeup page instead of the part
// menus: rate the makeup (the rating popup, made on the first tap and kept
// until the page leaves the screen) and share the rendered look.
#include "LVSScoreViewModel.h"
#include "kit/Assets.h"

#include "platform/image.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace lv::makeup {

class PostTemplateBarViewModel : public QObject {
    Q_OBJECT
public:
    struct Services {
        lv::server::LVSManager* manager = nullptr;
        lv::Reachability* reachability = nullptr;
        // The post's makeup of the workflow state (null: none).
        std::function<std::shared_ptr<LVSMakeupTemplate>()> postTemplate;
        // The rendered look.
        std::function<lv::Image()> resultImage;
    };
    explicit PostTemplateBarViewModel(Services services, QObject* parent = nullptr);

    static QString rateTitle() { return lv::kit::tr(QStringLiteral("post_bar_rate")); }
    static QString shareTitle() { return lv::kit::tr(QStringLiteral("post_bar_share")); }
    static QString thanks() { return lv::kit::tr(QStringLiteral("post_bar_thanks")); }

    void scoreClicked();
    void shareClicked();
    // The page leaves the screen: the popup closes and is dropped.
    void pageWillDisappear();
    LVSScoreViewModel* score() const { return score_; }

signals:
    // A new popup to show (the page makes its view).
    void scoreOpened(lv::makeup::LVSScoreViewModel* score);
    void toastRequested(const QString& text);
    void shareRequested(const lv::Image& image);

private:
    Services s_;
    QPointer<LVSScoreViewModel> score_;
};

}  // namespace lv::makeup
