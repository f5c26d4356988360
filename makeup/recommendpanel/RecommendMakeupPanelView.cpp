/*
 * Draws the recommended looks as widgets: their buttons for the whole-look bar and the two info
 * panels at the page's right edge. refresh() runs on the view model's panelChanged, builds a panel
 * the first time it is needed, then shows the wanted one and hides the other. Taps go to the view
 * model and change no widget directly; the result comes back through its signals.
 * attachRecommendMakeups() hands the view to the page and has the bar rebuilt on iconsChanged.
 */
#include "RecommendMakeupPanelView.h"

#include "kit/Assets.h"
#include "makeuppage/MakeupPageViewController.h"
#include "ui/LumviImageView.h"

#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QToolButton>

namespace lv::makeup {

namespace {

// Gives the named picture or, when there is none, a 60 x 60 square in the fill colour with the
// glyph centred in white, so that callers get a picture either way.
QImage namedOr(const QString& name, QColor fill, const QString& glyph)
{
    QPixmap pm = lv::kit::image(name);
    if (!pm.isNull()) return pm.toImage();
    QImage img(60, 60, QImage::Format_ARGB32_Premultiplied);
    img.fill(fill);
    QPainter p(&img);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(26);
    p.setFont(f);
    p.drawText(img.rect(), Qt::AlignCenter, glyph);
    return img;
}

// A button that swallows taps on a panel so they do not reach the photo.
void backgroundButton(QWidget* panel)
{
    // Must be made before the panel's other controls: later siblings stack above it and keep their
    // own clicks, while it catches the rest.
    auto* b = new QToolButton(panel);
    b->setGeometry(panel->rect());
    b->setStyleSheet("QToolButton{border:none;background:transparent}");
}

QToolButton* cornerButton(QWidget* panel, const QString& image, bool open)
{
    auto* b = new QToolButton(panel);
    b->setGeometry(0, 0, 27, 27);
    QPixmap pm = lv::kit::image(image);
    if (pm.isNull()) {
        // A small white mark in the corner: a chevron to open, a cross to close.
        pm = QPixmap(54, 54);
        // 54 pixels at ratio 2 make 27 x 27 units, the button's size. The marks below are drawn in
        // those units and so sit near the top left corner.
        pm.setDevicePixelRatio(2);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
        if (open) {
            p.drawPolyline(QPolygonF{QPointF(11, 5), QPointF(7, 9), QPointF(11, 13)});
        } else {
            p.drawLine(QPointF(5, 5), QPointF(11, 11));
            p.drawLine(QPointF(11, 5), QPointF(5, 11));
        }
    }
    b->setIcon(QIcon(pm));
    b->setIconSize(QSize(27, 27));
    b->setStyleSheet("QToolButton{border:none;background:transparent}");
    return b;
}

}  // namespace

RecommendMakeupPanelView::RecommendMakeupPanelView(RecommendMakeupPanelViewModel* model, QWidget* page,
                                                   lv::server::LVSManager* manager, lv::server::UIImageCache* cache)
    : QObject(page), vm_(model), page_(page), manager_(manager), cache_(cache)
{
    // The view takes ownership, so the model is deleted with it.
    vm_->setParent(this);
    connect(vm_, &RecommendMakeupPanelViewModel::panelChanged, this, &RecommendMakeupPanelView::refresh);
    // The model may have chosen a panel before this view was connected, so the first state is
    // fetched here.
    refresh();
}

QWidget* RecommendMakeupPanelView::makeBarButton(int i, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setFixedSize(60, 64);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    const auto item = vm_->item(i);
    const bool selected = item && vm_->current() == i;
    b->setText(item ? item->name : QString());
    b->setIconSize(QSize(44, 44));
    // The empty icon only keeps 44 x 44 of room above the name; the real picture is a separate
    // image view laid over that spot, 8 px in because (60 - 44) / 2 = 8.
    QPixmap blank(44, 44);
    blank.fill(Qt::transparent);
    b->setIcon(QIcon(blank));
    b->setStyleSheet(QString("QToolButton{color:%1;font-size:10px}").arg(selected ? "#d490c3" : "#333333"));
    auto* icon = new lv::server::IconLumviImageView(manager_, cache_, b);
    icon->setGeometry(8, 2, 44, 44);
    // The picture, the ring and the badge lie on top of the button and must let the mouse through,
    // or taps on them would not select the look.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    icon->setDefaultImage(
        namedOr("icon_makeup_default", QColor(0xe8, 0xd0, 0xe0), lv::kit::tr(QStringLiteral("recommend_icon_glyph"))));
    icon->setImageUrl(vm_->iconUrl(i));
    if (selected) {
        auto* ring = new QLabel(b);
        // One pixel larger than the picture on each side: 46 px from 7, around 44 px from 8.
        ring->setGeometry(7, 1, 46, 46);
        ring->setAttribute(Qt::WA_TransparentForMouseEvents);
        ring->setStyleSheet("background:transparent;border:2px solid #d490c3;border-radius:4px");
    }
    auto* badge = new QLabel(lv::kit::tr(QStringLiteral("recommend_badge")), b);
    badge->setGeometry(38, 0, 16, 16);
    badge->setAlignment(Qt::AlignCenter);
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    badge->setStyleSheet("background:#9ec516;color:white;border-radius:8px;font-size:10px");
    // The button remembers the index, not the look, so it is good only for the item list it was
    // built from.
    connect(b, &QToolButton::clicked, vm_, [this, i] { vm_->select(i); });
    return b;
}

