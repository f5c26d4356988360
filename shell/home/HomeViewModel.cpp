/*
 * Decides what the home screen shows and where its buttons lead, without touching a widget: state
 * goes out through getters and signals, and a tap becomes a request for a screen, the photo picker
 * or a link. The view connects its slots and then calls load(), which starts the introduction or
 * prepares the launch animation. That animation passes through initAnimation, doAnimation and
 * launchAnimationFinished, and animPrepared_ keeps the last two from acting out of turn. While
 * scrolling, the arrows are set again when the movement has ended.
 */
#include "home/HomeViewModel.h"

#include "base/LinkRules.h"
#include "common/GlobalConfig.h"
#include "kit/Assets.h"
#include "platform/image.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace lv::shell {

bool isInsideFolder(const QString& file, const QString& folder)
{
    if (file.isEmpty() || folder.isEmpty()) return false;
    // The canonical path has links and ".." resolved and is empty for a missing file, so a file
    // that does not exist counts as outside.
    const QString f = QFileInfo(file).canonicalFilePath();
    const QString d = QDir(folder).canonicalPath();
    // The added "/" keeps a sibling with the same beginning out: "/a/Documents2/x" is not inside
    // "/a/Documents".
    return !f.isEmpty() && !d.isEmpty() && f.startsWith(d + "/");
}

HomeViewModel::HomeViewModel(Services services, QObject* parent)
    : QObject(parent), s_(std::move(services)), content_(s_.content)
{
    if (content_) {
        connect(content_, &HomeContent::replyNumChanged, this,
                [this](int n) { emit feedbackBadgeChanged(badgeText(n)); });
        connect(content_, &HomeContent::hasFunctionChanged, this, &HomeViewModel::resetFunctionList);
        connect(content_, &HomeContent::functionIconChanged, this, &HomeViewModel::resetFunctionList);
        connect(content_, &HomeContent::hasRecommendChanged, this, &HomeViewModel::tileImagesChanged);
        connect(content_, &HomeContent::recommendIconChanged, this, &HomeViewModel::tileImagesChanged);
        connect(content_, &HomeContent::backgroundChanged, this, &HomeViewModel::backgroundChanged);
        connect(content_, &HomeContent::makeupTemplatesUpdated, this, [this] {
            const bool show = s_.settings && s_.settings->value<kMakeupNewTemplateNumber>() != 0;
            // The assignment in the argument is done before the signal goes out, so slots already
            // find the new state.
            if (show != tipVisible_) emit makeupTipChanged(tipVisible_ = show);
        });
    }
}

// Rectangles are relative to the widget that holds both pages, and page 2 begins at x = w. With w
// = 320 the left column spans 35 to 160, the right one begins at 160, and Favourite lies at x =
// 355.
QRect HomeViewModel::tileRect(Tile t, int w, int h)
{
    const int top = gridTop(h);
    switch (t) {
    case Camera:
        return {35, top, 125, 125};
    case Social:
        return {w / 2, top, 125, 125};
    case Beauty:
        return {35, top + 125, 125, 125};
    case Makeup:
        return {w / 2, top + 125, 125, 125};
    case Puzzle:
        return {35, top + 250, 125, 125};
    case Module:
        return {w / 2, top + 250, 125, 125};
    case Favourite:
        return {w + 35, top, 125, 125};
    default:
        return {};
    }
}

QString HomeViewModel::tileImage(Tile t)
{
    // Indexed by the tile's value, so the order must follow the Tile enum.
    static const char* names[] = {"home_selfCapture", "home_zuRevu", "home_beauty",   "home_makeup",
                                  "home_puzzle",      "home_module", "home_favourite"};
    return t >= 0 && t < TileCount ? QString::fromLatin1(names[t]) : QString();
}

QPoint HomeViewModel::pageControlCenter(int w, int h)
{
    // A height of 568 gives y = 539, a height of 480 gives 455.
    return {w / 2, h - 25 - (h == 568 ? 4 : 0)};
}

QRect HomeViewModel::feedbackButtonRect(int w, int h)
{
    return {w - 109, h - 54 + (h == 568 ? 0 : 4), 44, 44};
}

