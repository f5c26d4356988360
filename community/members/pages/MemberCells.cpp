/*
 * Paints the rows of the member screens, tells the view how tall they are and turns mouse releases
 * into calls on the receiver behind the list. The delegate keeps no state per row: the class of
 * its source picks the height and the click handling, and the type of the item in the index picks
 * what is drawn. Positions are fixed pixel offsets from the row's rectangle. Buttons are drawn and
 * hit-tested from the same numbers, through a shared rectangle function or by repeating them, so
 * moving one means checking both paint and editorEvent.
 */
#include "pages/MemberCells.h"

#include "account/AccountHeaderModel.h"
#include "account/AccountInfoReceiver.h"
#include "lists/FollowersReceiver.h"
#include "lists/MessagesReceiver.h"
#include "lists/TopicsReceiver.h"
#include "services/MemberPictures.h"

#include "ReadingTable.h"

#include "common/BeautyHelper.h"
#include "common/StringHelper.h"
#include "kit/Assets.h"
#include "kit/Metrics.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace lv::members {

using community::ListViewReceiver;

namespace {

QString T(const QString& fixed)
{
    return kit::tr(fixed);
}

// Elides the string to the rectangle's width before drawing. The font size and pen stay set on the
// painter afterwards; paintHeader relies on this when it measures the nickname right after drawing
// it.
void text(QPainter* p, QRect r, const QString& s, int px, const QString& color,
          int flags = Qt::AlignLeft | Qt::AlignVCenter)
{
    QFont f = p->font();
    f.setPixelSize(px);
    p->setFont(f);
    p->setPen(kit::colorWith(color));
    p->drawText(r, flags, QFontMetrics(f).elidedText(s, Qt::ElideRight, r.width()));
}

// The kind line of a message in the user's language.
QString kindLine(const server::LVSMyMessage& m)
{
    // The pattern is translated before the subject goes in, so the lookup key stays constant.
    // arg() is called only when there is a %1, because Qt warns about an argument without a place
    // marker.
    const QString pattern = T(MessagesReceiver::kindPattern(m.type));
    return pattern.contains(QLatin1String("%1")) ? pattern.arg(MessagesReceiver::kindSubject(m)) : pattern;
}

// "boy_<size>" / "girl_<size>", or the sign on its colour when the picture is missing.
void genderMark(QPainter* p, const QRect& r, bool male, const QString& size)
{
    const QPixmap pic = kit::image((male ? QStringLiteral("boy_") : QStringLiteral("girl_")) + size);
    if (!pic.isNull()) {
        p->drawPixmap(r, pic);
        return;
    }
    QPainterPath dot;
    dot.addRoundedRect(QRectF(r), r.width() / 2.0, r.height() / 2.0);
    p->fillPath(dot, kit::colorWith(male ? "52cce2" : "d490c3"));
    QFont f = p->font();
    // The sign shrinks with the mark but not below 6 pixels: a 16 pixel mark gets a 13 pixel sign,
    // a 10 pixel one gets 7.
    f.setPixelSize(std::max(6, r.height() - 3));
    p->setFont(f);
    p->setPen(Qt::white);
    p->drawText(r, Qt::AlignCenter, male ? QStringLiteral("♂") : QStringLiteral("♀"));
}

void separator(QPainter* p, const QRect& r, int y)
{
    p->fillRect(QRectF(r.left(), r.top() + y, r.width(), 0.5), kit::colorWith("dedede"));
}

void followButton(QPainter* p, QRect b, bool followed)
{
    QPainterPath path;
    path.addRoundedRect(b, 3, 3);
    p->fillPath(path, kit::colorWith(followed ? "e5e5e5" : "d490c3"));
    // The tick is added outside T(), so the translation key stays the plain label.
    text(p, b, followed ? QStringLiteral("✓ ") + T(QStringLiteral("已关注")) : T(QStringLiteral("+关注")),
         followed ? 11 : 14, followed ? "666666" : "ffffff", Qt::AlignCenter);
}

}  // namespace

MemberCellDelegate::MemberCellDelegate(QObject* source, QObject* parent, const community::RowImages* images)
    : QStyledItemDelegate(parent), source_(source), images_(images)
{
}

// Gives a null pixmap when the url is empty or there is no image source, which includes one
// destroyed since, as images_ is a QPointer.
QPixmap MemberCellDelegate::picture(const QString& url) const
{
    return images_ && !url.isEmpty() ? images_->get(url) : QPixmap();
}

