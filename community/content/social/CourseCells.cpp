/*
 * Computes the geometry of two kinds of course card and paints them. A delegate finds the course
 * behind a model index and hands it to a paint function, which builds a fresh layout with the
 * font-metrics measurer and then draws from its rectangles and flags. The layout functions take
 * the measurer and the current time as arguments, so they need no painter. The card rectangle is
 * relative to the row and the others are relative to the card, except the like pill and its count,
 * which nest further. Where a tag or icon picture is missing, most drawing steps have a plain
 * substitute.
 */
#include "social/CourseCells.h"

#include "common/BeautyHelper.h"
#include "common/StringHelper.h"
#include "kit/Assets.h"
#include "kit/Metrics.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace lv::community {

namespace {

// Sizes are in pixels, the same unit as the fixed rectangles of the layouts, so text does not grow
// with the screen's point size.
QFont pixelFont(int px, bool bold = false, const QString& family = {})
{
    QFont f;
    if (!family.isEmpty()) f.setFamily(family);
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

// The item role wins and the display role is the fallback. The result is null when neither holds a
// course, so callers check it.
server::LVSCoursePtr courseOf(const QModelIndex& index)
{
    auto c = index.data(Qt::UserRole + 1).value<server::LVSCoursePtr>();
    return c ? c : index.data(Qt::DisplayRole).value<server::LVSCoursePtr>();
}

QRectF at(QPointF origin, QSizeF size)
{
    return QRectF(origin, size);
}

// The title wrapped into as many whole lines as its rectangle holds (at
// least one), the last one elided: a long title never runs into the author row.
void drawTitleLines(QPainter* p, const QRectF& rect, const QString& title)
{
    // The spaces that leave room for a tag before the first line stay: wrapping
    // would drop them, non-breaking ones it keeps.
    QString text = title;
    for (int i = 0; i < text.size() && text[i] == QLatin1Char(' '); ++i) text[i] = QChar(0x00A0);
    const QFontMetricsF fm(p->font());
    QTextLayout layout(text, p->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    // The extra pixel forgives a height that falls just short of whole lines: 33.5 with a line
    // spacing of 17 gives int(34.5 / 17) = 2, where 33.5 alone would give 1.
    const int fits = std::max(1, int((rect.height() + 1) / fm.lineSpacing()));
    double y = 0;
    int lines = 0;
    int lastStart = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(rect.width());
        line.setPosition(QPointF(0, y));
        y += fm.lineSpacing();
        lastStart = line.textStart();
        // Stops once the rectangle is full, leaving the remaining text without a line; lastStart
        // then marks where the last visible line begins.
        if (++lines == fits) break;
    }
    layout.endLayout();
    for (int i = 0; i < lines - 1; ++i) layout.lineAt(i).draw(p, rect.topLeft());
    // Takes everything from the last line's start to the end of the title, not just that line's
    // own text, so the ellipsis appears exactly when something is left over.
    const QString rest = text.mid(lastStart);
    const QString last = fm.elidedText(rest, Qt::ElideRight, rect.width());
    // Drawing at a point places the baseline there, so the ascent is added to the top of the last
    // line.
    p->drawText(QPointF(rect.left(), rect.top() + (lines - 1) * fm.lineSpacing() + fm.ascent()), last);
}

}  // namespace

QFont courseTitleFont()
{
    return pixelFont(14, true);
}
QFont courseLikeFont()
{
    return pixelFont(12, false, QStringLiteral("Arial"));
}
QFont courseDescriptionFont()
{
    return pixelFont(13);
}

int courseRowHeight(int32_t displayType)
{
    return displayType == kDisplayLargePicture ? 259 : 105;
}

TextSize fontMetricsTextSize()
{
    return [](const QString& text, const QFont& font, QSizeF bound, int lines) {
        const QFontMetricsF fm(font);
        // One line is measured as it will look once elided, so a long text reports at most the
        // bound's width instead of its full length.
        if (lines == 1) {
            const QString cut = fm.elidedText(text, Qt::ElideRight, bound.width());
            return QSizeF(std::min(fm.horizontalAdvance(cut), bound.width()), std::min(fm.height(), bound.height()));
        }
        const QRectF r =
            fm.boundingRect(QRectF(0, 0, bound.width(), fm.height() * lines), Qt::TextWordWrap | Qt::AlignLeft, text);
        // Wrapped text may need more lines than allowed, so its height is cut to the smallest
        // limit: three lines of 16 with two allowed and a bound of 32 report 32.
        return QSizeF(std::min(r.width(), bound.width()), std::min({r.height(), fm.height() * lines, bound.height()}));
    };
}

CourseCellLayout layoutCourseCell(const server::LVSCourse& course, const TextSize& size, std::optional<QDateTime> now)
{
    CourseCellLayout l;
    l.hotShown = course.isHot;
    l.titleText = course.title;
    // Leading spaces keep the first line clear of the tag. If they measure 24, the thumbnail
    // card's text starts at 8 + 24 = 32, past the tag that ends at 28.
    if (course.isHot) l.titleText.prepend(StringHelper::fillSpace(24, courseTitleFont()));
    l.timeText = StringHelper::convertToCommentDateString(course.publishedDate, now);
    l.authorText = course.author ? course.author->nick : QString();
    const int type = course.displayType;
    const QSizeF big(1e6, 1e6);
    switch (type) {
    case kDisplayThumbnail:
        l.hotTag = {10, 13, 18, 18};
        l.card = {10, 3, 300, 100};
        l.authorIcon = {10, 65, 29, 29};
        l.authorName = {43, 67, 120, 13};
        l.releaseTime = {43, 82, 120, 11};
        l.thumbnail = {180, 5, 115, 90};
        l.title = at({8, 15}, size(l.titleText, courseTitleFont(), {162, big.height()}, 2));
        // Only the line count limits the height here. The width of 162 from x 8 ends at 170, 10
        // short of the thumbnail.
        break;
    case kDisplayLargePicture:
        l.hotTag = {10, 180, 18, 18};
        l.card = {10, 3, 300, 254};
        l.authorIcon = {10, 219, 29, 29};
        l.authorName = {43, 221, 120, 13};
        l.releaseTime = {43, 236, 120, 11};
        l.thumbnail = {5, 5, 290, 162};
        l.title = at({10, 182}, size(l.titleText, courseTitleFont(), {280, 34}, 2));
        break;
    case kDisplayPromotion:
        l.card = {10, 3, 300, 100};
        l.thumbnail = {10, 15, 70, 70};
        l.title = at({90, 24}, size(l.titleText, courseTitleFont(), {110, 16}, 1));
        l.promoShown = true;
        // The tag follows the measured title, 10 after its end: a title 60 wide ends at 150 and
        // the tag starts at 160. At the full 110 the tag spans 210 to 241, still left of the
        // separator at 247.
        l.promoTag = {l.title.width() + 100, 25, 31, 14};
        l.download = {247, 15, 50, 70};
        l.separator = {247, 10, 0.5, 80};
        l.descriptionText = course.description;
        l.description = at({90, 50}, size(course.description, courseDescriptionFont(), {150, 32}, 2));
        break;
    default:
        // an unknown type collapses the card, its title with it
        l.titleText.clear();
        // The card rectangle is still empty here, and paintCourseCell takes that as nothing to
        // draw. The flags and texts set above the switch stay filled, so test the card and not
        // those.
        return l;
    }
    if (type != kDisplayPromotion && course.likes != 0) {
        l.likeShown = true;
        l.likeText = QString::number(course.likes);
        const QSizeF count = size(l.likeText, courseLikeFont(), {100, 15}, 1);
        l.likeCount = at({22, 4}, count);
        // The pill is relative to the thumbnail and the count to the pill. A count 14 wide on the
        // 115 wide thumbnail gives x = 115 - 14 - 33 = 68 and a width of 42, so the pill ends at
        // 110, 5 from the right edge.
        l.likePill = {l.thumbnail.width() - count.width() - 33, 5, count.width() + 28, 20};
    }
    return l;
}

PlainCourseCellLayout layoutPlainCourseCell(const server::LVSCourse& course, double width, bool useReplyDate,
                                            const TextSize& size, std::optional<QDateTime> now)
{
    PlainCourseCellLayout l;
    l.card = {10, 5, width - 20, 69};
    l.topShown = course.isTop;
    l.topTag = {0, 0, 32, 32};
    // x is where the next item of the title row starts. Each tag takes 18 plus a gap of 4: with
    // essence, hot and picture all shown, the tags sit at 10, 32 and 54 and the title starts at
    // 76.
    double x = 10;
    // A top course shows neither the essence nor the hot tag, whatever its flags say; the picture
    // tag does not depend on this.
    if (!course.isTop) {
        l.essenceShown = course.isEssence;
        l.essenceTag = {10, 12, 18, 18};
        if (l.essenceShown) x = 32;
        l.hotShown = course.isHot;
        if (l.hotShown) {
            l.hotTag = {x, 12, 18, 18};
            x += 22;
        }
    }
    l.pictureShown = course.haveimg;
    if (l.pictureShown) {
        l.pictureTag = {x, 12, 18, 18};
        x += 22;
    }
    l.titleText = course.title;
    // The title's right end stays at width - 32 however many tags come before it. In a row 320
    // wide that is 288, 12 short of the right edge of the 300 wide card.
    l.title = {x, 14, width - x - 32, 16};
    l.nickText = course.author ? course.author->nick : QString();
    const QFont nickFont = pixelFont(12);
    l.nick = at({10, 44}, size(l.nickText, nickFont, {100, 14}, 1));
    // Only a level of exactly 1 shows the badge; other levels and a missing author do not.
    l.levelShown = course.author && course.author->level == 1;
    // The nick starts at 10, so adding 14 to its width leaves a gap of 4 before the badge.
    l.level = {l.nick.width() + 14, l.nick.y(), 14, 14};
    l.likeText = BeautyHelper::convert2ShortString(course.likes, 9999);
    const QFont small = pixelFont(11);
    const QSizeF like = size(l.likeText, small, {1e6, 1e6}, 1);
    // The right side of the lower row is built from right to left, each part placed from the one
    // before. With a 300 wide card, a count 12 wide starts at 278, its icon at 262, and a time 60
    // wide at 262 - 8 - 60 = 194.
    l.likeCount = at({l.card.width() - like.width() - 10, l.nick.y()}, like);
    l.likeIcon = {l.likeCount.x() - 16, l.likeCount.center().y() - 6, 12, 12};
    l.timeText = StringHelper::convertToCommentDateString(useReplyDate ? course.replyDate : course.publishedDate, now);
    const QSizeF time = size(l.timeText, small, {1e6, 1e6}, 1);
    l.time = at({l.likeIcon.x() - 8 - time.width(), l.likeIcon.center().y() - time.height() / 2}, time);
    return l;
}

// ---- drawing ----

namespace {

// Clips to the box so that the overflow of a filled picture is cut off. The clip is intersected
// with the painter's current one, which keeps a partly visible row inside its list, and the save
// and restore pair undoes it.
void drawPicture(QPainter* p, const QRectF& box, const QImage& image, const char* fallback, double radius = 0)
{
    p->save();
    if (radius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(box, radius, radius);
        p->setClipPath(clip, Qt::IntersectClip);
    } else {
        p->setClipRect(box, Qt::IntersectClip);
    }
    if (!image.isNull()) {
        // aspect fill
        const QSizeF s = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        // Centred, so the overflow is cut equally on both sides: a 200 by 100 picture in a 115 by
        // 90 box is scaled to 180 by 90 and loses 32.5 left and right.
        p->drawImage(QRectF(box.center() - QPointF(s.width() / 2, s.height() / 2), s), image);
    } else {
        p->fillRect(box, kit::colorWith("eeeeee"));
        const QPixmap pic = kit::image(fallback);
        if (!pic.isNull()) {
            // The default picture is fitted whole into half the box, so it sits as a small mark on
            // the grey ground.
            const QSizeF s = QSizeF(pic.size()).scaled(box.size() / 2, Qt::KeepAspectRatio);
            p->drawPixmap(QRectF(box.center() - QPointF(s.width() / 2, s.height() / 2), s).toRect(), pic);
        }
    }
    p->restore();
}

void drawTag(QPainter* p, const QRectF& r, const char* image, const QString& letter, const char* colour)
{
    const QPixmap pic = kit::image(image);
    if (!pic.isNull()) {
        p->drawPixmap(r.toRect(), pic);
        return;
    }
    p->save();
    p->setPen(Qt::NoPen);
    p->setBrush(kit::colorWith(colour));
    p->drawRoundedRect(r, 3, 3);
    p->setPen(Qt::white);
    QFont f = p->font();
    // The letter scales with the tag: a height of 18 gives int(11.16) = 11 pixels.
    f.setPixelSize(int(r.height() * 0.62));
    f.setBold(true);
    p->setFont(f);
    p->drawText(r, Qt::AlignCenter, letter);
    p->restore();
}

}  // namespace

CourseCellDelegate::CourseCellDelegate(ImageSource images, QObject* parent)
    : QStyledItemDelegate(parent), images_(std::move(images))
{
}

QSize CourseCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto c = courseOf(index);
    // A row without a course is sized as type 0, 105 high, and paint then leaves it blank.
    return {option.rect.width(), courseRowHeight(c ? c->displayType : 0)};
}

void CourseCellDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (const auto c = courseOf(index)) paintCourseCell(p, option.rect.topLeft(), *c, images_);
}

void paintCourseCell(QPainter* p, const QPointF& origin, const server::LVSCourse& course, const ImageSource& images)
{
    const server::LVSCourse* c = &course;
    const CourseCellLayout l = layoutCourseCell(*c, fontMetricsTextSize());
    if (l.card.isEmpty()) return;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->translate(origin);
    p->setPen(QPen(kit::colorWith("d9d9d9"), 0.5));
    p->setBrush(Qt::white);
    p->drawRoundedRect(l.card, 5, 5);
    // From here the origin is the card's corner, which the remaining rectangles are measured from.
    // The card itself had to be drawn before this shift.
    p->translate(l.card.topLeft());
    // A missing image source or an empty address yields a null image, which drawPicture answers
    // with the default picture.
    const auto image = [&images](const QString& url) { return images && !url.isEmpty() ? images(url) : QImage(); };
    drawPicture(p, l.thumbnail, image(c->thumbnailUrl), "pic_normal");
    if (l.likeShown) {
        const QRectF pill = l.likePill.translated(l.thumbnail.topLeft());
        p->setPen(Qt::NoPen);
        p->setBrush(QColor(0, 0, 0, 128));
        p->drawRoundedRect(pill, 10, 10);
        p->setPen(Qt::white);
        p->setFont(courseLikeFont());
        // the like icon (a heart where its picture is missing)
        const QRectF icon = QRectF(6, 4, 12, 12).translated(pill.topLeft());
        const QPixmap pic = kit::image("icon_comment_small");
        if (!pic.isNull())
            p->drawPixmap(icon.toRect(), pic);
        else
            p->drawText(icon, Qt::AlignCenter, QStringLiteral("♥"));
        p->drawText(l.likeCount.translated(pill.topLeft()), Qt::AlignLeft | Qt::AlignVCenter, l.likeText);
    }
    // The flag alone is not enough: the promotion layout sets it for a hot course but gives the
    // tag no rectangle.
    if (l.hotShown && !l.hotTag.isEmpty()) drawTag(p, l.hotTag, "tag_hot", kit::tr(QString::fromUtf8("热")), "f06e6e");
    p->setFont(courseTitleFont());
    p->setPen(kit::colorWith("4d4d4d"));
    drawTitleLines(p, l.title, l.titleText);
    // The promotion card has no author rectangle, and that skips the name and the release time
    // along with the icon.
    if (!l.authorIcon.isEmpty()) {
        drawPicture(p, l.authorIcon, image(c->author ? c->author->iconUrl : QString()), "author_normal", 3);
        p->setFont(pixelFont(12));
        p->setPen(kit::colorWith("324974"));
        p->drawText(l.authorName, Qt::AlignLeft | Qt::AlignVCenter, l.authorText);
        p->setFont(pixelFont(10));
        p->setPen(kit::colorWith("b2b2b2"));
        p->drawText(l.releaseTime, Qt::AlignLeft | Qt::AlignVCenter, kit::trNumbered(l.timeText));
    }
    if (l.promoShown) {
        drawTag(p, l.promoTag, "tuiguang", kit::tr(QString::fromUtf8("推广")), "d490c3");
        p->fillRect(l.separator, kit::colorWith("f2f0ed"));
        p->setFont(courseDescriptionFont());
        p->setPen(kit::colorWith("808080"));
        // two lines of the description, whatever the font's line height
        const QFontMetricsF fm(courseDescriptionFont());
        QRectF box = l.description;
        // The layout caps the description at 32, which can cut the second line of a taller font.
        // With a font height of 18 and a long text the box grows to min(36, full height) = 36; a
        // text of one line keeps its own height.
        box.setHeight(std::max(
            box.height(),
            std::min(2 * fm.height(),
                     fm.boundingRect(QRectF(0, 0, box.width(), 1e4), Qt::TextWordWrap, l.descriptionText).height())));
        p->drawText(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, l.descriptionText);
        const QPixmap dl = kit::image("download");
        if (!dl.isNull()) p->drawPixmap(l.download.toRect(), dl);
    }
    p->restore();
}