QRect HomeViewModel::settingsButtonRect(int w, int h)
{
    return {w - 57, h - 54 + (h == 568 ? 0 : 4), 44, 44};
}

QRect HomeViewModel::arrowRect(bool right, int w, int h)
{
    return {right ? w - 40 : 0, (h - 47) / 2, 40, 47};
}

QString HomeViewModel::badgeText(int n)
{
    // The empty text makes the view hide the badge. 9 shows as "9", 10 and above as "N".
    if (n < 1) return {};
    if (n >= 10) return QStringLiteral("N");
    return QString::number(n);
}

int HomeViewModel::pageForOffset(double x, double w)
{
    if (w <= 0) return 0;
    // Rounds to the nearer page: with w = 320, offset 159 gives page 0 and 160 gives page 1.
    return std::clamp(int(std::floor(x / w + 0.5)), 0, 1);
}

QString HomeViewModel::backgroundImage(int h) const
{
    // A server background only when it is a file inside the sandbox's Documents.
    if (content_ && isInsideFolder(content_->background(), s_.documentsDir)) return content_->background();
    return h == 568 ? QStringLiteral("home_background.jpg") : QStringLiteral("home_background960.jpg");
}

QString HomeViewModel::usableIcon(const QString& file) const
{
    if (!isInsideFolder(file, s_.documentsDir)) return {};
    // The picture is decoded here to make sure that it can be shown. The path returned is
    // absolute, which is how the view tells a file from a built-in name.
    return lv::pictureFromFile(file).isNull() ? QString() : QFileInfo(file).canonicalFilePath();
}

void HomeViewModel::resetFunctionList()
{
    const QString path = content_ ? content_->functionIcon() : QString();
    // The built-in picture returns only when there is neither an icon nor a function. A function
    // without an icon is still reported as shown.
    if (path.isEmpty() && !(content_ && content_->hasFunction())) {
        functionImage_ = tileImage(Module);
    } else {
        event("overall_promotionshow");
        // A file that is missing or no picture leaves the tile as it was.
        if (const QString icon = usableIcon(path); !icon.isEmpty()) functionImage_ = icon;
    }
    emit tileImagesChanged();
}

QString HomeViewModel::favouriteTileImage() const
{
    // Worked out anew at each call, unlike the function tile, whose image is kept in
    // functionImage_.
    if (content_ && content_->hasRecommend())
        if (const QString icon = usableIcon(content_->recommendIcon()); !icon.isEmpty()) return icon;
    return tileImage(Favourite);
}

void HomeViewModel::event(const QString& name)
{
    if (s_.analytics) s_.analytics->event(name);
}

void HomeViewModel::setArrows(bool left, bool right)
{
    if (left == leftArrow_ && right == rightArrow_) return;
    leftArrow_ = left;
    rightArrow_ = right;
    emit arrowsChanged();
}

void HomeViewModel::load()
{
    resetFunctionList();
    animPrepared_ = false;
    // Without settings neither the introduction nor the launch animation begins, so their later
    // steps use s_.settings untested.
    if (!s_.settings) return;
    if (s_.settings->value<kShouldDisplayGuideView2_4>()) {
        intro_ = true;
        emit showIntroduction();
    } else if (s_.settings->value<kAppLanchedAnimation>()) {
        initAnimation();
    }
}

void HomeViewModel::introductionFinished()
{
    if (!intro_) return;
    intro_ = false;
    s_.settings->setValue<kShouldDisplayGuideView2_4>(false);
    s_.settings->synchronous();
    emit hideIntroduction();
    initAnimation();
    // didAppear() may have passed while the introduction was up and found nothing prepared, so the
    // animation is started from here.
    doAnimation();
}

// Puts page 2 in view so that the launch scroll can run back to page 1. page_ is left alone, and
// touches stay off until the animation ends or the screen goes away.
void HomeViewModel::initAnimation()
{
    animPrepared_ = true;
    setArrows(false, false);
    touches_ = false;
    emit touchesChanged(false);
    emit showSecondPage();
}