// The result is in the coordinates of the row passed in; paint and editorEvent both pass
// option.rect. For a row at 0,0 that is 320 wide, right() is 319, so the button spans x 239 to 309
// and y 22 to 48.
QRect MemberCellDelegate::followButtonRect(const QRect& row)
{
    return QRect(row.right() - 45 - 35, row.top() + 35 - 13, 71, 27);
}

// A column is a quarter of the row wide however many there are, as in paintHeader. On a 320 wide
// row x 170 falls in column 2, which gives 2 for four columns but -1 for two. The max avoids a
// division by zero on a row narrower than 4 pixels.
int MemberCellDelegate::headerColumnAt(const QRect& row, int columns, QPoint at)
{
    const int cw4 = row.width() / 4;
    if (at.y() < row.top() + 167 || at.y() > row.top() + 202) return -1;
    const int k = (at.x() - row.left()) / std::max(1, cw4);
    return k < columns ? k : -1;
}

QSize MemberCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int w = option.rect.width() > 0 ? option.rect.width() : kit::kScreenWidth;
    if (auto* page = qobject_cast<AccountInfoReceiver*>(source_)) {
        const int kind = index.data(AccountInfoReceiver::kRowKindRole).toInt();
        // The header gets 31 pixels on top of the receiver's own constant; paintHeader gives what
        // lies below offset 209 to the section title.
        if (kind == AccountInfoReceiver::kHeaderRow) return {w, int(AccountInfoReceiver::kHeaderRowHeight + 31)};
        if (kind == AccountInfoReceiver::kEmptyRow) return {w, 160};
        (void)page;
        return {w, int(TopicsReceiver::kRowHeight)};
    }
    if (qobject_cast<FollowersReceiver*>(source_)) return {w, int(FollowersReceiver::kRowHeight)};
    if (qobject_cast<MessagesReceiver*>(source_)) {
        // Message rows grow with the height of the 12 pixel font, the size paint uses for the
        // nickname, so another font family changes the row height.
        QFont f = option.font;
        f.setPixelSize(12);
        return {w, int(MessagesReceiver::rowHeight(QFontMetrics(f).height()))};
    }
    return {w, int(TopicsReceiver::kRowHeight)};
}

