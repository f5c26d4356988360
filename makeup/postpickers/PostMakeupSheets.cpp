/*
 * Draws the dimmed layer with its white bottom panel and fills it with picture buttons for either
 * selector. The base class places the title and the cancel button, then calls the virtual
 * layoutChoices for the rest. Control runs in a loop: a click or cancel calls the selector, the
 * selector emits sheetChanged, and only that signal slides the panel in or out. Derived
 * constructors call relayout themselves, after their buttons exist, because a base constructor
 * cannot reach their overrides.
 */
#include "PostMakeupSheets.h"

#include "MakeupArt.h"
#include "kit/Assets.h"
#include "kit/Metrics.h"

#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>

namespace lv::makeup {

namespace {
constexpr int kSheetHeight = 220;

// A 62 x 62 picture with its label below at 69.
QPushButton* choiceButton(QWidget* parent, const QPixmap& art, const QString& label, const QColor& colour)
{
    auto* b = new QPushButton(parent);
    b->setFlat(true);
    b->setStyleSheet("QPushButton{border:none;background:transparent}");
    auto* pic = new QLabel(b);
    pic->setGeometry(0, 0, 62, 62);
    pic->setPixmap(art);
    pic->setScaledContents(true);
    // The picture and the label let the mouse through, so a press on either one reaches the button
    // under it.
    pic->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* l = new QLabel(label, b);
    l->setGeometry(0, 69, 62, 16);
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(QString("font-size:12px;color:%1;background:transparent").arg(colour.name()));
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return b;
}

// The pixmap starts transparent and the clip limits painting to the ellipse, so the corners stay
// clear on the white panel. A null photo gives a plain grey disc.
QPixmap circle(const QImage& photo)
{
    QPixmap pm(124, 124);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addEllipse(QRectF(0, 0, 124, 124));
    p.setClipPath(clip);
    if (photo.isNull())
        p.fillRect(pm.rect(), QColor("#e5e5e5"));
    else
        p.drawImage(QRect(0, 0, 124, 124),
                    photo.scaled(124, 124, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    return pm;
}
}  // namespace

// The parent is the host's window, not the host, so the layer also covers whatever surrounds the
// host.
BottomSheet::BottomSheet(QWidget* host) : QWidget(host ? host->window() : nullptr)
{
    sheet_ = new QWidget(this);
    sheet_->setObjectName("postSheet");
    sheet_->setAttribute(Qt::WA_StyledBackground);
    sheet_->setStyleSheet("#postSheet{background:white}");
    title_ = new QLabel(LVSMakeupImageSourceSelector::title(), sheet_);
    title_->setStyleSheet("font-size:13px;color:#808080");
    cancel_ = new QPushButton(lv::kit::tr(QStringLiteral("Cancel")), sheet_);
    cancel_->setStyleSheet("QPushButton{background:#e5e5e5;border-radius:3px;color:#333333;font-size:18px}");
    connect(cancel_, &QPushButton::clicked, this, &BottomSheet::cancelled);
    // The layer is not in a layout; watching the parent's resize is what keeps it covering the
    // window.
    if (parentWidget()) parentWidget()->installEventFilter(this);
}

// Reads the positions relayout gave the title and the cancel button, so it holds only after those
// are set. The cancel button's top is 220 - 37 - 17 = 166, which puts the bottom at 141; a title
// 16 high ends at 30 and puts the top at 57, leaving 84 for the choices. A tall title gives height
// 0, not a negative one.
QRect BottomSheet::choiceArea() const
{
    const int top = title_->geometry().bottom() + 1 + 27;
    const int bottom = cancel_->geometry().top() - 25;
    return QRect(0, top, sheet_->width(), std::max(0, bottom - top));
}

// The order matters: layoutChoices comes last because choiceArea is computed from the title and
// cancel geometry set just before. The panel also returns to its resting place at the bottom edge
// here.
void BottomSheet::relayout()
{
    if (parentWidget()) setGeometry(parentWidget()->rect());
    const int W = width(), H = height();
    sheet_->setGeometry(0, H - kSheetHeight, W, kSheetHeight);
    title_->setGeometry(27, 14, W - 27, title_->sizeHint().height());
    cancel_->setGeometry(W / 2 - 265 / 2, kSheetHeight - 37 - 35 / 2, 265, 35);
    layoutChoices();
}

bool BottomSheet::eventFilter(QObject* o, QEvent* e)
{
    if (o == parentWidget() && e->type() == QEvent::Resize) relayout();
    return QWidget::eventFilter(o, e);
}

// Showing lays out first, since the slide's end points come from the layer's current height: at
// 800 high the panel moves from y 800 up to 580. Hiding keeps the layer visible until the slide
// has finished.
void BottomSheet::setShown(bool shown)
{
    if (shown) {
        relayout();
        show();
        raise();
    }
    if (!lv::kit::animationsEnabled()) {
        setVisible(shown);
        return;
    }
    const QPoint home(0, height() - kSheetHeight), away(0, height());
    auto* slide = new QPropertyAnimation(sheet_, "pos", this);
    slide->setDuration(shown ? 400 : 300);
    slide->setStartValue(shown ? away : home);
    slide->setEndValue(shown ? home : away);
    if (!shown)
        connect(slide, &QPropertyAnimation::finished, this, [this] {
            hide();
            // The slide left the panel below the window; this puts it back at its resting place
            // while the layer is hidden.
            relayout();
        });
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void BottomSheet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, int(0.2 * 255)));
}

void BottomSheet::mousePressEvent(QMouseEvent* e)
{
    // A press on the panel's bare white area is passed up to this parent widget by Qt, so the
    // position has to be tested. The layer does not hide itself here; the selector answers the
    // signal.
    if (!sheet_->geometry().contains(e->position().toPoint())) emit cancelled();
}

// ---------------------------------------------------------------- source sheet

ImageSourceSheet::ImageSourceSheet(LVSMakeupImageSourceSelector* selector, QWidget* host)
    : BottomSheet(host), vm_(selector)
{
    // Everything rebuild creates lives under this one widget, apart from the title and the cancel
    // button, which stay.
    row_ = new QWidget(sheet());
    connect(this, &BottomSheet::cancelled, selector, &LVSMakeupImageSourceSelector::close);
    connect(selector, &LVSMakeupImageSourceSelector::sheetChanged, this, [this](bool shown) {
        // The buttons are made anew before the sheet is shown, because setShown lays out whatever
        // is in the lists. On hiding, the old ones stay in view during the slide.
        if (shown) rebuild();
        setShown(shown);
    });
    connect(selector, &LVSMakeupImageSourceSelector::recentChanged, this, [this] {
        rebuild();
        layoutChoices();
    });
    connect(selector, &QObject::destroyed, this, &QObject::deleteLater);
    rebuild();
    relayout();
    // Matches a selector that was already shown before this sheet was connected to it, without a
    // slide.
    setVisible(selector->sheetShown());
    raise();
}

// Recreates the camera, album and model buttons and one button pair per recent photo, in the
// selector's order. New buttons have no position until layoutChoices runs, so callers must lay out
// afterwards.
void ImageSourceSheet::rebuild()
{
    qDeleteAll(row_->children());
    choices_.clear();
    recent_.clear();
    deletes_.clear();
    if (!vm_) return;
    const struct {
        const char* image;
        const char* glyph;
        const char* label;
        LVSMakeupImageSourceSelector::Choice choice;
    } rows[] = {{"addmakeup_fromcamera", "📷", "addmakeup_fromcamera_title", LVSMakeupImageSourceSelector::Camera},
                {"addmakeup_fromalbum", "🖼", "addmakeup_fromalbum_title", LVSMakeupImageSourceSelector::Album},
                {"addmakeup_frommodel", "👩", "addmakeup_frommodel_title", LVSMakeupImageSourceSelector::Model}};
    for (const auto& r : rows) {
        auto* b =
            choiceButton(row_, namedOrGlyph(r.image, QSize(62, 62), QString::fromUtf8(r.glyph), QColor("#f3e3ef")),
                         lv::kit::tr(QString::fromLatin1(r.label)), QColor("#808080"));
        const auto choice = r.choice;
        connect(b, &QPushButton::clicked, vm_, [this, choice] { vm_->choose(choice); });
        choices_ << b;
    }
    const QStringList names = vm_->recentNames();
    for (int i = 0; i < names.size(); ++i) {
        QImage photo;
        // An unreadable photo leaves the image null and shows as a grey disc; the entry keeps its
        // buttons, so it can still be removed.
        if (const auto img = vm_->recentPhoto(names[i])) photo = img->uprightPixels();
        auto* b = choiceButton(row_, circle(photo), QString(), QColor("#808080"));
        const QString name = names[i];
        connect(b, &QPushButton::clicked, vm_, [this, name] { vm_->fileSelected(name); });
        auto* del = new QPushButton(row_);
        del->setFlat(true);
        del->setIcon(QIcon(namedOrGlyph("common_btn_delete", QSize(19, 19), QStringLiteral("✕"), QColor("#999999"))));
        del->setIconSize(QSize(19, 19));
        del->setStyleSheet("QPushButton{border:none;background:transparent}");
        // Opening goes by name but removal goes by index, so the buttons must match the selector's
        // list; recentChanged triggers the rebuild that restores this.
        connect(del, &QPushButton::clicked, vm_, [this, i] { vm_->removeRecentFile(i); });
        recent_ << b;
        deletes_ << del;
    }
    if (!names.isEmpty()) {
        auto* head = new QLabel(lv::kit::tr(QStringLiteral("makeup_source_history")), row_);
        head->setObjectName("recentHeadline");
        head->setStyleSheet("font-size:13px;color:#666666");
    }
    // Qt leaves children added to an already visible parent hidden, which happens when the list
    // changes while the sheet is up.
    for (QObject* c : row_->children())
        if (auto* w = qobject_cast<QWidget*>(c)) w->show();
}

void ImageSourceSheet::layoutChoices()
{
    // The labels hang below the pictures, into the gap above the cancel button.
    const QRect area = choiceArea();
    // The row begins 24 above the choice area, so y 24 inside it is the area's top; the space
    // above takes the headline and the overhang of the delete buttons.
    row_->setGeometry(area.adjusted(0, -24, 0, 12));
    // x runs along the row: the choices land at 27, 106 and 185 and leave x at 259. The headline
    // then starts at 264, and the recent photos follow at 269, 348 and so on, 79 apart.
    int x = 0;
    for (int i = 0; i < choices_.size(); ++i) {
        x += i == 0 ? 27 : 5;
        choices_[i]->setGeometry(x, 24, 62, 88);
        x += i == 0 ? 101 - 27 : 79 - 5;
    }
    if (auto* head = row_->findChild<QLabel*>("recentHeadline")) {
        head->setGeometry(x + 5, 2, 120, 18);
        x += 5;
    }
    for (int i = 0; i < recent_.size(); ++i) {
        recent_[i]->setGeometry(x + 5, 24, 62, 62);
        // The delete button sticks out 3 past the photo's right edge and 3 above its top, and is
        // raised so the photo does not cover it.
        deletes_[i]->setGeometry(x + 5 + 62 - 16, 21, 19, 19);
        deletes_[i]->raise();
        x += 79;
    }
}

// ---------------------------------------------------------------- model sheet

ModelSheet::ModelSheet(LVSMakeupModelSelector* selector, QWidget* host) : BottomSheet(host), vm_(selector)
{
    connect(this, &BottomSheet::cancelled, selector, &LVSMakeupModelSelector::close);
    connect(selector, &LVSMakeupModelSelector::sheetChanged, this, [this](bool shown) { setShown(shown); });
    connect(selector, &QObject::destroyed, this, &QObject::deleteLater);
    const auto& models = LVSMakeupModelSelector::models();
    for (int i = 0; i < int(models.size()); ++i) {
        const QString thumb = QString::fromLatin1(models[i].thumbnail);
        // The thumbnail is looked up as a kit image, then as a file under the resource root;
        // failing both, a tile with the model's number is drawn.
        QPixmap art = lv::kit::image(thumb);
        if (art.isNull()) art = QPixmap(QDir(lv::kit::resourceRoot()).filePath(thumb));
        if (art.isNull()) art = namedOrGlyph(thumb, QSize(62, 62), QString::number(i + 1), QColor("#f3e3ef"));
        auto* b = choiceButton(sheet(), art, lv::kit::tr(QString::fromLatin1(models[i].label)), QColor("#4c4c4c"));
        connect(b, &QPushButton::clicked, selector, [this, i] { vm_->modelSelected(i); });
        models_ << b;
    }
    relayout();
    setVisible(selector->sheetShown());
    raise();
}

void ModelSheet::layoutChoices()
{
    const QRect area = choiceArea();
    // One offset per entry of models(), giving x 27, 128 and 230. A further model needs a further
    // offset, or the loop reads past the array.
    const int xs[] = {0, 101, 203};
    for (int i = 0; i < models_.size(); ++i) models_[i]->setGeometry(27 + xs[i], area.top(), 62, 69 + 16);
}

}  // namespace lv::makeup
