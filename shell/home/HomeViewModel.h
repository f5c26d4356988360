#pragma once
// The home screen's state and decisions: tile layout, paging and arrows, the
// feedback badge, the new-version mark, the makeup tip, the first-start
// introduction and the one-time launch animation, and what each tile opens.
#include "services/ShellPorts.h"

#include <QObject>
#include <QPointer>
#include <QRect>

class GlobalConfig;

namespace lv::shell {

// True when `file` exists inside `folder` (after resolving links and "..").
bool isInsideFolder(const QString& file, const QString& folder);

class HomeViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int page READ page NOTIFY pageChanged)
    Q_PROPERTY(QString feedbackBadge READ feedbackBadge NOTIFY feedbackBadgeChanged)
    Q_PROPERTY(bool makeupTipVisible READ makeupTipVisible NOTIFY makeupTipChanged)
public:
    enum Tile { Camera, Social, Beauty, Makeup, Puzzle, Module, Favourite, TileCount };
    Q_ENUM(Tile)

    struct Services {
        GlobalConfig* settings = nullptr;
        HomeContent* content = nullptr;
        Analytics* analytics = nullptr;
        Workflow* workflow = nullptr;
        CameraAccess* camera = nullptr;
        ShareHandler* share = nullptr;
        // The built-in page of an endpoint (8 "DefaultModuleUrl", 7 "AppRmd").
        std::function<QUrl(int endpoint)> endpointUrl;
        // Server pictures are used only from inside this folder (Documents).
        QString documentsDir;
        // Asks the server for the recommended makeups again (the makeup tile).
        std::function<void()> refreshMakeups;
        // The collage tile: asks the collage library for updates, and empties
        // the collage's photo tray (made when there is none).
        std::function<void()> updateCollageLibrary;
        std::function<void()> emptyCollageTray;
    };
    explicit HomeViewModel(Services services, QObject* parent = nullptr);

    // Layout in points of a W x H screen.
    static int gridTop(int h) { return h == 568 ? 106 : 70; }
    static QRect tileRect(Tile t, int w, int h);
    static QString tileImage(Tile t);
    static QPoint pageControlCenter(int w, int h);
    static QRect feedbackButtonRect(int w, int h);
    static QRect settingsButtonRect(int w, int h);
    static QRect arrowRect(bool right, int w, int h);
    // "" (hidden) below 1, the digit 1..9, "N" from 10.
    static QString badgeText(int n);
    // The page a scroll offset settles on: floor(x / W + 0.5) within 0..1.
    static int pageForOffset(double x, double w);

    int page() const { return page_; }
    bool leftArrowVisible() const { return leftArrow_; }
    bool rightArrowVisible() const { return rightArrow_; }
    QString feedbackBadge() const { return badgeText(content_ ? content_->replyNum() : 0); }
    bool makeupTipVisible() const { return tipVisible_; }
    bool touchesEnabled() const { return touches_; }
    bool tipSweepRunning() const { return sweepRunning_; }
    QString backgroundImage(int h) const;
    // A tile picture's name, or the absolute path of a downloaded icon.
    QString functionTileImage() const { return functionImage_; }
    QString favouriteTileImage() const;

    // Lifecycle.
    void load();
    void willAppear();
    void didAppear();
    void willDisappear();

    // Actions.
    void tileClicked(Tile t);
    void feedbackClicked();
    void settingClicked();
    void changeCurrentPage();
    void didScroll();
    void didEndDecelerating(double offsetX, double width);
    void didEndScrollingAnimation();
    void introductionFinished();
    void launchAnimationFinished();
    // The tip sweep: the view reports its end; a sweep cut short does not loop.
    void tipSweepFinished(bool completed);
    void versionChecked(bool found);

signals:
    void pageChanged(int page);
    void arrowsChanged();
    void feedbackBadgeChanged(const QString& text);
    void makeupTipChanged(bool visible);
    void newVersionChanged(bool visible);
    void touchesChanged(bool enabled);
    void backgroundChanged();
    void tileImagesChanged();
    // The view scrolls to a page (animated).
    void scrollToPage(int page, bool animated);
    // Page 2 without animation, then the scroll back over 1.0 s after 0.3 s.
    void showSecondPage();
    void runLaunchAnimation();
    void showIntroduction();
    void hideIntroduction();
    void startTipSweep();
    void openScreen(const lv::shell::ScreenRequest& request);
    void openLink(const QUrl& url);
    // The photo picker on the camera roll.
    void openPhotoPicker();
    // A message the view shows as an alert (title, message).
    void messageRequested(const QString& title, const QString& message);
    void releaseEngine();

private:
    using QObject::event;  // keeps the base class event(QEvent*) in view beside this one
    void event(const QString& name);
    void setArrows(bool left, bool right);
    void changeArrowState();
    void refreshSettingState();
    void openServerItem(const QVariantMap& item, bool viaShare);
    void openBuiltInPage(int endpoint, const QString& titleKey);
    void resetFunctionList();
    // The icon file when it is inside Documents and holds a picture.
    QString usableIcon(const QString& file) const;
    void initAnimation();
    void doAnimation();
    void doTipAnimation();

    Services s_;
    QPointer<HomeContent> content_;
    int page_ = 0;
    bool leftArrow_ = false, rightArrow_ = true;
    bool tipVisible_ = false, newVersion_ = false, touches_ = true;
    bool animPrepared_ = false, intro_ = false, sweepRunning_ = false;
    QString functionImage_ = QStringLiteral("home_module");
};

}  // namespace lv::shell