PlainCourseCellDelegate::PlainCourseCellDelegate(bool useReplyDate, QObject* parent)
    : QStyledItemDelegate(parent), useReplyDate_(useReplyDate)
{
}

QSize PlainCourseCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // The card starts at 5 and is 69 high, so the fixed 74 ends at its lower edge; changing either
    // number means changing the other.
    return {option.rect.width(), kPlainCourseRowHeight};
}

void PlainCourseCellDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (const auto c = courseOf(index))
        paintPlainCourseCell(p, option.rect.topLeft(), option.rect.width(), *c, useReplyDate_);
}

void paintPlainCourseCell(QPainter* p, const QPointF& origin, double width, const server::LVSCourse& course,
                          bool useReplyDate)
{
    const PlainCourseCellLayout l = layoutPlainCourseCell(course, width, useReplyDate, fontMetricsTextSize());
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->translate(origin);
    p->setPen(QPen(kit::colorWith("d9d9d9"), 0.5));
    p->setBrush(Qt::white);
    p->drawRoundedRect(l.card, 5, 5);
    p->translate(l.card.topLeft());
    if (l.topShown) drawTag(p, QRectF(0, 0, 22, 16), "tag_top", kit::tr(QString::fromUtf8("顶")), "f0a23c");
    if (l.essenceShown) drawTag(p, l.essenceTag, "tag_jing", kit::tr(QString::fromUtf8("精")), "d490c3");
    if (l.hotShown) drawTag(p, l.hotTag, "tag_hot", kit::tr(QString::fromUtf8("热")), "f06e6e");
    if (l.pictureShown) drawTag(p, l.pictureTag, "tag_pic", kit::tr(QString::fromUtf8("图")), "6ab0de");
    QFont f15 = pixelFont(15);
    p->setFont(f15);
    p->setPen(kit::colorWith("4c4c4c"));
    // The layout gives the title all the room there is without measuring it, so the text is elided
    // here.
    p->drawText(l.title, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetricsF(f15).elidedText(l.titleText, Qt::ElideRight, l.title.width()));
    p->setFont(pixelFont(12));
    p->setPen(kit::colorWith("324974"));
    p->drawText(l.nick, Qt::AlignLeft | Qt::AlignVCenter, l.nickText);
    if (l.levelShown) drawTag(p, l.level, "v_xiao", QStringLiteral("V"), "f0a23c");
    p->setFont(pixelFont(11));
    p->setPen(kit::colorWith("b2b2b2"));
    // The date in the user's language keeps its right edge by the likes (the
    // layout measured the untranslated text).
    const QString time = kit::trNumbered(l.timeText);
    // Only the left edge moves with the translated width. If the layout's time ends at 254 and the
    // translation is 80 wide, the box starts at 254 - 81 = 173; the extra 1 leaves slack for
    // rounding.
    const double tw = QFontMetricsF(p->font()).horizontalAdvance(time) + 1;
    p->drawText(QRectF(l.time.right() - tw, l.time.y(), tw, l.time.height()), Qt::AlignRight | Qt::AlignVCenter, time);
    p->setPen(kit::colorWith("d490c3"));
    p->drawText(l.likeCount, Qt::AlignLeft | Qt::AlignVCenter, l.likeText);
    const QPixmap icon = kit::image("icon_comment_small2");
    if (!icon.isNull())
        p->drawPixmap(l.likeIcon.toRect(), icon);
    else {
        p->setPen(QPen(kit::colorWith("d490c3"), 1.2));
        p->setBrush(Qt::NoBrush);
        // A small outlined ellipse stands in for the icon when its picture is missing.
        p->drawEllipse(l.likeIcon.adjusted(1, 1, -1, -2));
    }
    p->restore();
}

}  // namespace lv::community
