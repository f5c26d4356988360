#pragma once
// The base of every community screen: back by a rightward swipe (leaving the
// whole container a child screen lives in), the community waiting animation,
// the toast about newly arrived items, the sign-in sheet, opening content by
// its content type or by a banner, the one alert for failed server tasks and
// the retry view of a list that failed to load.
#include "social/CommunityServices.h"

#include "content/services/ContentRouting.h"

#include "base/BaseViewController.h"

#include <QPointer>

class QLabel;
class QPushButton;

namespace lv::community {

class SocialBaseViewController : public shell::BaseViewController {
    Q_OBJECT
public:
    explicit SocialBaseViewController(CommunityServices services, QWidget* parent = nullptr);

    const CommunityServices& services() const { return services_; }

    // The screen a swipe leaves: walking up the parents to the one whose
    // parent is a navigation controller.
    SocialBaseViewController* topSocialViewController();
    void swipeBack();

    void startSoicalWaiting();
    void stopSoicalWaiting();
    bool isSoicalWaiting() const { return waiting_ != nullptr; }
    // "为你更新了%d条精彩推荐", sliding down for 3 s.
    void showRefreshNewData(int n);
    QString lastRefreshToastText() const;
    virtual int bottomBarHeight() const { return 0; }

    // Presents the sign-in in its own navigation stack; `completed` gets true
    // once a member signed in, false when the account sync failed.
    void loginWithCompletionBlock(std::function<void(bool)> completed);
    void navigationWithCourse(const server::LVSCoursePtr& course);
    void navigationWithBannerItem(const server::LVSBannerItem& item);
    void navigationWithCourseType(int32_t type, const QString& id, const QString& url, const QString& scheme);
    // Carries out a routing decision (public for screens that route themselves).
    void openRoute(const ContentRoute& route);

    // The alert of a failed server task (nothing for no error or code 0).
    kit::AlertView* processError(const std::optional<server::LVError>& error, const QString& defaultMsg);
    // The retry view over (0, 44) to the bottom, made hidden on this screen;
    // the caller shows it and deletes it when it reloads.
    QPushButton* nodataWithNetworkError(QObject* target, std::function<void()> action);
    QPushButton* nodataWithNetworkError(QObject* target, std::function<void()> action, QRect frame);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    RoutingRules rules() const;

    CommunityServices services_;
    QPointer<QWidget> waiting_;  // the waiting animation
    QPointer<QLabel> toast_;
    QPoint pressAt_{-1, -1};
};

}  // namespace lv::community
