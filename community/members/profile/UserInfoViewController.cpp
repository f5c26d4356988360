/*
 * Lays out the profile form by hand and keeps it in step with a UserInfoViewModel that holds the
 * working record. The controls exist only once loadViewIfNeeded has run, which viewWillAppear sees
 * to; until then their getters return null. Birthday, place and head picture choices go into the
 * model at once, and setControlData then refills the form from it, while nickname and gender are
 * read from the controls when saveUserInfo runs. The model answers through signals for toasts,
 * progress, a fetched record and a finished save, the last of which leads to backAction.
 */
#include "profile/UserInfoViewController.h"

#include "profile/LVPickerView.h"
#include "services/MemberPictures.h"
#include "services/MemberRecord.h"
#include "sheet/MemberPhotoSheet.h"

#include "server/lv_image_cache.h"
#include "ui/LumviImageView.h"

#include "common/AppContext.h"
#include "kit/Assets.h"
#include "kit/Metrics.h"
#include "kit/NavigationController.h"

#include <QDate>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace lv::members {

namespace {

// Converts a UTF-8 literal and looks it up with kit::tr, so the Chinese source text doubles as the
// translation key.
QString T(const char* fixed)
{
    return kit::tr(QString::fromUtf8(fixed));
}

// `glyph` stands in for a missing icon.
QLineEdit* rowField(QWidget* parent, int y, const QString& icon, const QString& glyph, const QString& placeholder)
{
    auto* row = new QWidget(parent);
    row->setGeometry(25, y, 270, 36);
    row->setAttribute(Qt::WA_StyledBackground);
    row->setStyleSheet(QStringLiteral("background:white;"));
    auto* pic = new QLabel(row);
    pic->setGeometry(0, 0, 36, 36);
    pic->setAlignment(Qt::AlignCenter);
    const QPixmap p = kit::image(icon);
    if (!p.isNull()) {
        pic->setPixmap(p.scaled(36, 36, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } else {
        pic->setText(glyph);
        pic->setStyleSheet(QStringLiteral("color:#d490c3;font-size:18px;background:transparent;"));
    }
    auto* divider = new QWidget(row);
    divider->setGeometry(36, 2, 1, 32);
    divider->setStyleSheet(QStringLiteral("background:#f2f0ed;"));
    auto* field = new QLineEdit(row);
    field->setGeometry(52, 0, 218, 36);
    field->setPlaceholderText(placeholder);
    // Nothing is typed here: the text comes from the model, and the screen's event filter turns a
    // press on the field into opening a picker.
    field->setReadOnly(true);
    field->setStyleSheet(QStringLiteral("QLineEdit{border:none;background:white;font-size:16px;color:#333333;}"));
    // Only the inner field is handed back; the row, icon and divider live on through Qt's parent
    // ownership.
    return field;
}

QPushButton* genderButton(QWidget* parent, QRect frame, const QString& caption, const QString& selectedColor)
{
    auto* b = new QPushButton(caption, parent);
    b->setGeometry(frame);
    b->setCheckable(true);
    // `selectedColor` is six hex digits without the hash, which the style adds: "d490c3" gives a
    // checked background of #d490c3.
    b->setStyleSheet(QStringLiteral("QPushButton{background:white;color:#999999;border:none;font-size:15px;}"
                                    "QPushButton:checked{background:#%1;color:white;}")
                         .arg(selectedColor));
    return b;
}

}  // namespace

UserInfoViewController::UserInfoViewController(community::CommunityServices services,
                                               const server::LVSAuthorPtr& author, bool isFirst, TokenStore* record,
                                               QWidget* parent)
    : SocialBaseViewController(services, parent)
{
    UserInfoViewModel::Services s;
    s.manager = services.manager;
    // The lambda keeps the raw pointer, so the store must outlive this model. With a null `record`
    // the function stays empty and the model skips storing, while the rest of the save goes on as
    // usual.
    if (record)
        s.storeAuthor = [record](const QVariantMap& m) {
            community::MemberRecord::write(*record, *server::LVSAuthorDetail::authorWithDictionary(m));
        };
    model_ = new UserInfoViewModel(author, isFirst, s, this);
    setBackBarButtonItem();
    setTitle(kit::tr(QStringLiteral("LumviUserTitle")));
    // An ordinary edit saves from the bar. After a first sign-in there is no bar button, and
    // buildView adds a large one below the form instead.
    if (!isFirst) setRightButtons({kit::BarButton{T("保存"), {}, QSize(50, 26), {}, 0, [this] { saveUserInfo(); }}});
    connect(model_, &UserInfoViewModel::toast, this, [this](const QString& text, int) { showToast(kit::tr(text)); });
    connect(model_, &UserInfoViewModel::progressShown, this, [this](const QString& text) { showHud(kit::tr(text)); });
    connect(model_, &UserInfoViewModel::progressHidden, this, [this] { hideHud(); });
    connect(model_, &UserInfoViewModel::controlDataChanged, this, &UserInfoViewController::setControlData);
    connect(model_, &UserInfoViewModel::saved, this, [this] { backAction(); });
}

void UserInfoViewController::loadViewIfNeeded()
{
    // The flag makes repeated appearances harmless: a second build would stack duplicate controls
    // on the screen. The view is built before the model's viewDidLoad because a fetched profile
    // leads to setControlData, which uses the controls without null checks.
    if (loaded_) return;
    loaded_ = true;
    buildView();
    model_->viewDidLoad();
}

void UserInfoViewController::buildView()
{
    // The screen can be built before it has been given a size; the standard width is used then.
    const int w = width() > 0 ? width() : kit::kScreenWidth;
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("lv--members--UserInfoViewController{background:#f2f0ed;}"));
    auto* top = new QLabel(this);
    top->setGeometry(0, 44, w, 72);
    top->setStyleSheet(QStringLiteral("background:#e9d6e3;"));
    const QPixmap banner = kit::image(QStringLiteral("login_bg01"));
    if (!banner.isNull()) top->setPixmap(banner.scaled(w, 72, Qt::KeepAspectRatioByExpanding));

    auto* frame = new QWidget(this);
    frame->setGeometry(25, 94, 90, 90);
    frame->setAttribute(Qt::WA_StyledBackground);
    frame->setStyleSheet(QStringLiteral("background:white;"));
    // The head picture comes from its address through the community image
    // caches; the initial stands in while it loads or when it cannot be had.
    server::UIImageCache* memory = services().context ? services().context->memoryImageCache() : nullptr;
    head_ = new server::IconLumviImageView(services().manager, memory, frame);
    head_->setGeometry(3, 3, 84, 84);
    auto* caption = new QLabel(T("更换头像"), frame);
    caption->setGeometry(3, 66, 84, 21);
    caption->setAlignment(Qt::AlignCenter);
    caption->setStyleSheet(QStringLiteral("background:rgba(212,144,195,204);color:white;font-size:12px;"));
    // Created after the picture and the caption, this transparent button lies above both, so a
    // press anywhere on the 84 x 84 picture area reaches it and not the widgets below.
    auto* headButton = new QPushButton(frame);
    headButton->setGeometry(3, 3, 84, 84);
    headButton->setFlat(true);
    headButton->setStyleSheet(QStringLiteral("QPushButton{background:transparent;border:none;}"));
    connect(headButton, &QPushButton::clicked, this, &UserInfoViewController::replaceHeadIcon);

    auto* nickLabel = new QLabel(T("昵称："), this);
    nickLabel->setGeometry(130, 122, 165, 20);
    nickLabel->setStyleSheet(QStringLiteral("color:#808080;font-size:15px;background:transparent;"));
    nick_ = new QLineEdit(this);
    nick_->setGeometry(130, 148, 165, 36);
    nick_->setClearButtonEnabled(true);
    nick_->setTextMargins(6, 0, 0, 0);
    nick_->setStyleSheet(QStringLiteral("QLineEdit{border:none;background:white;font-size:16px;color:#333333;}"));
    nick_->installEventFilter(this);
    connect(nick_, &QLineEdit::editingFinished, this, [this] {
        // Leaving the field drops its blanks.
        nick_->setText(UserInfoViewModel::withoutBlanks(nick_->text()));
    });

    girl_ = genderButton(this, {25, 205, 135, 62}, T("女"), "d490c3");
    boy_ = genderButton(this, {160, 205, 135, 62}, T("男"), "52cce2");
    // A checkable button toggles itself on a click, so pressing the one already chosen would leave
    // neither checked. genderSelected runs after the toggle and sets both states again, which
    // keeps exactly one gender chosen.
    connect(girl_, &QPushButton::clicked, this, [this] { genderSelected(false); });
    connect(boy_, &QPushButton::clicked, this, [this] { genderSelected(true); });
    girl_->setChecked(true);

    birth_ = rowField(this, 277, QStringLiteral("birthday"), QStringLiteral("🎂"), T("出生：年／月／日"));
    city_ = rowField(this, 323, QStringLiteral("city"), QStringLiteral("📍"), T("所在城市"));
    birth_->installEventFilter(this);
    city_->installEventFilter(this);

    if (model_->isFirst()) {
        auto* done = new QPushButton(T("完成"), this);
        done->setGeometry(25, 416, 270, 41);
        done->setStyleSheet(QStringLiteral(
            "QPushButton{background:#d490c3;color:white;border:none;border-radius:3px;font-size:19px;}"));
        connect(done, &QPushButton::clicked, this, &UserInfoViewController::saveUserInfo);
    }
    // Qt does not show children added to a parent that is already visible, so each direct child is
    // shown explicitly. Widgets nested inside them appear together with their parent.
    for (auto* c : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) c->show();
    setControlData();
}

void UserInfoViewController::setControlData()
{
    const auto& a = *model_->authorDetail();
    QImage picture = model_->headImage().uprightPixels();
    head_->setDefaultImage(initialPicture(a.nick, 84));
    // A picture chosen on this screen wins over the record's address. The model keeps it after the
    // upload too, so the form goes on showing the local pixels; the initial is set beforehand as
    // the fallback.
    if (!picture.isNull())
        head_->setLocalImage(picture);
    else
        head_->setImageUrl(a.iconUrl);
    nick_->setText(a.nick);
    // Any gender value other than 1 is shown as girl, so one button is checked after every refill.
    boy_->setChecked(a.gender == 1);
    girl_->setChecked(a.gender != 1);
    city_->setText(model_->cityText());
    QString birth = model_->birthText();
    // The model's text is untranslated: a hidden year gives "保密/5/12", and only the word before
    // the first slash is swapped for its translation. A text with a real year has nothing to
    // replace.
    birth.replace(QStringLiteral("保密"), T("保密"));
    birth_->setText(birth);
}

void UserInfoViewController::genderSelected(bool boy)
{
    nick_->clearFocus();
    boy_->setChecked(boy);
    girl_->setChecked(!boy);
}

bool UserInfoViewController::eventFilter(QObject* o, QEvent* e)
{
    if (o == nick_ && e->type() == QEvent::FocusOut) {
        // The filter runs before the line edit handles the event, so the text is weighed with its
        // blanks still in it. A nickname that is too heavy gets the focus back through a queued
        // call, because the focus change is still under way at this moment. The clearFocus calls
        // elsewhere in this class pass through the same check when the field has the focus.
        if (!model_->nicknameShouldEndEditing(nick_->text())) {
            QMetaObject::invokeMethod(
                nick_, [this] { nick_->setFocus(); }, Qt::QueuedConnection);
        }
    }
    if ((o == birth_ || o == city_) && e->type() == QEvent::MouseButtonPress) {
        if (o == birth_)
            openBirthdayPicker();
        else
            openCityPicker();
        // Swallowing the press keeps the line edit from taking the focus or placing a cursor; the
        // picker is the only reaction.
        return true;
    }
    return SocialBaseViewController::eventFilter(o, e);
}

void UserInfoViewController::openBirthdayPicker()
{
    nick_->clearFocus();
    // An earlier picker is dropped first. deleteLater leaves the deletion to the event loop, and
    // picker_ already refers to the new one by then.
    if (picker_) picker_->deleteLater();
    picker_ =
        new LVPickerView(this, LVPickerModel({}, QDate::currentDate().year(), model_->authorDetail()->birth_year));
    picker_->model().dataList = model_->birthdayPickerList();
    // The model takes the confirmed choice before the form is refilled, since setControlData reads
    // the birthday text back from the model.
    connect(picker_, &LVPickerView::pickerViewSelected, this, [this](const QStringList& list, int type) {
        model_->pickerViewSelected(list, type);
        setControlData();
    });
    picker_->show(LVPickerModel::Birthday);
}

void UserInfoViewController::openCityPicker()
{
    nick_->clearFocus();
    if (picker_) picker_->deleteLater();
    picker_ = new LVPickerView(this, LVPickerModel(LVPickerModel::bundleProvinces(), QDate::currentDate().year()));
    const QStringList list = model_->placePickerList();
    // Without a province in the record the list is empty, and the picker model keeps the choice it
    // was constructed with.
    if (!list.isEmpty()) picker_->model().dataList = list;
    connect(picker_, &LVPickerView::pickerViewSelected, this, [this](const QStringList& l, int type) {
        model_->pickerViewSelected(l, type);
        setControlData();
    });
    picker_->show(LVPickerModel::Place);
}

void UserInfoViewController::replaceHeadIcon()
{
    nick_->clearFocus();
    // One sheet at a time. sheet_ is a QPointer, so it turns null when the sheet is really deleted
    // and the next press can open a new one.
    if (sheet_) return;
    sheet_ = new MemberPhotoSheet(this);
    auto close = [this] {
        // This runs inside a signal sent by the sheet itself, so deletion has to wait until
        // control is back in the event loop.
        if (sheet_) sheet_->deleteLater();
    };
    connect(sheet_, &MemberPhotoSheet::cancelled, this, close);
    auto pick = [this, close](bool camera) {
        close();
        // The picture can arrive after this screen has been destroyed; the guarded pointer is null
        // then and the result is dropped.
        QPointer<UserInfoViewController> self(this);
        presentPhotoPicker(this, services(), DataSourceController::FaceType::Avatar, camera,
                           [self](const lv::Image& image) {
                               if (!self) return;
                               self->model_->imageSelected(image);
                               self->setControlData();
                           });
    };
    connect(sheet_, &MemberPhotoSheet::albumChosen, this, [pick] { pick(false); });
    connect(sheet_, &MemberPhotoSheet::cameraChosen, this, [pick] { pick(true); });
    sheet_->show();
    sheet_->raise();
}

void UserInfoViewController::saveUserInfo()
{
    // Nickname and gender travel as arguments because they live in the controls until now.
    // Birthday, place and picture are already in the model.
    model_->saveUserInfo(nick_->text(), boy_->isChecked());
}

void UserInfoViewController::viewWillAppear(bool animated)
{
    loadViewIfNeeded();
    SocialBaseViewController::viewWillAppear(animated);
}

void UserInfoViewController::viewWillDisappear(bool animated)
{
    if (sheet_) sheet_->deleteLater();
    SocialBaseViewController::viewWillDisappear(animated);
}

void UserInfoViewController::backAction()
{
    // After a first sign-in the whole sign-in stack goes.
    auto* nav = navigationController();
    // This applies to a first sign-in whose navigation stack was presented by another controller.
    // Dismissing the stack removes all its screens in one go; if there is no owner or the
    // dismissal is refused, the ordinary back step below is taken.
    if (model_->isFirst() && nav && nav->presentingViewController()) {
        kit::ViewController* presenter = nav->presentingViewController();
        // The presenter may be a navigation controller itself or a screen inside one, so both are
        // tried.
        auto* owner = qobject_cast<kit::NavigationController*>(presenter);
        if (!owner) owner = presenter->navigationController();
        if (owner && owner->dismiss(nav, true)) return;
    }
    SocialBaseViewController::backAction();
}

}  // namespace lv::members