// Needs source_ to be an AccountInfoReceiver with a non-null author; paint calls it only after
// that cast has succeeded. Later parts are drawn over earlier ones, so the backgrounds have to
// come first.
void MemberCellDelegate::paintHeader(QPainter* p, const QRect& r) const
{
    auto* page = qobject_cast<AccountInfoReceiver*>(source_);
    const auto& m = *page->author();
    const bool signedIn = page->manager() && page->manager()->hasLogin();
    const AccountHeaderModel h = AccountHeaderModel::of(m, page->isMe(), signedIn);
    const QRect banner(r.left(), r.top(), r.width(), 155);
    QLinearGradient g(banner.topLeft(), banner.bottomRight());
    g.setColorAt(0, kit::colorWith("e9c6de"));
    g.setColorAt(1, kit::colorWith("c9a6d6"));
    p->fillRect(banner, g);
    p->fillRect(r.left(), r.top() + 155, r.width(), r.height() - 155, Qt::white);
    // head picture in its white frame
    const QRect frame(r.left() + 18, r.top() + 68, 90, 90);
    p->fillRect(frame, Qt::white);
    // The picture is 84 pixels square and sits 3 pixels inside the 90 pixel frame, which leaves
    // the white border. editorEvent uses the same function, so the border itself does not react to
    // a tap.
    paintHeadPicture(p, headerPictureRect(r), picture(m.iconUrl), m.nick, 0);
    if (m.level == 1) {
        const QPixmap mark = kit::image(QStringLiteral("v_darne"));
        if (!mark.isNull()) p->drawPixmap(QRect(frame.left() + 65, frame.top() + 65, 25, 25), mark);
    }
    // the strip and the nickname
    const QRect strip(frame.right() + 1, r.top() + 130, r.right() - frame.right(), 25);
    p->fillRect(strip, QColor(0, 0, 0, 128));
    QStringList shown;
    for (const QString& item : h.strip) shown << T(item);  // the star sign and fixed texts
    QString items = shown.join(QStringLiteral("  |  "));
    // Fixed parts joined to other text, as in "25岁+", are translated by replacing them in the
    // finished line. "岁+" must come before "岁": the other way round the shorter key would change
    // the text first and the longer one might no longer match.
    for (const QString& fixed : {QStringLiteral("年龄保密"), QStringLiteral("岁+"), QStringLiteral("岁")})
        items.replace(fixed, T(fixed));
    text(p, strip.adjusted(12, 0, -10, 0), items, 12, "ffffff");
    // Room for the nickname: 12 before it, 6 between it and the gender mark, 16 for the mark and
    // 10 at the right edge. On a 320 wide row that is 319 - 107 - 44 = 168.
    const int nickWidth = banner.right() - frame.right() - 12 - 6 - 16 - 10;
    text(p, QRect(frame.right() + 12, r.top() + 90, nickWidth, 26), m.nick, 19, "ffffff");
    // The mark follows the end of the nickname. p->font() is still the 19 pixel font text() has
    // just set, so nothing with another size may be drawn in between. The min covers an elided
    // name, which is longer than the space it was given.
    genderMark(p,
               QRect(frame.right() + 12 + std::min(nickWidth, QFontMetrics(p->font()).horizontalAdvance(m.nick)) + 6,
                     r.top() + 95, 16, 16),
               h.maleMark, QStringLiteral("middle"));
    if (h.accountButton) {
        QPainterPath pill;
        // The pill is 69 wide but starts 56 from the right edge, so its right end runs past the
        // row and only the left end looks round. editorEvent repeats this rectangle.
        pill.addRoundedRect(QRect(r.right() - 56, r.top() + 18, 69, 26), 13, 13);
        p->fillPath(pill, QColor(0, 0, 0, 51));
        text(p, QRect(r.right() - 54, r.top() + 18, 54, 26), T(QStringLiteral("帐号")), 13, "ffffff", Qt::AlignCenter);
    }
    // count columns
    const int cw4 = r.width() / 4;
    for (int k = 0; k < h.columns.size(); ++k) {
        const auto& c = h.columns[k];
        const QRect col(r.left() + k * cw4, r.top() + 167, cw4, 35);
        text(p, QRect(col.left(), col.top(), cw4, 18), c.count, 16, "d490c3", Qt::AlignCenter);
        text(p, QRect(col.left(), col.top() + 19, cw4, 16), T(c.label), 13, "666666", Qt::AlignCenter);
        if (!c.badge.isEmpty()) {
            QPainterPath dot;
            // The badge widens by 6 pixels per character: one gives 12, two give 18, three give
            // 24.
            const QRect b(col.center().x() + 12, col.top() - 4, std::max(12, 6 + 6 * int(c.badge.size())), 12);
            dot.addRoundedRect(b, 6, 6);
            p->fillPath(dot, kit::colorWith("ed2222"));
            text(p, b, c.badge, 11, "ffffff", Qt::AlignCenter);
        }
        if (k > 0) p->fillRect(QRectF(col.left(), col.top(), 0.5, 35), kit::colorWith("cccccc"));
    }
    if (h.follow) {
        const QRect b(r.right() - 85, r.top() + 169, 75, 25);
        QPainterPath path;
        path.addRoundedRect(b, 3, 3);
        p->fillPath(path, kit::colorWith(h.follow->background));
        text(p, b, T(h.follow->title), 14, h.follow->titleColor, Qt::AlignCenter);
    }
    // closing band and the section title
    p->fillRect(r.left(), r.top() + 208, r.width(), 1, kit::colorWith("d9d9d9"));
    const QRect title(r.left(), r.top() + 209, r.width(), r.height() - 209);
    p->fillRect(title, kit::colorWith("f7f7f5"));
    p->fillRect(QRectF(r.left() + 12, title.top() + 18, 118 - 30, 0.5), kit::colorWith("d9d9d9"));
    p->fillRect(QRectF(r.right() - 118 + 18, title.top() + 18, 118 - 30, 0.5), kit::colorWith("d9d9d9"));
    text(p, title.adjusted(0, 8, 0, 0), T(page->sectionTitle()), 13, "666666", Qt::AlignHCenter | Qt::AlignTop);
}