void RecommendMakeupPanelView::buildLarge()
{
    const int W = page_->width(), H = page_->height();
    large_ = new QWidget(page_);
    // The panel is 130 wide but starts 120 from the page's right edge: the last 10 px fall outside
    // and hide the right-hand rounded corners, so it seems to grow out of the edge. buildSmall()
    // does the same with 37 and 27.
    large_->setGeometry(W - 120, H - 289, 130, 134);
    large_->setAttribute(Qt::WA_StyledBackground);
    large_->setStyleSheet("background:rgba(0,0,0,128);border-radius:10px");
    backgroundButton(large_);
    author_ = new lv::server::IconLumviImageView(manager_, cache_, large_);
    author_->setGeometry(13, 8, 30, 30);
    author_->setDefaultImage(namedOr("author_normal", QColor(0xbb, 0xbb, 0xbb), QStringLiteral("☺")));
    auto* close = cornerButton(large_, "icon_recommend_close", false);
    connect(close, &QToolButton::clicked, vm_, [this] { vm_->closeLargePanel(true); });
    nick_ = new QLabel(large_);
    nick_->setStyleSheet("background:transparent;color:white;font-size:12px");
    level_ = new QLabel(large_);
    level_->setStyleSheet("background:transparent;color:#d4a863;font-size:11px");
    const int lineY = 38 + 8;
    auto* line = new QLabel(large_);
    line->setGeometry(0, lineY, 120, 1);
    line->setStyleSheet("border-top:1px dashed rgba(255,255,255,150);background:transparent;border-radius:0");
    auto* tutorial = new QToolButton(large_);
    tutorial->setGeometry(12, 102, 95, 24);
    tutorial->setText(lv::kit::tr(QStringLiteral("recommend_tutorial")));
    tutorial->setStyleSheet("QToolButton{background:#9ec516;color:white;font-size:13px;border-radius:12px}");
    connect(tutorial, &QToolButton::clicked, vm_, &RecommendMakeupPanelViewModel::lookup);
    description_ = new QLabel(large_);
    // Fills the space between the dashed line and the tutorial button: from 54 to 94, 40 px high,
    // with 8 px left above the button at 102.
    description_->setGeometry(13, lineY + 8, 102, 94 - (lineY + 8));
    description_->setWordWrap(true);
    description_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    description_->setStyleSheet("background:transparent;color:white;font-size:12px");
}