void HomeViewModel::doAnimation()
{
    if (!animPrepared_) return;
    emit runLaunchAnimation();
}

void HomeViewModel::launchAnimationFinished()
{
    // The view reports both the end and the deletion of its animation; the second call stops here.
    if (!animPrepared_) return;
    setArrows(false, true);
    s_.settings->setValue<kAppLanchedAnimation>(false);
    s_.settings->synchronous();
    touches_ = true;
    emit touchesChanged(true);
    animPrepared_ = false;
}

void HomeViewModel::willAppear()
{
    // Hidden first, so that the tip comes back only if doTipAnimation() still finds new templates.
    if (tipVisible_) emit makeupTipChanged(tipVisible_ = false);
    refreshSettingState();
    doTipAnimation();
}

void HomeViewModel::didAppear()
{
    emit releaseEngine();
    // The setting stays true until launchAnimationFinished() clears it; after that, later
    // appearances do not play the animation.
    if (s_.settings && s_.settings->value<kAppLanchedAnimation>()) doAnimation();
}

void HomeViewModel::willDisappear()
{
    // Leaving during the launch animation must not leave the screen closed to the mouse.
    if (!touches_) {
        touches_ = true;
        emit touchesChanged(true);
    }
}

void HomeViewModel::refreshSettingState()
{
    const bool show = s_.analytics && s_.analytics->hasNewVersion() && s_.settings &&
                      s_.settings->value<kSettingsLatestVersionChecked>() == 0;
    if (show != newVersion_) emit newVersionChanged(newVersion_ = show);
}

void HomeViewModel::versionChecked(bool found)
{
    // The same rule as in refreshSettingState(), but with the result handed in instead of asked
    // from analytics.
    const bool show = found && s_.settings && s_.settings->value<kSettingsLatestVersionChecked>() == 0;
    if (show != newVersion_) emit newVersionChanged(newVersion_ = show);
}

void HomeViewModel::doTipAnimation()
{
    if (!s_.settings || s_.settings->value<kMakeupNewTemplateNumber>() == 0) return;
    if (!tipVisible_) emit makeupTipChanged(tipVisible_ = true);
    // One sweep at a time: a new start while one runs only restarts it.
    sweepRunning_ = true;
    emit startTipSweep();
}

void HomeViewModel::tipSweepFinished(bool completed)
{
    sweepRunning_ = false;
    // Each round reads the template number again, so the sweep stops repeating once it is 0.
    if (completed) doTipAnimation();
}

void HomeViewModel::changeCurrentPage()
{
    page_ = page_ == 0 ? 1 : 0;
    emit pageChanged(page_);
    // The arrows are not changed here; they follow when the view reports the end of the scroll.
    emit scrollToPage(page_, true);
}

void HomeViewModel::didScroll()
{
    setArrows(false, false);
}

void HomeViewModel::didEndDecelerating(double x, double w)
{
    const int p = pageForOffset(x, w);
    if (p != page_) {
        page_ = p;
        emit pageChanged(p);
    }
    // Needed even when the page is the same: didScroll() hid both arrows, and a drag that snaps
    // back has to restore them.
    changeArrowState();
}

void HomeViewModel::didEndScrollingAnimation()
{
    changeArrowState();
}

void HomeViewModel::changeArrowState()
{
    setArrows(page_ == 1, page_ == 0);
}

void HomeViewModel::openServerItem(const QVariantMap& item, bool viaShare)
{
    const QUrl url(item.value("url").toString());
    if (item.value("redirect").toInt() == 1) {
        // Only web addresses and store links leave the application; anything else is dropped.
        if (linkAction(url, LinkOrigin::FirstPage, storeHost()) == LinkAction::OpenOutside || isWebUrl(url))
            emit openLink(url);
        // An item marked as a redirect ends here even if its link was dropped; it does not fall
        // back to the web screen.
        return;
    }
    // The share layer gets the first try, and the web screen opens only if it did not handle the
    // link.
    if (viaShare && s_.share && s_.share->handleUrl(url)) return;
    ScreenRequest r{"WebViewController"};
    r.url = url;
    r.title = item.value("title").toString();
    r.flags = 1;
    r.buttonFlags = 8;
    emit openScreen(r);
}

