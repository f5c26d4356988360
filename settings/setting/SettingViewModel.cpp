/*
 * Decides what the settings drawer shows and where its taps lead. Each content panel is backed by
 * a slot, a group of settings keys plus a built-in endpoint. Change signals from the content
 * source are passed on as panel or badge signals, and the view then asks for the current values.
 * Taps end in a `pushViewController` signal, except a redirect record, whose address goes to the
 * link rules or the system. The services may be null, so they are checked before use and the
 * panels then show their built-in look.
 */
#include "setting/SettingViewModel.h"

#include "services/AnalyticsHelper.h"
#include "services/RemoteResources.h"

#include "common/DataSourceController.h"
#include "kit/Assets.h"
#include "server/zn_mockup.h"

#include <QFileInfo>

namespace lv::settings {

// The badge state is set here without a signal, so a view has to read `aboutBadge()` once when it
// is built and follow `aboutBadgeChanged` afterwards.
SettingViewModel::SettingViewModel(Services services, QObject* parent) : QObject(parent), s_(std::move(services))
{
    // Until a check answers, the badge follows what the last one found.
    aboutBadge_ = s_.analytics && s_.analytics->hasNewVersion() && s_.settings &&
                  s_.settings->intForKey(kSettingsLatestVersionChecked) == 0;
    if (RemoteResources* c = s_.content) {
        connect(c, &RemoteResources::hasModuleChanged, this, [this] { resetModule(); });
        connect(c, &RemoteResources::hasFavouriteChanged, this, [this] { resetFavourite(); });
        connect(c, &RemoteResources::hasRecommendChanged, this, [this] { resetRecommend(); });
        connect(c, &RemoteResources::replyNumChanged, this, [this] { refreshFeedbackNumber(); });
    }
}

// Maps a panel to its keys, endpoint and title text. Social has no slot of its own and would get
// the Recommend one. No caller relies on that: `panel()` returns before asking and the community
// tap does not go through `openSlot()`.
SettingViewModel::Slot SettingViewModel::slotOf(Panel p)
{
    switch (p) {
    case Module:
        return {kSettingModule, kSettingModuleIcon, kModuleNewTag, server::kEndpointDefaultModuleUrl, "takePhotoSkill"};
    case Favourite:
        return {kSettingFavourite, kSettingFavouriteIcon, kSettingFavouriteNew, server::kEndpointDefaultFavouriteUrl,
                "module_favourite"};
    case Recommend:
    case Social:
        break;
    }
    return {kSettingRecommend, kSettingRecommendIcon, kSettingRecommendNew, server::kEndpointAppRmd,
            "application_recommend_title"};
}

bool SettingViewModel::hasSlot(Panel p) const
{
    // Without a content source no slot counts as filled, so `panel()` keeps the built-in picture
    // and texts.
    if (!s_.content) return false;
    switch (p) {
    case Module:
        return s_.content->hasModule();
    case Favourite:
        return s_.content->hasFavourite();
    case Recommend:
        return s_.content->hasRecommend();
    case Social:
        break;
    }
    return false;
}

// Starts from the built-in picture and texts and replaces them only when the slot is usable.
// Returning early at any point therefore leaves a complete panel.
SettingViewModel::PanelContent SettingViewModel::panel(Panel p) const
{
    PanelContent out;
    switch (p) {
    case Module:
        out.image = QStringLiteral("setting_banner.jpg");
        break;
    case Favourite:
        out.image = QStringLiteral("setting_xksl.jpg");
        out.title = kit::tr("setting_favourite");
        out.description = kit::tr("setting_fDescription");
        break;
    case Recommend:
        out.image = QStringLiteral("setting_xktj.jpg");
        out.title = kit::tr("setting_popularize");
        out.description = kit::tr("setting_rDescription");
        break;
    case Social:
        out.image = QStringLiteral("setting_social.jpg");
        out.title = kit::tr("LumviSocialTitle");
        out.description = kit::tr("Setting_SocialContent");
        return out;
    }
    const Slot slot = slotOf(p);
    const QString icon = s_.content ? s_.content->iconPath(slot.icon) : QString();
    // All three conditions are needed: a path is known, the slot is flagged as filled, and the
    // file is really on disk. A flag whose icon file is absent still gives the built-in panel.
    if (icon.isEmpty() || !hasSlot(p) || !QFileInfo::exists(icon)) return out;
    out.iconFile = icon;
    // Module is a picture only, so it takes no texts. For the others the record's texts replace
    // the built-in ones even when they are empty.
    if (p != Module && s_.settings) {
        const QVariantMap record = s_.settings->objectForKey(slot.record).toMap();
        out.title = record.value("title").toString();
        out.description = record.value("description").toString();
    }
    return out;
}

bool SettingViewModel::socialShown() const
{
    return s_.workflow && s_.workflow->shownsxy();
}

// The community panel slides in under Module and moves the lower two down by its height plus the
// gap, 86 + 5 = 91. Recommend then starts at 364 and ends at 450, otherwise at 359;
// `contentHeight()` returns the same two numbers and must change with them.
QRect SettingViewModel::panelRect(Panel p) const
{
    const int shift = socialShown() ? 91 : 0;
    switch (p) {
    case Module:
        return {kPanelX, 0, kPanelWidth, 177};
    case Social:
        return {kPanelX, 182, kPanelWidth, 86};
    case Favourite:
        return {kPanelX, 182 + shift, kPanelWidth, 86};
    case Recommend:
        break;
    }
    return {kPanelX, 273 + shift, kPanelWidth, 86};
}

QString SettingViewModel::feedbackBadge() const
{
    const int n = s_.content ? s_.content->replyNum() : 0;
    // Zero or a negative count hides the badge, 9 shows "9", and 10 or more shows "N".
    if (n < 1) return {};
    return n < 10 ? QString::number(n) : QStringLiteral("N");
}

void SettingViewModel::resetSocail()
{
    emit socialChanged(socialShown());
}

void SettingViewModel::versionChecked(bool hasNewVersion)
{
    // A new version counts only while the user has not opened the about screen since, which
    // `aboutTamsu()` records by setting the key to 1.
    const bool shown = hasNewVersion && s_.settings && s_.settings->intForKey(kSettingsLatestVersionChecked) == 0;
    if (shown == aboutBadge_) return;
    aboutBadge_ = shown;
    emit aboutBadgeChanged(shown);
}

void SettingViewModel::event(const char* id)
{
    if (s_.analytics) s_.analytics->eventLabel(QString::fromLatin1(id), QString());
}

// Opens the page behind a slot: the server's record when there is one, else the built-in endpoint
// with a translated title.
void SettingViewModel::openSlot(Panel p)
{
    const Slot slot = slotOf(p);
    // Opening the panel uses up its "new" mark. It is cleared and written out before any of the
    // returns below, so a redirect clears it as well.
    if (s_.settings && s_.settings->boolForKey(slot.isNew)) {
        s_.settings->setObject(false, slot.isNew);
        s_.settings->synchronous();
    }
    const QVariantMap record = s_.settings ? s_.settings->objectForKey(slot.record).toMap() : QVariantMap();
    shell::ScreenRequest r(QStringLiteral("WebViewController"));
    r.buttonFlags = 8;
    if (!record.isEmpty()) {
        const QUrl url(record.value("url").toString());
        // A redirect record never opens the web screen. The link rules get the address first, and
        // only what they decline is considered for the system.
        if (record.value("redirect").toInt() == 1) {
            if (s_.openAppWithUrl && s_.openAppWithUrl(url)) return;
            // Only web addresses leave the program; anything else is dropped.
            const QString scheme = url.scheme().toLower();
            if ((scheme == "http" || scheme == "https") && s_.opener) s_.opener->openSystem(url);
            return;
        }
        r.url = url;
        r.title = record.value("title").toString();
        r.flags = 1;
    } else {
        // With no endpoint resolver the request still goes out, carrying an empty address.
        r.url = s_.endpointUrl ? s_.endpointUrl(slot.endpoint) : QUrl();
        r.title = kit::tr(slot.titleKey);
        r.flags = 8;
    }
    emit pushViewController(r);
}

void SettingViewModel::moduleClicked()
{
    openSlot(Module);
}

void SettingViewModel::favouriteClicked()
{
    event("overall_gift");
    event("overall_giftshow");
    openSlot(Favourite);
}

void SettingViewModel::recommendClicked()
{
    event("overall_apprmd");
    event("overall_apprmdshow");
    openSlot(Recommend);
}

void SettingViewModel::socialSchoolClicked()
{
    event("overall_school");
    emit pushViewController(shell::ScreenRequest(QStringLiteral("SocialEntranceViewController")));
}

void SettingViewModel::settingDetail(int tag)
{
    // Tags are offsets from `kTagBase`: 523463 gives 3 and opens about. Offsets without a case,
    // such as 1 or 4, do nothing.
    switch (tag - kTagBase) {
    case 0:
        feedbackClicked();
        break;
    case 2:
        favouriteClicked();
        break;
    case 3:
        aboutTamsu();
        break;
    case 5:
        systemManager();
        break;
    default:
        break;
    }
}

void SettingViewModel::feedbackClicked()
{
    event("overall_talk");
    emit pushViewController(shell::ScreenRequest(QStringLiteral("FeedbackViewController")));
}

void SettingViewModel::systemManager()
{
    emit pushViewController(shell::ScreenRequest(QStringLiteral("SettingDetailController")));
}

void SettingViewModel::aboutTamsu()
{
    event("overall_aboutus");
    if (s_.analytics && s_.analytics->hasNewVersion() && s_.settings &&
        s_.settings->intForKey(kSettingsLatestVersionChecked) == 0) {
        s_.settings->setObject(1, kSettingsLatestVersionChecked);
        s_.settings->synchronous();
        // The key is 1 by now, so this call works out "not shown" and takes the badge away through
        // the usual signal. Calling it before the key is stored would leave the badge up.
        versionChecked(true);
    }
    emit pushViewController(shell::ScreenRequest(QStringLiteral("AboutViewController")));
}

}  // namespace lv::settings