// Puts the worn look's data into the large panel, which is built once and reused for each look.
// buildLarge() must have run, since the labels are used unchecked. A look without an author gets
// empty texts and an empty picture address.
void RecommendMakeupPanelView::fillLarge()
{
    const auto item = vm_->item(vm_->current());
    if (!item) return;
    const auto& author = item->author;
    const QString picture = author ? author->iconUrl : QString();
    // refresh() can run often for the same look; comparing first avoids setting the same picture
    // again.
    if (author_->imageUrl() != picture) author_->setImageUrl(picture);
    nick_->setText(author ? author->nick : QString());
    level_->setText(author ? author->levelName : QString());
    // The natural heights are needed for the centring below, so both labels are sized after their
    // texts are set.
    nick_->adjustSize();
    level_->adjustSize();
    const int x = 43 + 5, w = 115 - x;
    // Centres the two lines on the author picture, whose middle is at 8 + 15 = 23. With heights 15
    // and 14 the block is 32 high and starts at 7.
    const int y = 23 - (nick_->height() + 3 + level_->height()) / 2;
    nick_->setGeometry(x, y, w, nick_->height());
    level_->setGeometry(x, y + nick_->height() + 3, w, level_->height());
    // Truncated at the tail when it does not fit.
    const QFontMetrics fm(description_->font());
    QString text = item->makeupDescription;
    // elidedText() measures a single line, so the wrapped label is treated as one long line. With
    // a line spacing of 15, 40 px hold 2 lines, giving 204 px less two average characters as slack
    // for space lost at line ends. At least one line is counted, however large the font.
    const int lines = std::max(1, description_->height() / fm.lineSpacing());
    const QString elided =
        fm.elidedText(text, Qt::ElideRight, description_->width() * lines - fm.averageCharWidth() * 2);
    description_->setText(elided);
}

void RecommendMakeupPanelView::buildSmall()
{
    const int W = page_->width(), H = page_->height();
    small_ = new QWidget(page_);
    small_->setGeometry(W - 27, H - 289, 37, 98);
    small_->setAttribute(Qt::WA_StyledBackground);
    small_->setStyleSheet("background:rgba(0,0,0,178);border-radius:10px");
    backgroundButton(small_);
    auto* label = new QLabel(lv::kit::tr(QStringLiteral("recommend_intro_tab")), small_);
    QFont font = label->font();
    // Set on the font and not in the style sheet, so that the metrics below measure the font the
    // label draws with.
    font.setPixelSize(15);
    label->setFont(font);
    label->setStyleSheet("background:transparent;color:white");
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The tab's text stands one character a line.
    const QFontMetrics fm(font);
    const QStringList lines = label->text().split('\n');
    int w = 0;
    for (const QString& line : lines) w = std::max(w, fm.horizontalAdvance(line));
    const int h = fm.lineSpacing(), n = int(lines.size());
    // Centred in the 27 px that are visible, not in the full 37. Four lines of 17 px make 68, so
    // the label starts at (98 - 68) / 2 + 3 = 18.
    label->setGeometry((27 - w) / 2, (98 - n * h) / 2 + 3, w + 2, n * h);
    auto* open = cornerButton(small_, "icon_recommend_open", true);
    connect(open, &QToolButton::clicked, vm_, [this] { vm_->closeSmallPanel(true); });
}

void RecommendMakeupPanelView::refresh()
{
    // The page is held by a guarded pointer; once it is gone there is nothing to put panels on.
    if (!page_) return;
    const auto shown = vm_->shown();
    if (shown == RecommendMakeupPanelViewModel::Panel::Large) {
        if (!large_) buildLarge();
        fillLarge();
        large_->show();
        large_->raise();
    } else if (large_) {
        large_->hide();
    }
    if (shown == RecommendMakeupPanelViewModel::Panel::Small) {
        if (!small_) buildSmall();
        small_->show();
        small_->raise();
    } else if (small_) {
        small_->hide();
    }
}

void attachRecommendMakeups(MakeupPageViewController* page, RecommendMakeupPanelView* view)
{
    // The page now owns the view, and through it the view model.
    view->setParent(page);
    QObject::connect(view->model(), &RecommendMakeupPanelViewModel::iconsChanged, page,
                     [page] { page->rebuildTemplateBar(); });
    // The recommended looks follow the whole look's first template.
    page->setTemplatesAfterFirst(
        [recommend = QPointer<RecommendMakeupPanelView>(view)](QBoxLayout* row, QWidget* strip) {
            // The page keeps this function, so it holds the view by a guarded pointer and adds
            // nothing once the view is gone.
            if (!recommend) return;
            // Index order matters: button i has to stand at bar position i + 1, the position
            // select() passes to the page and followPage() reads back.
            for (int i = 0; i < recommend->model()->count(); ++i) row->addWidget(recommend->makeBarButton(i, strip));
        });
}

}  // namespace lv::makeup
