/*
 * Builds the settings screen, the about screen and the contact popup at fixed positions, and
 * connects their controls to services passed in by the caller. Requests to the share centre go out
 * through a hook, and the answers come back to the screen that made itself the delegate when it
 * appeared; it steps down when it disappears. What is shown derives from stored tokens, names and
 * flags, so the settings screen reads them again at each appearance. Both screens write the same
 * pair of version flags, one of which decides whether the new-version mark is shown. Hooks may be
 * unset, so they are tested before a call.
 */
#include "screens/SettingDetailController.h"

#include "screens/VersionUpdateAlertView.h"
#include "services/AnalyticsHelper.h"
#include "services/StoreKitHelper.h"
#include "services/VersionCheck.h"

#include "common/GlobalConfig.h"
#include "kit/Assets.h"
#include "kit/ImageButton.h"
#include "kit/Metrics.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QUrl>

namespace lv::settings {
namespace {

// Both tables are indexed by kind: 0 is QQ, 1 is Weibo. The share types differ from it (2 for QQ,
// 1 for Weibo), so a kind must be translated before it is sent or compared.
const char* const kTokenKeys[2] = {"Tencent_token_OAuth", "Sina_token_OAuth"};
const char* const kNameKeys[2] = {"Tencent_user_name_OAuth", "Sina_user_name_OAuth"};

// A caption 30 high, so the caller moves y on by 30. The parent owns the label, and the result may
// be ignored.
QLabel* header(const QString& text, int y, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setGeometry(0, y, kit::kScreenWidth, 30);
    l->setContentsMargins(15, 0, 0, 0);
    l->setStyleSheet("background:#f7f7f5;color:#999999;font-size:13px;");
    return l;
}

// A row is 50 high while the account rows are placed 51 apart, which leaves a thin line between
// them where the screen behind shows through.
QWidget* rowBox(int y, QWidget* parent)
{
    auto* w = new QWidget(parent);
    w->setGeometry(0, y, kit::kScreenWidth, 50);
    w->setAttribute(Qt::WA_StyledBackground);
    w->setStyleSheet("background:white;");
    return w;
}

// A switch drawn from the settings pictures.
QCheckBox* switchBox(QWidget* row)
{
    auto* b = new QCheckBox(row);
    // The switch ends 22 short of the right edge (67 - 45). The indicator is given the same 45 by
    // 29 as the box, so the picture fills it.
    b->setGeometry(kit::kScreenWidth - 67, 10, 45, 29);
    b->setStyleSheet(QString("QCheckBox::indicator{width:45px;height:29px;image:url(%1);}"
                             "QCheckBox::indicator:checked{image:url(%2);}")
                         .arg(kit::imagePath("setting_switch_off"), kit::imagePath("setting_switch_on")));
    return b;
}

QLabel* rowTitle(const QString& text, QWidget* row)
{
    // The label is returned because 150 is too narrow for the longer camera texts; their rows
    // widen it to 230.
    auto* l = new QLabel(text, row);
    l->setGeometry(15, 0, 150, 50);
    l->setStyleSheet("color:#333333;font-size:15px;");
    return l;
}

}  // namespace

// The layout runs from top to bottom with a running y, so a new row has to move y on for those
// below it. All labels, buttons and switches must exist before the closing reload(), which writes
// to them without a null test.
SettingDetailController::SettingDetailController(SettingsScreenServices services, std::function<void()> openAbout,
                                                 QWidget* parent)
    : BaseViewController(parent), s_(std::move(services)), openAbout_(std::move(openAbout))
{
    setTitle(kit::tr("Setting"));
    setBackBarButtonItem();
    // The drawer-style panel with the server's entries, over this screen.
    kit::BarButton more;
    more.title = kit::tr("setting_more");
    more.size = {60, 30};
    // The hook is tested at the tap, so a screen built without one still shows the button, and the
    // tap does nothing.
    more.action = [this] {
        if (s_.openScreen) s_.openScreen(QStringLiteral("SettingViewController"));
    };
    setRightButtons({more});
    resize(kit::kScreenWidth, kit::kScreenHeight);
    int y = kit::kNavigationHeight;
    header(kit::tr("SNS_account_manager"), y, this);
    y += 30;
    const char* titles[2] = {"qq_account_title", "weibo_account_title"};
    for (int kind = 0; kind < 2; ++kind) {
        QWidget* row = rowBox(y, this);
        rowTitle(kit::tr(titles[kind]), row);
        names_[kind] = new QLabel(row);
        names_[kind]->setGeometry(120, 0, 110, 50);
        names_[kind]->setStyleSheet("color:#999999;font-size:13px;");
        binds_[kind] = new QPushButton(row);
        binds_[kind]->setObjectName(kind == 0 ? "bindQQ" : "bindWeibo");
        binds_[kind]->setGeometry(235, 12, 75, 26);
        // The kind is captured by value: the loop variable is gone by the time a button is
        // clicked.
        connect(binds_[kind], &QPushButton::clicked, this, [this, kind] { accountSwitch(kind); });
        y += 51;
    }
    header(kit::tr("camera_settings"), y, this);
    y += 30;
    QWidget* r1 = rowBox(y, this);
    rowTitle(kit::tr("settings_auto_save_photo"), r1)->setFixedWidth(230);
    autoSave_ = switchBox(r1);
    // Connected to clicked, not toggled: clicked comes only from the user, so reload() can set the
    // switches without writing the settings back or logging an event.
    connect(autoSave_, &QCheckBox::clicked, this, &SettingDetailController::setAutoSave);
    y += 51;
    QWidget* r2 = rowBox(y, this);
    rowTitle(kit::tr("startup_from_camera"), r2)->setFixedWidth(230);
    fromCamera_ = switchBox(r2);
    connect(fromCamera_, &QCheckBox::clicked, this, &SettingDetailController::setStartupFromCamera);
    y += 71;
    // The whole row is one button with labels laid on it. A plain QLabel ignores mouse presses, so
    // a tap on the title, the mark or the arrow still reaches the button.
    auto* about = new QPushButton(this);
    about->setObjectName("aboutRow");
    about->setGeometry(0, y, kit::kScreenWidth, 50);
    about->setStyleSheet("QPushButton{background:white;border:none;}");
    rowTitle(kit::tr("setting_about_tamsu"), about);
    mark_ = new QLabel(about);
    mark_->setGeometry(kit::kScreenWidth - 83, 16, 33, 18);
    mark_->setPixmap(kit::image("setting_new"));
    mark_->setScaledContents(true);
    auto* arrow = new QLabel(about);
    arrow->setGeometry(kit::kScreenWidth - 35, 17, 9, 16);
    arrow->setPixmap(kit::image("setting_arrow"));
    arrow->setScaledContents(true);
    connect(about, &QPushButton::clicked, this, &SettingDetailController::openAboutRow);
    reload();
}

// Covers a screen destroyed while still showing, which would leave the share centre with a
// dangling delegate. A screen that is not showing leaves the delegate alone, because it may belong
// to another screen by then.
SettingDetailController::~SettingDetailController()
{
    if (isAppeared() && s_.setShareDelegate) s_.setShareDelegate(nullptr);
}

void SettingDetailController::viewWillAppear(bool animated)
{
    BaseViewController::viewWillAppear(animated);
    if (s_.setShareDelegate) s_.setShareDelegate(this);
    // Picks up what changed while another screen was in front, such as the version flags written
    // by the about screen.
    reload();
}

void SettingDetailController::viewWillDisappear(bool animated)
{
    if (s_.setShareDelegate) s_.setShareDelegate(nullptr);
    BaseViewController::viewWillDisappear(animated);
}

// A given hook decides alone: its empty answer is final and the defaults are not asked. They serve
// only when there is no hook, and with neither the result is a null string, which reads as not
// bound.
QString SettingDetailController::accountValue(const QString& key) const
{
    if (s_.accountValue) return s_.accountValue(key);
    return s_.defaults ? s_.defaults->stringForKey(key) : QString();
}

bool SettingDetailController::isBound(int kind) const
{
    return !accountValue(kTokenKeys[kind]).isEmpty();
}

// Reads the button, not the stored token as isBound() does. The two can differ between reloads,
// since the share answers change the look without reading the token.
bool SettingDetailController::bindSelected(int kind) const
{
    return binds_[kind]->isChecked();
}

QString SettingDetailController::boundName(int kind) const
{
    return names_[kind]->text();
}

void SettingDetailController::setBindLook(int kind, bool selected)
{
    binds_[kind]->setCheckable(true);
    binds_[kind]->setChecked(selected);
    binds_[kind]->setText(kit::tr(selected ? "setting_logout" : "setting_authorization"));
    binds_[kind]->setStyleSheet(selected ? "background:#d490c3;color:white;border-radius:13px;font-size:13px;"
                                         : "background:#cccccc;color:#666666;border-radius:13px;font-size:13px;");
}

// The mark needs a known new version and a flag that is still 0. Without analytics or settings it
// stays hidden.
bool SettingDetailController::aboutMarkShown() const
{
    return s_.analytics && s_.analytics->hasNewVersion() && s_.settings &&
           s_.settings->value<kCheckUpdateLatestVersionChecked>() == 0;
}

void SettingDetailController::reload()
{
    for (int kind = 0; kind < 2; ++kind) {
        const bool bound = isBound(kind);
        // An unbound account shows no name, even if one is still stored from an earlier sign-in.
        names_[kind]->setText(bound ? accountValue(kNameKeys[kind]) : QString());
        setBindLook(kind, bound);
    }
    autoSave_->setChecked(s_.settings && s_.settings->value<kOriginalImageSwitch>());
    // Only a stored 1 counts as on; without settings both switches show off.
    fromCamera_->setChecked(s_.settings && s_.settings->intForKey(kStartupFromCamera) == 1);
    mark_->setVisible(aboutMarkShown());
}

void SettingDetailController::accountSwitch(int kind)
{
    // The answers change the row tapped last, so this is set before the request goes out. An
    // answer given during the call would otherwise find -1 or the previous row.
    lastKind_ = kind;
    // A selected (bound) button signs out; the outcome comes as an answer.
    if (s_.account) s_.account(kind == 0 ? 2 : 1, !bindSelected(kind), {});
}

void SettingDetailController::authorizeDone(const ShareAnswer& a)
{
    // A sign-in that failed (no app, no network, refused) says so.
    if (a.statusCode != 0 && !a.promptMessage.isEmpty()) showToast(kit::tr(a.promptMessage));
    // lastKind_ is -1 until a row has been tapped, and indexing the buttons with it would read
    // outside the array. On success only the look changes here; the name follows with
    // getUserInfoDone().
    if (a.statusCode != 0 || lastKind_ < 0) return;
    setBindLook(lastKind_, true);
}

void SettingDetailController::getUserInfoDone(const ShareAnswer& a)
{
    if (a.statusCode != 0 || lastKind_ < 0) return;
    // The row comes from the last tap, the name key from the answer: share type 1 reads the Weibo
    // name, any other type the QQ one. The text is read from the store, so the name has to be
    // stored before this answer is given.
    names_[lastKind_]->setText(accountValue(a.shareType == 1 ? kNameKeys[1] : kNameKeys[0]));
}

void SettingDetailController::logoutDone(const ShareAnswer& a)
{
    if (a.statusCode != 0 || lastKind_ < 0) return;
    // Look and name are reset directly, without asking the store whether the token is gone.
    setBindLook(lastKind_, false);
    names_[lastKind_]->clear();
}

void SettingDetailController::messageUploadDone(const ShareAnswer& a)
{
    showToast(kit::tr(a.promptMessage));
    // The toast above is shown for failure and success alike; what follows is for a successful
    // share only.
    if (a.statusCode != 0) return;
    if (s_.analytics && a.shareType == 1) s_.analytics->eventLabel("settings_remdweibo", QString());
    if (s_.analytics && a.shareType == 2) s_.analytics->eventLabel("settings_remdqzone", QString());
    if (s_.settings) showScoreMessage(*s_.settings, s_.analytics, QDateTime::currentSecsSinceEpoch());
}

void SettingDetailController::setAutoSave(bool on)
{
    if (s_.analytics) s_.analytics->eventLabel("settings_launchcam", on ? "ON" : "OFF");
    if (s_.settings) s_.settings->setValue<kOriginalImageSwitch>(on);
}

void SettingDetailController::setStartupFromCamera(bool on)
{
    if (!s_.settings) return;
    // Stored as 1 or 0 because reload() compares the number with 1.
    s_.settings->setObject(on ? 1 : 0, kStartupFromCamera);
    s_.settings->synchronous();
}

// The first opening after a new version is known sets both flags, and reload() then hides the mark
// at once. Later openings find the flag at 1 and write nothing. The about screen is opened in
// either case.
void SettingDetailController::openAboutRow()
{
    if (s_.analytics && s_.analytics->hasNewVersion() && s_.settings &&
        s_.settings->value<kSettingsLatestVersionChecked>() == 0) {
        s_.settings->setValue<kSettingsLatestVersionChecked>(1);
        s_.settings->setValue<kCheckUpdateLatestVersionChecked>(1);
        s_.settings->synchronous();
        reload();
    }
    if (openAbout_) openAbout_();
}

// ---- popups ----

ContactAlertView::ContactAlertView(const QString& title, const QString& tip, QVector<Row> rows, QWidget* parent)
    : QWidget(parent)
{
    setObjectName("ContactAlertView");
    // The popup takes the parent's size once and does not follow later changes. The parent is used
    // without a test, so it must not be null.
    setGeometry(parent->rect());
    panel_ = new QWidget(this);
    panel_->setObjectName("contactPanel");
    panel_->setAttribute(Qt::WA_StyledBackground);
    // The selector by name keeps the white background and the round corners on the panel; a bare
    // rule would pass to the labels and buttons inside it.
    panel_->setStyleSheet("#contactPanel{background:white;border-radius:5px;}");

    auto* t = new QLabel(title, panel_);
    t->setGeometry(0, 0, 245, 40);
    t->setAlignment(Qt::AlignCenter);
    t->setStyleSheet("color:#4c4c4c;font-size:15px;");
    auto* x = new kit::ImageButton(QStringLiteral("btn_version_update_close"), panel_);
    x->setObjectName("contactClose");
    x->setGeometry(212, 8, 23, 23);
    x->setImageInsets(QMargins(5, 5, 5, 5));
    connect(x, &QAbstractButton::clicked, this, &ContactAlertView::close);
    auto* rule = new QLabel(panel_);
    rule->setGeometry(0, 40, 245, 1);
    rule->setStyleSheet("background:rgba(212,144,195,0.3);");
    auto* tipLabel = new QLabel(tip, panel_);
    tipLabel->setWordWrap(true);
    tipLabel->setStyleSheet("color:#4c4c4c;font-size:13px;");
    // The wrapped tip decides the panel's height, with 42 as the least. For a tip of 42 the rows
    // start at 54 + 42 = 96; three rows move y to 96 + 3 * 31 = 189, and the panel becomes 189 +
    // 14 = 203 high.
    const int tipHeight = qMax(42, tipLabel->heightForWidth(220));
    tipLabel->setGeometry(15, 48, 220, tipHeight);
    int y = 54 + tipHeight;
    for (const Row& r : rows) {
        auto* b = new QPushButton(r.text, panel_);
        b->setGeometry(23, y, 200, 24);
        b->setFlat(true);
        b->setStyleSheet("text-align:left;color:#275baa;font-size:14px;");
        // The action is copied into the handler because the rows live only as long as the
        // constructor call. Running it does not close the popup, so several rows can be used in
        // turn.
        connect(b, &QPushButton::clicked, this, [a = r.action] {
            if (a) a();
        });
        y += 31;
    }
    const int h = y + 14;
    panel_->setGeometry((width() - 245) / 2, (height() - h) / 2, 245, h);
    // An explicit hide keeps the popup from appearing together with its parent; it waits for
    // show().
    QWidget::hide();
}

// Hides QWidget::show(), which is not virtual: a call through a QWidget pointer would skip the
// raise and could leave the popup under its siblings.
void ContactAlertView::show()
{
    QWidget::show();
    raise();
}

// Usually called from the popup's own mouse handling or a child's click, so the object must
// outlive the call: it disappears now and is deleted by the event loop. A second call before that
// changes nothing.
void ContactAlertView::close()
{
    hide();
    deleteLater();
}

void ContactAlertView::paintEvent(QPaintEvent*)
{
    // An alpha of 178 out of 255 is about 70 %.
    QPainter(this).fillRect(rect(), QColor(0, 0, 0, 178));
}

void ContactAlertView::mousePressEvent(QMouseEvent* e)
{
    // A press on the panel that no child accepts is passed on to this widget, hence the test. The
    // position and the panel's geometry use the same coordinates.
    if (!panel_->geometry().contains(e->pos())) close();
}

// ---- about ----

AboutViewController::AboutViewController(SettingsScreenServices services, QWidget* parent)
    : BaseViewController(parent), s_(std::move(services))
{
    setTitle(kit::tr("setting_about_tamsu"));
    setBackBarButtonItem();
    resize(kit::kScreenWidth, kit::kScreenHeight);
    auto* top = new QWidget(this);
    top->setObjectName("aboutTop");
    top->setAttribute(Qt::WA_StyledBackground);
    top->setGeometry(0, kit::kNavigationHeight, kit::kScreenWidth, 245);
    top->setStyleSheet("#aboutTop{background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #e9a6d6, stop:1 #b48fd9);}");
    auto* name = new QLabel(QStringLiteral("Lumvi"), top);
    name->setGeometry(17, 15, 160, 42);
    name->setStyleSheet("color:white;font-size:28px;font-weight:bold;");
    auto* version = new QLabel("V" + s_.version, top);
    version->setObjectName("aboutVersion");
    version->setGeometry(kit::kScreenWidth - 103, 29, 100, 20);
    version->setAlignment(Qt::AlignRight);
    version->setStyleSheet("color:white;font-size:17px;");
    auto* company = new QLabel(kit::tr("companyName"), top);
    company->setGeometry(0, 218, kit::kScreenWidth, 27);
    company->setAlignment(Qt::AlignCenter);
    company->setStyleSheet("background:rgba(0,0,0,0.3);color:white;font-size:13px;");
    update_ = new QPushButton(top);
    update_->setObjectName("aboutCheck");
    // The checked state is the screen's record of a known new version: newVersionLook() reads it,
    // and checkUpdate() chooses its path by it.
    update_->setCheckable(true);
    update_->setGeometry((kit::kScreenWidth - 160) / 2, 180, 160, 30);
    connect(update_, &QPushButton::clicked, this, [this] {
        // Qt flips a checkable button before it emits clicked, so the flip is undone before
        // checkUpdate() reads the state. Otherwise a known new version would look like none.
        update_->setChecked(!update_->isChecked());  // the look follows the version, not the click
        checkUpdate();
    });
    updateText_ = new QLabel(top);
    updateText_->setObjectName("aboutUpdateText");
    updateText_->setGeometry(63, 156, 120, 16);
    updateText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    updateText_->setStyleSheet("color:white;font-size:14px;background:transparent;");
    updateTip_ = new QPushButton(kit::tr("about_check_info"), top);
    updateTip_->setObjectName("aboutUpdateTip");
    updateTip_->setGeometry(186, 156, 76, 16);
    updateTip_->setFlat(true);
    updateTip_->setStyleSheet("QPushButton{color:#c6ff00;font-size:14px;text-decoration:underline;border:none;"
                              "background:transparent;text-align:left;}");
    connect(updateTip_, &QPushButton::clicked, this, &AboutViewController::showUpdateTip);
    // A new version counts as known while its address is stored.
    versionChecked(s_.defaults && !s_.defaults->stringForKey("app_new_version_url").isEmpty());

    StoreKitHelper::Services ks;
    ks.webViews = s_.webViews;
    ks.opener = s_.opener;
    ks.storeHost = s_.storeHost;
    // This screen owns the helper, so it lives as long as the signal handlers below that use it.
    store_ = new StoreKitHelper(ks, this);
    connect(store_, &StoreKitHelper::didStartLoad, this, [this] { loading()->update(store_, true); });
    connect(store_, &StoreKitHelper::didFinishLoad, this, [this] { loading()->update(store_, false); });

    const char* items[6] = {"focus_on_weibo",    "focus_on_wechat", "contact_Tamsu",
                            "setting_recommend", "welcomeview",     "encourageTamsu"};
    for (int p = 0; p < 6; ++p) {
        auto* b = new QPushButton(kit::tr(items[p]), this);
        b->setObjectName(QString("aboutAction%1").arg(p));
        // Three columns and two rows: position 4 gives column 1, row 1, so x = 13 + 99 = 112 and y
        // = 320 + 86 = 406. The order of the items must match the cases in doOperation().
        b->setGeometry(13 + 99 * (p % 3), 320 + 86 * (p / 3), 96, 56);
        b->setStyleSheet("QPushButton{background:white;color:#666666;border-radius:8px;font-size:13px;}");
        connect(b, &QPushButton::clicked, this, [this, p] { doOperation(p); });
    }
}

AboutViewController::~AboutViewController()
{
    // Needed when the screen is destroyed without having disappeared; otherwise the handle is
    // already 0.
    if (hudObserver_ && s_.notifications) s_.notifications->removeObserver(hudObserver_);
    if (isAppeared() && s_.setShareDelegate) s_.setShareDelegate(nullptr);
}

void AboutViewController::viewWillAppear(bool animated)
{
    BaseViewController::viewWillAppear(animated);
    if (s_.setShareDelegate) s_.setShareDelegate(this);
    // The tests on both handles keep a second appearance without a disappearance between from
    // registering twice, which would handle each answer twice.
    if (s_.versions && !checked_)
        checked_ = connect(s_.versions, &VersionCheck::versionChecked, this, &AboutViewController::versionChecked);
    if (s_.notifications && !hudObserver_) {
        // The guarded pointer turns a notification that comes after the screen is gone into a
        // no-op.
        QPointer<AboutViewController> self(this);
        hudObserver_ = s_.notifications->addObserver(QStringLiteral("hideProgressHUD"), nullptr, [self](const auto&) {
            if (self) self->hideHud();
        });
    }
}

void AboutViewController::viewWillDisappear(bool animated)
{
    if (s_.setShareDelegate) s_.setShareDelegate(nullptr);
    disconnect(checked_);
    // Both handles are reset so that the next viewWillAppear() registers again; 0 stands for no
    // observer.
    checked_ = {};
    if (hudObserver_ && s_.notifications) s_.notifications->removeObserver(hudObserver_);
    hudObserver_ = 0;
    BaseViewController::viewWillDisappear(animated);
}

QString AboutViewController::accountValue(const QString& key) const
{
    if (s_.accountValue) return s_.accountValue(key);
    return s_.defaults ? s_.defaults->stringForKey(key) : QString();
}

bool AboutViewController::newVersionLook() const
{
    return update_->isChecked();
}

QString AboutViewController::updateText() const
{
    // isHidden() tells only whether the label itself was hidden. isVisible() would also be false
    // while the whole screen is not on display.
    return updateText_->isHidden() ? QString() : updateText_->text();
}

// Called by the constructor as well as by the version service, so the button, the label and the
// tip must be created before the first call.
void AboutViewController::versionChecked(bool hasNewVersion)
{
    update_->setChecked(hasNewVersion);
    update_->setText(kit::tr(hasNewVersion ? "about_update_version" : "about_check_version"));
    update_->setStyleSheet(hasNewVersion
                               ? "QPushButton{background:#ffbf00;color:white;border-radius:15px;font-size:14px;}"
                               : "QPushButton{background:#bada1c;color:white;border-radius:15px;font-size:14px;}");
    // An odd last part of the newest version is a plain update, an even one an important one.
    const QString newest = s_.analytics ? s_.analytics->newestVersion() : QString();
    bool ok = false;
    // The part after the last dot decides: 5.2.7 ends in an odd 7 and gives "about_newversion",
    // 5.2.8 gives "about_importversion". An empty or non-numeric part leaves ok false and also
    // gives "about_importversion". The text is set even when the label is then hidden.
    const qint64 last = newest.section('.', -1).toLongLong(&ok);
    updateText_->setText(kit::tr(ok && last % 2 == 1 ? "about_newversion" : "about_importversion"));
    updateText_->setVisible(hasNewVersion);
    updateTip_->setVisible(hasNewVersion);
}

void AboutViewController::showUpdateTip()
{
    QWidget* host = window();
    const QString content = s_.defaults ? s_.defaults->stringForKey("app_new_version_content") : QString();
    const QString url = s_.defaults ? s_.defaults->stringForKey("app_new_version_url") : QString();
    // The alert belongs to the window and can outlive this screen, so its handler captures the
    // store host and the opener instead of this.
    auto* alert = new VersionUpdateAlertView(
        kit::tr("about_updatetips"), content, url, s_.updateAlerts,
        [host = s_.storeHost, opener = s_.opener](const QUrl& u) { openUpdateAddress(u, host, opener); }, host);
    alert->show();
}

void AboutViewController::checkUpdate()
{
    // With a new version known no check is made: the stored address is opened, and an empty one
    // ends the call without a message.
    if (newVersionLook()) {
        const QString url = s_.defaults ? s_.defaults->stringForKey("app_new_version_url") : QString();
        if (!url.isEmpty()) openUpdateAddress(QUrl(url), s_.storeHost, s_.opener);
        return;
    }
    // Nothing in this method closes the HUD; the hideProgressHUD notification observed since
    // viewWillAppear() does.
    showHud(kit::tr("version_checkupdate"));
    if (s_.analytics) s_.analytics->eventLabel("settings_checkupdate", QString());
    // The look comes from the stored address or the last answer, hasNewVersion() from analytics,
    // so a new version can be known here although the button does not show it. Both flags are set
    // so that the settings screen drops its mark.
    if (s_.analytics && s_.analytics->hasNewVersion() && s_.settings &&
        s_.settings->value<kCheckUpdateLatestVersionChecked>() == 0) {
        s_.settings->setValue<kSettingsLatestVersionChecked>(1);
        s_.settings->setValue<kCheckUpdateLatestVersionChecked>(1);
        s_.settings->synchronous();
    }
    if (s_.checkVersion) s_.checkVersion();
}

void AboutViewController::doOperation(int position)
{
    // At most one popup is kept. The pointer is guarded and turns null once a closed popup has
    // been deleted.
    if (popup_) popup_->close();
    switch (position) {
    case 0:  // follow on Weibo: a sign-in first when there is none
        // With a token the follow starts at once. Without one only the sign-in is requested, and
        // getUserInfoDone() starts the follow when the user data arrives.
        if (!accountValue("Sina_token_OAuth").isEmpty())
            follow();
        else if (s_.account)
            s_.account(1, true, {});
        break;
    case 1:
        // Only a check that says no stops here; with no check given the popup is shown.
        if (s_.checkWechat && !s_.checkWechat()) break;
        popup_ = new ContactAlertView(kit::tr("focus_on_wechat"), kit::tr("about_wechat_tip"),
                                      {{kit::tr("about_copypublicwechat"),
                                        [this] {
                                            QApplication::clipboard()->setText(s_.wechatAccount);
                                            showToast(kit::tr("about_copyqqsucess"));
                                        }}},
                                      window());
        popup_->show();
        break;
    case 2:
        popup_ = new ContactAlertView(kit::tr("contact_Tamsu"), kit::tr("contact_infotip"),
                                      {{"QQ " + s_.serviceQQ,
                                        [this] {
                                            QApplication::clipboard()->setText(s_.serviceQQ);
                                            showToast(kit::tr("about_copyqqsucess"));
                                        }},
                                       {s_.servicePhone,
                                        [this] {
                                            if (s_.opener) s_.opener->openSystem(QUrl("tel:" + s_.servicePhone));
                                        }},
                                       {s_.serviceMail,
                                        [this] {
                                            if (s_.opener) s_.opener->openSystem(QUrl("mailto:" + s_.serviceMail));
                                        }}},
                                      window());
        popup_->show();
        break;
    case 3:
        if (s_.analytics) s_.analytics->eventLabel("overall_rmdus", QString());
        if (s_.openScreen) s_.openScreen("InvitationViewController");
        break;
    case 4:
        if (s_.openScreen) s_.openScreen("WelcomeViewController");
        break;
    case 5:
        if (s_.settings) s_.settings->setValue<kFeedbackIsFirstPositive>(false);
        if (s_.analytics) s_.analytics->eventLabel("settings_5rating", QString());
        // The store page inside the app needs both an app id and a host. If either is empty, the
        // opener gets the store page's link, provided it is valid.
        if (!s_.storeAppId.isEmpty() && !s_.storeHost.isEmpty())
            store_->openAppWithIdentifier(s_.storeAppId);
        else if (s_.opener && s_.storePage.isValid())
            s_.opener->openStore(s_.storePage);
        break;
    default:
        break;
    }
}

void AboutViewController::follow()
{
    // The HUD stays until setFoucsDone() hides it, whether the follow succeeded or not.
    showHud(kit::tr("share_foucsing"));
    if (s_.followWeibo) s_.followWeibo();
}

void AboutViewController::authorizeDone(const ShareAnswer& a)
{
    // The Weibo sign-in before a follow failed: said, not left unanswered.
    if (a.statusCode != 0 && !a.promptMessage.isEmpty()) showToast(kit::tr(a.promptMessage));
}

void AboutViewController::getUserInfoDone(const ShareAnswer& a)
{
    // The follow waits for this answer, not for authorizeDone(), which only reports failures on
    // this screen.
    if (a.statusCode == 0) follow();
}

void AboutViewController::setFoucsDone(const ShareAnswer& a)
{
    hideHud();
    showToast(kit::tr(a.promptMessage));  // the share centre's prompts are string-table keys
}

}  // namespace lv::settings