// On the user page row 0 is the header, so index row 3 is favourite 2. *row is written only when a
// list is returned. Both paint and editorEvent ask here, so the delete button reacts on the rows
// that show it.
TopicsReceiver* MemberCellDelegate::favouritesOf(const QModelIndex& index, int* row) const
{
    TopicsReceiver* topics = qobject_cast<TopicsReceiver*>(source_);
    int at = index.row();
    if (auto* page = qobject_cast<AccountInfoReceiver*>(source_)) {
        if (index.data(AccountInfoReceiver::kRowKindRole).toInt() != AccountInfoReceiver::kItemRow) return nullptr;
        topics = qobject_cast<TopicsReceiver*>(page->internalReceiver());
        at = index.row() - 1;
    }
    if (!topics || !topics->canEditRow(at)) return nullptr;
    *row = at;
    return topics;
}

// The user page's header and empty rows return early, each restoring the painter itself; a new
// early return must do the same. Other rows go by the type in the item variant: value() gives a
// null pointer for a type it cannot convert, so the chain falls through to the next kind, and an
// unknown item leaves a plain white row.
void MemberCellDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect;
    const QVariant item = index.data(ListViewReceiver::kItemRole);
    if (auto* page = qobject_cast<AccountInfoReceiver*>(source_)) {
        const int kind = index.data(AccountInfoReceiver::kRowKindRole).toInt();
        if (kind == AccountInfoReceiver::kHeaderRow) {
            paintHeader(p, r);
            p->restore();
            return;
        }
        if (kind == AccountInfoReceiver::kEmptyRow) {
            p->fillRect(r, kit::colorWith("f7f7f5"));
            auto* topics = qobject_cast<TopicsReceiver*>(page->internalReceiver());
            text(p, r.adjusted(0, 45, 0, 0), topics ? T(topics->emptyText()) : QString(), 13, "808080",
                 Qt::AlignHCenter | Qt::AlignTop);
            p->restore();
            return;
        }
    }
    p->fillRect(r, Qt::white);
    if (auto course = item.value<server::LVSCoursePtr>()) {
        int favourite = -1;
        const bool removable = favouritesOf(index, &favourite);
        // The title gives up 90 pixels instead of 24 when there is a delete button, so it ends
        // before the button, which starts 64 from right().
        text(p, QRect(r.left() + 12, r.top() + 12, r.width() - (removable ? 90 : 24), 22), course->title, 16, "333333");
        if (removable) {
            QPainterPath path;
            const QRect b = deleteButtonRect(r);
            path.addRoundedRect(b, 3, 3);
            p->fillPath(path, kit::colorWith("f05b5b"));
            text(p, b, kit::tr(QStringLiteral("Delete")), 12, "ffffff", Qt::AlignCenter);
        }
        const auto date = course->replyDate ? course->replyDate : course->publishedDate;
        text(p, QRect(r.left() + 12, r.top() + 42, r.width() - 24, 18),
             kit::trNumbered(StringHelper::convertToCommentDateString(date)) + QStringLiteral("   ") +
                 QString::number(course->comments) + QStringLiteral(" ✉"),
             12, "999999");
        separator(p, r, r.height() - 1);
    } else if (auto member = item.value<server::LVSAuthorDetailPtr>()) {
        paintHeadPicture(p, memberAvatarRect(r), picture(member->iconUrl), member->nick, 3);
        text(p, QRect(r.left() + 60, r.top() + 14, r.width() - 160, 22), member->nick, 16, "324974");
        genderMark(p, QRect(r.left() + 60, r.top() + 42, 10, 10), member->gender == 1, QStringLiteral("small"));
        QStringList strip{StringHelper::stringFromBirthYear(member->birth_year)};
        const QString sign = BeautyHelper::constellationFromMonth(member->birth_month, member->birth_day);
        if (!sign.isEmpty()) strip << T(sign);
        if (!member->city.isEmpty()) strip << member->city;
        QString line = strip.join(QStringLiteral("  |  "));
        for (const QString& fixed : {QStringLiteral("年龄保密"), QStringLiteral("岁+"), QStringLiteral("岁")})
            line.replace(fixed, T(fixed));
        text(p, QRect(r.left() + 75, r.top() + 38, r.width() - 170, 18), line, 11, "999999");
        // The receiver decides row by row whether there is a button and what it says. Its state is
        // read at each paint, so a repaint is enough after a change.
        if (auto* follows = qobject_cast<FollowersReceiver*>(source_)) {
            if (follows->showsFollowButton(index.row()))
                followButton(p, followButtonRect(r), follows->buttonFollowed(index.row()));
        }
        // This offset is fixed while the other kinds use the row's height, so it has to follow a
        // change of the member row height.
        separator(p, r, 69);
    } else if (auto message = item.value<server::LVSMyMessagePtr>()) {
        // A message may have no comment, and a comment no author; the parts concerned then get an
        // empty text, no picture or an empty date, and the row keeps its layout.
        const auto author = message->comment ? message->comment->author : nullptr;
        paintHeadPicture(p, messageAvatarRect(r), picture(author ? author->iconUrl : QString()),
                         author ? author->nick : QString(), 3);
        text(p, QRect(r.left() + 48, r.top() + 10, r.width() - 140, 16), author ? author->nick : QString(), 12,
             "324974");
        text(p, QRect(r.right() - 90, r.top() + 10, 80, 16),
             kit::trNumbered(StringHelper::convertToCommentDateString(message->comment ? message->comment->addedDate
                                                                                       : std::nullopt)),
             11, "b2b2b2", Qt::AlignRight | Qt::AlignVCenter);
        text(p, QRect(r.left() + 48, r.top() + 31, r.width() - 58, 16), kindLine(*message), 11, "999999");
        text(p, QRect(r.left() + 10, r.top() + 53, r.width() - 20, 18),
             message->comment ? message->comment->content : QString(), 14, "333333");
        separator(p, r, r.height() - 1);
    }
    p->restore();
}