// The server's built-in page of an endpoint, when no server item is set.
void HomeViewModel::openBuiltInPage(int endpoint, const QString& titleKey)
{
    ScreenRequest r{"WebViewController"};
    r.url = s_.endpointUrl ? s_.endpointUrl(endpoint) : QUrl();
    r.title = kit::tr(titleKey);
    r.flags = 8;
    r.buttonFlags = 8;
    emit openScreen(r);
}

// Workflow settings are made before the request is emitted, so that directly connected slots find
// them in place.
void HomeViewModel::tileClicked(Tile t)
{
    auto push = [this](const QString& screen, int type = 0) {
        ScreenRequest r{screen};
        r.type = type;
        emit openScreen(r);
    };
    switch (t) {
    case Camera:
        event("overall_selfcapture");
        if (s_.workflow) s_.workflow->setFaceType(1);
        // No camera gives a message and no new screen. A camera without access, or no camera
        // service at all, leads to the warning screen.
        if (s_.camera && !s_.camera->hasCamera())
            emit messageRequested(kit::tr("no_camera_found"), kit::tr("no_camera_found_detail"));
        else if (s_.camera && s_.camera->canAccessCamera())
            push("CameraViewController");
        else
            push("RightWarningViewController", 1);
        break;
    case Social:
        event("overall_school");
        push("SocialEntranceViewController");
        break;
    case Beauty:
        event("overall_beautify");
        if (s_.workflow) s_.workflow->setFaceType(2);
        emit openPhotoPicker();
        break;
    case Makeup:
        event("overall_makeup");
        if (s_.workflow) s_.workflow->setFaceType(0);
        if (s_.refreshMakeups) s_.refreshMakeups();
        // Both settings must be on for the album screen; otherwise the user picks a photo.
        if (s_.settings && s_.settings->value<kShouldDisplayMakeupGuid>() && s_.settings->value<kMakeupGuide>()) {
            if (s_.workflow) s_.workflow->setPhotoSource(1);
            push("AlbumViewController");  // the built-in model photo
        } else {
            if (s_.workflow) s_.workflow->setPhotoSource(0);
            emit openPhotoPicker();
        }
        break;
    case Puzzle:
        if (s_.updateCollageLibrary) s_.updateCollageLibrary();
        event("overall_pintu");
        if (s_.workflow) {
            s_.workflow->setFaceType(3);
            s_.workflow->setPuzzleSelectMode(0);
        }
        if (s_.emptyCollageTray) s_.emptyCollageTray();
        emit openPhotoPicker();
        break;
    case Module: {
        const QVariantMap item = s_.settings ? s_.settings->value<kHomeFunction>() : QVariantMap();
        if (!item.isEmpty()) {
            event("overall_promotion");
            // Unlike the favourite tile, this one offers its link to the share layer first.
            openServerItem(item, true);
        } else {
            openBuiltInPage(8, "takePhotoSkill");
        }
        break;
    }
    case Favourite: {
        event("overall_apprmd");
        event("overall_apprmdshow");
        // Tested first, so that the settings are written on the first tap and not on each one.
        if (s_.settings && s_.settings->value<kSettingRecommendNew>()) {
            s_.settings->setValue<kSettingRecommendNew>(false);
            s_.settings->synchronous();
        }
        const QVariantMap item = s_.settings ? s_.settings->value<kSettingRecommend>() : QVariantMap();
        if (!item.isEmpty()) {
            openServerItem(item, false);
        } else {
            openBuiltInPage(7, "application_recommend_title");
        }
        break;
    }
    default:
        break;
    }
}

void HomeViewModel::feedbackClicked()
{
    event("overall_talk");
    emit openScreen(ScreenRequest{"FeedbackViewController"});
}

void HomeViewModel::settingClicked()
{
    event("overall_settings");
    emit openScreen(ScreenRequest{"SettingDetailController"});
}

}  // namespace lv::shell
