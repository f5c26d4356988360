/*
 * Lays out the compose page and ties it to SocialSendToViewModel, which holds the text, the photos
 * and the state of sending. Edits and taps go to the model, and its signals come back here to
 * raise alerts, rebuild the photo strip, show the upload window or close the page. The opener sets
 * the model's properties first, because the views read them once, when loadViewIfNeeded builds
 * them. Pickers, editors and sign-in finish later, so their callbacks hold guarded pointers and do
 * nothing once the page is gone.
 */
#include "compose/SocialSendToViewController.h"

#include "services/MemberPictures.h"
#include "sheet/MemberPhotoSheet.h"
#include "views/SocialImageEditor.h"

#include "common/AppContext.h"
#include "kit/Alerts.h"
#include "kit/Assets.h"
#include "kit/Keyboard.h"
#include "kit/Metrics.h"
#include "kit/NavigationController.h"
#include "platform/reachability.h"
#include "services/AlbumPicking.h"
#include "tray/PhotoTrayModel.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

namespace lv::members {

namespace {

// Fills in what the model needs from outside. The network check counts as online when there is no
// context or no reachability object, and treats status 0 alone as offline. It shows the alert
// itself before it returns false, so the model has no message to raise.
SocialSendToViewModel::Services modelServices(const community::CommunityServices& s, QWidget* screen)
{
    SocialSendToViewModel::Services m;
    m.manager = s.manager;
    m.localize = [](const QString& key) { return kit::tr(key); };
    m.networkAvailable = [ctx = s.context, screen] {
        if (!ctx || !ctx->reachability() || ctx->reachability()->statusCode() != 0) return true;
        auto* alert = new kit::AlertView({}, kit::tr(QStringLiteral("IPMMessage2")), kit::tr(QStringLiteral("OK")), {});
        alert->showIn(screen);
        return false;
    };
    return m;
}

// Bare declarations without a selector, so that callers can append more of them, as the title
// field does, or wrap them in a selector's braces, as the text area and the strip do.
QString framed()
{
    return QStringLiteral("background:white;border:1px solid #d9d9d9;border-radius:3px;");
}

// An image button of the text area's tool row (a drawn letter when the picture is missing).
QPushButton* toolButton(QWidget* parent, const QString& image, const QString& fallback)
{
    auto* b = new QPushButton(parent);
    b->resize(40, 40);
    const QPixmap pic = kit::image(image);
    if (!pic.isNull()) {
        b->setIcon(QIcon(pic));
        b->setIconSize(QSize(30, 30));
        b->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;}"));
    } else {
        b->setText(fallback);
        b->setStyleSheet(
            QStringLiteral("QPushButton{border:none;background:transparent;color:#999999;font-size:20px;}"));
    }
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

// Makes the model and its connections but no input views; those wait for loadViewIfNeeded. The
// handlers connected here can therefore run before the views exist, which is why reloadImagesView
// and the syncing handler test their pointers first.
SocialSendToViewController::SocialSendToViewController(community::CommunityServices services, int mode,
                                                       const lv::Image& image, QWidget* parent)
    : SocialBaseViewController(services, parent),
      model_(new SocialSendToViewModel(mode, modelServices(services, this), this))
{
    // A starting picture goes in before photosChanged is connected. Nothing is lost, because
    // buildView fills the strip from the model's photos.
    if (!image.isNull()) model_->imageSelected(image);
    setBackBarButtonItem();
    setRightButtons({kit::BarButton{
        kit::tr(QStringLiteral("SocailTopic_Send")), {}, QSize(50, 26), {}, 0, [this] { model_->sendClicked(); }}});
    connect(model_, &SocialSendToViewModel::alert, this, &SocialSendToViewController::showAlert);
    connect(model_, &SocialSendToViewModel::serverError, this,
            [this](const server::LVError& e, const QString& msg) { processError(e, kit::tr(msg)); });
    // Sending resumes with addComment after a successful sign-in. The page may be closed while the
    // login is open, hence the guarded pointer; a failed login leaves the page as it was.
    connect(model_, &SocialSendToViewModel::signInNeeded, this, [this] {
        QPointer<SocialSendToViewController> self(this);
        loginWithCompletionBlock([self](bool ok) {
            if (ok && self) self->model_->addComment();
        });
    });
    connect(model_, &SocialSendToViewModel::firstSectionQuestion, this, &SocialSendToViewController::askFirstSection);
    connect(model_, &SocialSendToViewModel::photosChanged, this, &SocialSendToViewController::reloadImagesView);
    connect(model_, &SocialSendToViewModel::uploadWindowChanged, this, &SocialSendToViewController::showUploadView);
    connect(model_, &SocialSendToViewModel::waitingChanged, this, [this](bool shown) {
        if (shown)
            startSoicalWaiting();
        else
            stopSoicalWaiting();
    });
    // Once syncing starts the window stays up with a new text and without its cancel button. The
    // parts are found by the object names that showUploadView gives them, so the names must match.
    connect(model_, &SocialSendToViewModel::syncing, this, [this] {
        if (!uploadView_) return;
        if (auto* label = uploadView_->findChild<QLabel*>(QStringLiteral("uploadLabel")))
            label->setText(kit::tr(QStringLiteral("正在同步中")));
        if (auto* cancel = uploadView_->findChild<QPushButton*>(QStringLiteral("uploadCancel"))) cancel->hide();
    });
    // Calls the base class directly: this class's backAction would ask the model again and could
    // show the unsaved-text question.
    connect(model_, &SocialSendToViewModel::closeRequested, this, [this] { SocialBaseViewController::backAction(); });
}

// Builds the views once, whether the opener or the first appearance asks first. Model properties
// that buildView reads, such as the mode, the initial text and the text limit, must be set before
// this.
void SocialSendToViewController::loadViewIfNeeded()
{
    if (loaded_) return;
    loaded_ = true;
    buildView();
}

void SocialSendToViewController::buildView()
{
    setTitle(kit::tr(model_->screenTitle()));
    // A page that has no width yet is laid out for the standard screen width.
    const int w = width() > 0 ? width() : kit::kScreenWidth;
    int top = kit::kNavigationHeight + 10;
    if (model_->mode() == SocialSendToViewModel::TopicMode) {
        titleField_ = new QLineEdit(this);
        titleField_->setGeometry(15, top, w - 30, 35);
        titleField_->setPlaceholderText(kit::tr(QStringLiteral("给话题加个标题吧")));
        titleField_->setClearButtonEnabled(true);
        titleField_->setTextMargins(12, 0, 0, 0);
        titleField_->setStyleSheet(framed() + QStringLiteral("font-size:16px;color:#333333;"));
        connect(titleField_, &QLineEdit::textChanged, model_, &SocialSendToViewModel::setTitle);
        connect(titleField_, &QLineEdit::returnPressed, model_, &SocialSendToViewModel::sendClicked);
        // The title field's 35 plus a gap of 10; in the other modes the text area moves up into
        // this place.
        top += 45;
    }
    auto* area = new QWidget(this);
    area->setObjectName(QStringLiteral("textArea"));
    area->setGeometry(15, top, w - 30, 151);
    area->setAttribute(Qt::WA_StyledBackground);
    area->setStyleSheet(QStringLiteral("#textArea{") + framed() + QStringLiteral("}"));

    counter_ = new QLabel(area);
    counter_->setStyleSheet(QStringLiteral("color:#999999;font-size:15px;background:transparent;"));
    counter_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const int limit = model_->textLimit();
    // The width is fixed once from a nearly full count: a limit of 140 measures "139/140". At
    // least 100 is kept, so shorter counts stay right-aligned in the same box.
    const int counterWidth =
        std::max(counter_->fontMetrics().horizontalAdvance(QStringLiteral("%1/%2").arg(limit - 1).arg(limit)), 100);
    const int counterHeight = counter_->fontMetrics().height();
    counter_->setGeometry(area->width() - 8 - counterWidth, area->height() - 8 - counterHeight, counterWidth,
                          counterHeight);

    textView_ = new QPlainTextEdit(area);
    // Leaves room below for the tool row or the counter, whichever is taller. With a counter 20
    // high, max(28, 35) is 35 and the height is 151 - 35 - 5 = 111.
    textView_->setGeometry(8, 10, area->width() - 16, area->height() - std::max(counterHeight + 8, 35) - 5);
    textView_->setStyleSheet(
        QStringLiteral("QPlainTextEdit{border:none;background:transparent;color:#333333;font-size:16px;}"));
    textView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Sends the text view's key and focus events through eventFilter, which handles the return key
    // and refuses focus during a send.
    textView_->installEventFilter(this);
    const QString initial = model_->initialText();
    textView_->setPlainText(initial);
    // textChanged is not connected yet, so the model and the last accepted text are set by hand.
    // Both must be in place before the counter is read below.
    model_->setText(initial);
    lastAccepted_ = initial;
    placeholder_ = new QLabel(kit::tr(QStringLiteral("default_reply")), textView_);
    placeholder_->setStyleSheet(QStringLiteral("color:rgba(170,170,170,180);font-size:16px;background:transparent;"));
    placeholder_->adjustSize();
    placeholder_->move(4, 4);
    // The label lies on top of the text view, so clicks have to pass through it to reach the text.
    placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    placeholder_->setVisible(initial.isEmpty());
    connect(textView_, &QPlainTextEdit::textChanged, this, &SocialSendToViewController::textEdited);
    counter_->setText(model_->counterText());

    const int toolY = area->height() - 35 - 3;
    // The emoji toggle swaps the keyboard for the emoji panel, which types into the text view.
    emoji_ = toolButton(area, model_->inputTypeImage(), QStringLiteral("☺"));
    emoji_->setObjectName(QStringLiteral("emojiButton"));
    // Clicking the toggle must not take the focus, because inputTypeClicked asks whether the title
    // field still has it.
    emoji_->setFocusPolicy(Qt::NoFocus);
    emoji_->move(3, toolY);
    connect(emoji_, &QPushButton::clicked, this, &SocialSendToViewController::inputTypeClicked);
    // The button's look follows the model's input type, not the click, so it also changes back
    // when editing the text ends the emoji input.
    connect(model_, &SocialSendToViewModel::inputTypeChanged, this, [this](int type) {
        const QPixmap pic = kit::image(model_->inputTypeImage());
        if (!pic.isNull())
            emoji_->setIcon(QIcon(pic));
        else
            emoji_->setText(type == 1 ? QStringLiteral("⌨") : QStringLiteral("☺"));
    });
    // Without photo controls strip_ stays null, and reloadImagesView returns at once. The makeup
    // button depends on this block too.
    if (model_->showsPhotoControls()) {
        auto* picture = toolButton(area, QStringLiteral("picture"), QStringLiteral("✚"));
        picture->setObjectName(QStringLiteral("pictureButton"));
        // QRect::right() is the last column inside the rectangle, so 1 is added before the gap of
        // 3: the emoji button covers 3 to 42 and this one starts at 46.
        picture->move(emoji_->geometry().right() + 1 + 3, toolY);
        connect(picture, &QPushButton::clicked, this, &SocialSendToViewController::addImageClicked);
        if (model_->showsMakeupButton()) {
            auto* makeup = toolButton(area, QStringLiteral("zhuang"), QStringLiteral("✿"));
            makeup->setObjectName(QStringLiteral("makeupButton"));
            makeup->move(picture->geometry().right() + 1 + 3, toolY);
            connect(makeup, &QPushButton::clicked, this, &SocialSendToViewController::addMakeupClicked);
        }
        strip_ = new QScrollArea(this);
        // bottom() is the last row inside the text area, so adding 11 leaves a gap of 10.
        strip_->setGeometry(15, area->geometry().bottom() + 11, w - 30, 90);
        strip_->setStyleSheet(QStringLiteral("QScrollArea{") + framed() + QStringLiteral("}"));
        strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        strip_->setWidgetResizable(false);
        stripContent_ = new QWidget;
        stripContent_->setStyleSheet(QStringLiteral("background:white;border:none;"));
        // The scroll area takes ownership of the content widget, which was made without a parent.
        strip_->setWidget(stripContent_);
        reloadImagesView();
    }
    // Made after the screen may already show: shown here.
    if (titleField_) titleField_->show();
    area->show();
    if (titleField_)
        titleField_->setFocus();
    else
        textView_->setFocus();
}

// Keeps the text within the limit and passes accepted text on to the model, the counter and the
// placeholder. Refused text never reaches the model.
void SocialSendToViewController::textEdited()
{
    const QString now = textView_->toPlainText();
    // Text over the limit is refused only if it also grew, so a long initial text can still be
    // shortened. With a limit of 140 and 150 characters at the start, deleting one gives 149 and
    // is accepted; typing two more gives 151 at the second and is refused.
    if (now.size() > model_->textLimit() && now.size() > lastAccepted_.size()) {
        // Refused whole: the text goes back to what it was.
        const QSignalBlocker block(textView_);
        const int pos = std::min<int>(textView_->textCursor().position(), lastAccepted_.size());
        // The blocked signals keep this call from running textEdited again. The model and the
        // counter need no update, as they still hold the last accepted text.
        textView_->setPlainText(lastAccepted_);
        QTextCursor c = textView_->textCursor();
        c.setPosition(std::max(0, pos - int(now.size() - lastAccepted_.size())));
        textView_->setTextCursor(c);
        return;
    }
    lastAccepted_ = now;
    model_->setText(now);
    counter_->setText(model_->counterText());
    // Red can appear although growth past the limit is refused: an initial text may already be too
    // long, and stays so while it is being cut down.
    counter_->setStyleSheet(QStringLiteral("color:%1;font-size:15px;background:transparent;")
                                .arg(model_->counterOverLimit() ? QStringLiteral("red") : QStringLiteral("#999999")));
    placeholder_->setVisible(now.isEmpty());
}

// Returning true swallows the event, so the text view never sees it. Events that are not handled
// here go on to the base class.
bool SocialSendToViewController::eventFilter(QObject* o, QEvent* e)
{
    if (o == textView_ && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            model_->sendClicked();  // return sends instead of breaking the line
            return true;
        }
    }
    // While the model is busy the text view gives the focus straight back. This test comes before
    // the next one so that a refused focus is not reported as the start of editing.
    if ((o == textView_) && e->type() == QEvent::FocusIn && model_->isBusy()) {
        textView_->clearFocus();
        return true;
    }
    if (o == textView_ && e->type() == QEvent::FocusIn) model_->textViewBeganEditing();
    if (o == textView_ && e->type() == QEvent::MouseButtonPress && model_->inputType() == 1)
        model_->textViewBeganEditing();
    return SocialBaseViewController::eventFilter(o, e);
}

// Of the views made here, the two full-page overlays follow the new size; the fields keep the
// geometry from buildView.
void SocialSendToViewController::resizeEvent(QResizeEvent* e)
{
    SocialBaseViewController::resizeEvent(e);
    if (uploadView_) uploadView_->setGeometry(rect());
    if (sheet_) sheet_->setGeometry(rect());
}

// Throws the strip's contents away and builds them again from the model's photos, so a button's
// captured index matches the list as long as this runs after each change.
void SocialSendToViewController::reloadImagesView()
{
    if (!strip_) return;
    // Direct children only: the makeup badge belongs to its thumbnail and is deleted with it, so a
    // recursive list would delete it twice.
    qDeleteAll(stripContent_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    const auto& photos = model_->photos();
    // Each picture takes 75, its 65 plus a gap of 10. Four need 4 * 75 + 10 = 310, which scrolls
    // in a narrower strip; fewer are widened to fill the strip inside its two border pixels.
    stripContent_->resize(std::max<int>(int(photos.size()) * 75 + 10, strip_->width() - 2), 88);
    for (int i = 0; i < int(photos.size()); ++i) {
        auto* thumb = new QPushButton(stripContent_);
        thumb->setObjectName(QStringLiteral("thumbnail"));
        thumb->setFlat(true);
        thumb->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;}"));
        thumb->setIconSize(QSize(65, 65));
        // The third picture, index 2, starts at 5 + 150 = 155. imageClicked works out the same
        // rectangle, so the numbers must change in both places.
        thumb->setGeometry(5 + 75 * i, 12, 65, 65);
        connect(thumb, &QPushButton::clicked, this, [this, i] { imageClicked(i); });
        const QImage img = photos[size_t(i)].image.uprightPixels();
        // Scales the photo until it covers the square, then cuts out the middle. A 1000 by 500
        // photo becomes 130 by 65, and the cut starts at (130 - 65) / 2 = 32.
        const QImage filled = img.scaled(65, 65, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        thumb->setIcon(
            QIcon(QPixmap::fromImage(filled.copy((filled.width() - 65) / 2, (filled.height() - 65) / 2, 65, 65))));
        thumb->setProperty("tag", 100 + i);
        if (photos[size_t(i)].makeup) {
            auto* badge = new QLabel(kit::tr(QStringLiteral("妆")), thumb);
            const QPixmap pic = kit::image(QStringLiteral("icon_small_zhuang"));
            if (!pic.isNull()) badge->setPixmap(pic.scaled(25, 25));
            badge->setGeometry(40, 40, 25, 25);
            badge->setStyleSheet(QStringLiteral("background:#d490c3;color:white;border-radius:3px;font-size:9px;"));
            badge->setAlignment(Qt::AlignCenter);
        }
        auto* del = new QPushButton(QStringLiteral("×"), stripContent_);
        del->setGeometry(5 + 75 * i + 65 - 25, 12 - 5, 20, 20);
        // With four pictures the thumbnails use tags 100 to 103, and the delete buttons continue
        // from 104. A fifth picture would make the two ranges overlap.
        del->setProperty("tag", 104 + i);
        del->setStyleSheet(QStringLiteral(
            "QPushButton{background:#d490c3;color:white;border:none;border-radius:10px;font-size:14px;}"));
        connect(del, &QPushButton::clicked, this, [this, i] { model_->removePhoto(i); });
        // Qt leaves a child hidden when it is added to a parent already on screen, so both buttons
        // are shown explicitly.
        thumb->show();
        del->show();
    }
    strip_->setVisible(!photos.empty());
}

// Opens the sheet that offers album or camera, one sheet at a time. The model decides first
// whether another photo may be added; any answer but Open ends here.
void SocialSendToViewController::addImageClicked()
{
    if (sheet_) return;
    if (model_->addImageClicked() != SocialSendToViewModel::AddPhoto::Open) return;
    sheet_ = new MemberPhotoSheet(this);
    // The sheet is still sending its signal when this runs, so its deletion is deferred. The
    // guarded pointer then becomes null by itself, which lets the next tap open a new sheet.
    auto close = [this] {
        if (sheet_) sheet_->deleteLater();
    };
    connect(sheet_, &MemberPhotoSheet::cancelled, this, close);
    auto pick = [this, close](bool camera) {
        close();
        QPointer<SocialSendToViewController> self(this);
        kit::NavigationController* stack = presentPhotoPicker(this, services(), DataSourceController::FaceType::Post,
                                                              camera, [self](const lv::Image& image) {
                                                                  if (self) self->model_->imageSelected(image);
                                                              });
        // A camera shot arrives through the callback above; the album can also return several
        // photos through the tray.
        if (!camera && stack) fillTray(stack);
    };
    connect(sheet_, &MemberPhotoSheet::albumChosen, this, [pick] { pick(false); });
    connect(sheet_, &MemberPhotoSheet::cameraChosen, this, [pick] { pick(true); });
    sheet_->show();
    sheet_->raise();
}

// Without a shared tray the album still works, and a photo picked there comes back through the
// picker's own callback.
void SocialSendToViewController::fillTray(kit::NavigationController* album)
{
    // The shared tray starts with the post's photos (the makeup photo stays
    // out); its "Done" hands the tray back and closes the album.
    collage::PhotoTrayModel* tray = albums::trayOf(services().context ? services().context->workflow() : nullptr);
    if (!tray) return;
    tray->reset();
    for (const auto& photo : model_->photos())
        if (!photo.makeup) tray->addPhoto(photo.image);
    QPointer<SocialSendToViewController> self(this);
    QPointer<kit::NavigationController> stack(album);
    QPointer<collage::PhotoTrayModel> guard(tray);
    // The tray is shared and can outlive this page and the album, so its completion holds guarded
    // pointers to all three.
    tray->setCompletion([self, stack, guard] {
        // Copies: clearing the completion below releases this function.
        const QPointer<SocialSendToViewController> screen = self;
        const QPointer<kit::NavigationController> presented = stack;
        const QPointer<collage::PhotoTrayModel> photos = guard;
        if (!photos) return;
        // The photos are copied out first, because the reset below empties the list they come
        // from.
        const std::vector<lv::Image> images(photos->photos().begin(), photos->photos().end());
        photos->reset();
        // Clearing waits for the next turn of the event loop, as doing it here would destroy this
        // function while it is still running.
        QTimer::singleShot(0, photos.data(), [photos] {
            if (photos) photos->setCompletion({});
        });
        // The model takes the photos even when the album can no longer be dismissed; closing it
        // needs the page, the album and a navigation controller.
        if (screen) screen->model_->trayFinished(images);
        if (screen && presented && screen->navigationController())
            screen->navigationController()->dismiss(presented.data(), true);
    });
}

// The model switches the input type and may refuse, given whether the title has the focus. The
// type read below is therefore the new one.
void SocialSendToViewController::inputTypeClicked()
{
    if (!model_->inputTypeClicked(titleField_ && titleField_->hasFocus())) return;
    // Made at the first switch, together with its connection, so leaveEmoji is not connected again
    // by later clicks.
    if (!emojiKeyboard_) {
        emojiKeyboard_ = new kit::KeyboardManager(nullptr, this);
        // The keyboard is back once the text view is edited again.
        connect(model_, &SocialSendToViewModel::inputTypeChanged, emojiKeyboard_, [this](int type) {
            if (type == 0) emojiKeyboard_->leaveEmoji();
        });
    }
    if (model_->inputType() == 1) {
        // The text view gives up the focus before the panel opens, yet stays the target the panel
        // types into.
        textView_->clearFocus();
        emojiKeyboard_->enterEmoji(textView_);
    } else {
        // Taking the focus also runs eventFilter, which tells the model that editing has begun.
        textView_->setFocus();
    }
}

// Does nothing more when the model refuses or when no opener was set with setOpenMakeupModels.
void SocialSendToViewController::addMakeupClicked()
{
    // The designed makeup comes back through makeupFinished on this screen.
    if (!model_->addMakeupClicked() || !openMakeupModels_) return;
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    openMakeupModels_(this);
}

// An index outside the list or an empty photo is ignored. Otherwise the editor opens over the
// page, starting from the tapped thumbnail's place.
void SocialSendToViewController::imageClicked(int index)
{
    const auto& photos = model_->photos();
    if (index < 0 || index >= int(photos.size())) return;
    const lv::Image photo = photos[size_t(index)].image;
    if (photo.isNull() || photo.size().isEmpty()) return;
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    QRect thumb(5 + 75 * index, 12, 65, 65);
    // Maps from the strip's content to the page, which takes the scroll position into account, so
    // a scrolled thumbnail starts the editor where it is seen.
    if (stripContent_) thumb.moveTopLeft(stripContent_->mapTo(this, thumb.topLeft()));
    // One editor at a time: a previous one is dropped without its edit being applied here.
    if (mImageEditor) mImageEditor->deleteLater();
    auto* editor = new community::SocialImageEditor(this);
    QPointer<SocialSendToViewController> self(this);
    QPointer<community::SocialImageEditor> guard(editor);
    // An empty result leaves the photo as it was, and the editor closes either way. The editor
    // owns this function, so it is deleted later and not from inside the call.
    editor->completedBlock = [self, guard, index](std::optional<lv::Image> edited) {
        if (self && edited) self->model_->replacePhoto(index, *edited);
        if (guard) guard->deleteLater();
    };
    mImageEditor = editor;
    // The thumbnail shows just the middle of the photo, so the starting rectangle is worked out
    // from its frame and the photo's full size.
    editor->showImage(photo, coverRect(thumb, photo.size().toSize()));
}

void SocialSendToViewController::showAlert(const QString& title, const QString& message)
{
    auto* alert = new kit::AlertView(kit::tr(title), kit::tr(message), kit::tr(QStringLiteral("OK")), {});
    alert->showIn(this, services().alerts);
}

// There is no cancel button, so the listed buttons count from 0: "是" is 0, and any other index
// answers no.
void SocialSendToViewController::askFirstSection()
{
    auto* alert = new kit::AlertView(kit::tr(QStringLiteral("当前包含定妆照，是否将本章节设置为第一章节")), {}, {},
                                     {kit::tr(QStringLiteral("是")), kit::tr(QStringLiteral("否"))});
    connect(alert, &kit::AlertView::clicked, this, [this](int index) { model_->answerFirstSection(index == 0); });
    alert->showIn(this, services().alerts);
}

// Shows or removes the dark layer over the whole page. Repeated calls with the same value change
// nothing, so one window exists at a time.
void SocialSendToViewController::showUploadView(bool shown)
{
    if (!shown) {
        if (uploadView_) uploadView_->deleteLater();
        // Deletion is deferred, so the pointer is cleared at once; otherwise a show that follows
        // directly would find the old window and build none.
        uploadView_ = nullptr;
        return;
    }
    if (uploadView_) return;
    auto* v = new QWidget(this);
    v->setGeometry(rect());
    v->setAttribute(Qt::WA_StyledBackground);
    v->setStyleSheet(QStringLiteral("background:rgba(0,0,0,178);"));
    auto* label = new QLabel(kit::tr(QStringLiteral("Social_UploadingImage")), v);
    label->setObjectName(QStringLiteral("uploadLabel"));
    label->setStyleSheet(QStringLiteral("color:white;font-size:14px;background:transparent;"));
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(0, height() / 2 - 10, width(), 20);
    auto* cancel = new QPushButton(kit::tr(QStringLiteral("Cancel")), v);
    cancel->setObjectName(QStringLiteral("uploadCancel"));
    cancel->setGeometry((width() - 70) / 2, label->geometry().bottom() + 11, 70, 20);
    cancel->setStyleSheet(QStringLiteral(
        "QPushButton{background:rgba(255,255,255,128);color:white;font-size:13px;border:none;border-radius:3px;}"));
    // The button just asks the model to cancel. The window itself goes when uploadWindowChanged
    // reports false.
    connect(cancel, &QPushButton::clicked, model_, &SocialSendToViewModel::cancelUpload);
    v->show();
    v->raise();
    uploadView_ = v;
}

// The views are built before the model hears of the appearance, so that whatever it signals from
// appear() finds them in place.
void SocialSendToViewController::viewWillAppear(bool animated)
{
    loadViewIfNeeded();
    SocialBaseViewController::viewWillAppear(animated);
    model_->appear();
}

// Tells the model first, then removes what lies over the page: the picture editor with any
// unfinished edit, the emoji panel and the photo sheet. The upload window is not touched here.
void SocialSendToViewController::viewWillDisappear(bool animated)
{
    model_->disappear();
    if (mImageEditor) mImageEditor->deleteLater();
    if (emojiKeyboard_) emojiKeyboard_->leaveEmoji();
    if (sheet_) sheet_->deleteLater();
    SocialBaseViewController::viewWillDisappear(animated);
}

// The model decides what going back means: nothing, closing at once, or a question first when text
// would be lost.
void SocialSendToViewController::backAction()
{
    switch (model_->backAction()) {
    case SocialSendToViewModel::Back::Ignore:
        return;
    case SocialSendToViewModel::Back::Close:
        SocialBaseViewController::backAction();
        return;
    case SocialSendToViewModel::Back::Confirm:
        break;
    }
    auto* alert = new kit::AlertView(kit::tr(QStringLiteral("返回后，话题内容将不被保存，是否继续返回？")), {},
                                     kit::tr(QStringLiteral("否")), {kit::tr(QStringLiteral("是"))});
    connect(alert, &kit::AlertView::clicked, this, [this](int index) {
        // Here the cancel button "否" takes index 0, so "是" is 1, unlike in askFirstSection. Any
        // other index keeps the page open.
        if (index == 1) SocialBaseViewController::backAction();
    });
    alert->showIn(this, services().alerts);
}

}  // namespace lv::members