// Acts on the release; other events go to the base class. True means the event was used here. The
// delete button is tested first, since a favourite can sit in its own list or under the user
// page's header.
bool MemberCellDelegate::editorEvent(QEvent* e, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                     const QModelIndex& index)
{
    if (e->type() != QEvent::MouseButtonRelease) return QStyledItemDelegate::editorEvent(e, model, option, index);
    const QPoint at = static_cast<QMouseEvent*>(e)->position().toPoint();
    int favourite = -1;
    if (TopicsReceiver* topics = favouritesOf(index, &favourite);
        topics && deleteButtonRect(option.rect).contains(at)) {
        topics->commitDelete(favourite);
        return true;
    }
    if (auto* messages = qobject_cast<MessagesReceiver*>(source_)) {
        if (messageAvatarRect(option.rect).contains(at)) {
            messages->homeClicked(index.row());
            return true;
        }
    }
    if (auto* follows = qobject_cast<FollowersReceiver*>(source_)) {
        if (follows->showsFollowButton(index.row()) && followButtonRect(option.rect).contains(at)) {
            follows->followedClicked(index.row());
            return true;
        }
    }
    if (auto* page = qobject_cast<AccountInfoReceiver*>(source_)) {
        // Below the header only the delete button, tested above, reacts here; choosing a topic
        // goes through the page's rowSelected handler.
        if (index.data(AccountInfoReceiver::kRowKindRole).toInt() != AccountInfoReceiver::kHeaderRow) return false;
        const QRect r = option.rect;
        // Built from the same three inputs as in paintHeader, so the buttons react only while they
        // are drawn.
        const AccountHeaderModel h =
            AccountHeaderModel::of(*page->author(), page->isMe(), page->manager() && page->manager()->hasLogin());
        const QRect head = headerPictureRect(r);
        if (head.contains(at)) {
            // The viewer opens over the page: the picture's frame in the view's window.
            const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
            const QWidget* viewport = view ? view->viewport() : nullptr;
            const QPoint origin = viewport ? viewport->mapTo(viewport->window(), head.topLeft()) : head.topLeft();
            page->iconClicked(picture(page->author()->iconUrl).toImage(), QRect(origin, head.size()));
            return true;
        }
        if (h.follow && QRect(r.right() - 85, r.top() + 169, 75, 25).contains(at)) {
            page->followingButtonClicked();
            return true;
        }
        if (h.accountButton && QRect(r.right() - 56, r.top() + 18, 69, 26).contains(at)) {
            page->accountClicked();
            return true;
        }
        // With a follow button only the first two columns take clicks, because the button lies
        // over the right half. On a 320 wide row those columns end at x 159 and the button starts
        // at 234.
        const int k = headerColumnAt(r, h.follow ? 2 : int(h.columns.size()), at);
        if (k >= 0 && k < h.columns.size()) {
            page->tabButtonClicked(h.columns[k].tag);
            return true;
        }
        return true;
    }
    return QStyledItemDelegate::editorEvent(e, model, option, index);
}

}  // namespace lv::members
