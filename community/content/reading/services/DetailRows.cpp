/*
 * Paints the rows of a course detail table and reports where their buttons and pictures lie.
 * Positions are measured from the row's own corner, so the painter must be translated to the row
 * and `rect` must start at 0, 0. paintPartRow() draws a part and then the makeup card on top, and
 * tapTryOn() recomputes the same frame to test a tap. The sizes drawn here repeat those of
 * CourseDetailLayout::rowHeight(), so a change on one side needs the other.
 */
#include "DetailRows.h"

#include "CourseDetailLayout.h"

#include "kit/Assets.h"

#include <QPainter>

namespace lv::community {

using namespace lv::server;

// The second line ends at 5, the height rowHeight() gives a spacer.
void paintSpacer(QPainter& p, const QRectF& rect)
{
    paint::line(p, QRectF(0, 0, rect.width(), 0.5), "d9d9d9");
    paint::line(p, QRectF(0, 4.5, rect.width(), 0.5), "d9d9d9");
}

// `offset` is the gap above the part and has to match the one in rowHeight(): 10 for a section's
// first part, 0 for the others. Text and pictures share a margin of 12 on both sides.
void paintContentPart(QPainter& p, const QRectF& rect, const LVSCourseSecionContentPart& part, const LVSFontInfo& font,
                      double offset, const RowImages* images)
{
    p.fillRect(rect, Qt::white);
    const double w = rect.width() - 24;
    if (part.type == QLatin1String("text")) {
        // The same clamp as in rowHeight(), so that the text is drawn at the size it was measured
        // at.
        p.setFont(paint::font(std::clamp(font.fontSize, 1, 200), font.bold));
        p.setPen(font.color.isValid() ? font.color : paint::color("4c4c4c"));
        p.drawText(QRectF(12, offset, w, rect.height()), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, part.content);
        return;
    }
    const auto* pic = dynamic_cast<const LVSCourseSecionContentWithThumbnailPart*>(&part);
    // Parts of other types leave just the white background.
    if (!pic || (part.type != QLatin1String("image") && part.type != QLatin1String("makeup"))) return;
    const double h = pictureHeight(pic->displayWidth, pic->displayHeight, w);
    const QRectF r(12, offset, w, h);
    paint::picture(p, r, images ? images->get(pic->content) : QPixmap(), QStringLiteral("pic_normal"));
    if (part.type == QLatin1String("makeup")) {
        const QRectF badge(6, offset + 10, 77, 32);
        const QPixmap b = kit::image(QStringLiteral("icon_large_zhuang"));
        // Without the icon a rounded label of the same size is drawn in its place.
        if (b.isNull()) {
            p.setPen(Qt::NoPen);
            p.setBrush(paint::color("d490c3", 0.9));
            p.drawRoundedRect(badge, 4, 4);
            paint::text(p, badge, kit::tr(QStringLiteral("妆")), 14, "ffffff", Qt::AlignCenter, true);
        } else {
            p.drawPixmap(badge, b, QRectF(b.rect()));
        }
    }
}

// Lays the bar out from right to left: the reply button first, then the like button against its
// left edge, or against the row's edge without a reply. The areas returned are in row coordinates,
// and "reply" is missing when `withReply` is false.
HitAreas paintBar(QPainter& p, const QRectF& rect, const LVSCourseSecion& s, bool withReply)
{
    HitAreas hits;
    p.fillRect(rect, Qt::white);
    double right = rect.width();
    if (withReply) {
        p.setFont(paint::font(14));
        const double r = p.fontMetrics().horizontalAdvance(kit::tr(QStringLiteral("回复")));
        // 15 is the margin on the right and 22 the room for the pencil. In a row 320 wide, with a
        // word 28 wide, the button runs from 255 to 305.
        const QRectF button(rect.width() - 15 - r - 22, 0, r + 22, 34);
        paint::text(p, QRectF(button.x(), button.center().y() - 8, 18, 15), QStringLiteral("✎"), 13, "999999",
                    Qt::AlignCenter);
        paint::text(p, QRectF(button.x() + 22, 0, r + 1, 34), kit::tr(QStringLiteral("回复")), 14, "999999",
                    Qt::AlignLeft | Qt::AlignVCenter);
        hits.insert(QStringLiteral("reply"), button);
        right = button.x();
    }
    p.setFont(paint::font(12));
    const double l = p.fontMetrics().horizontalAdvance(kit::tr(QStringLiteral("喜欢")));
    // With `right` at 255 and a word 24 wide, the like area starts at 192 and is 46 wide, so it
    // ends at 238, 17 short of the reply button.
    const QRectF like(right - 21 - l - 18, 0, l + 22, 34);
    const QRectF heart(like.x() + 3, like.center().y() - 8, 15, 15);
    // "like" is the picture of a liked section and "like_push" of one not liked, in step with the
    // filled and hollow hearts below.
    const QPixmap hp = kit::image(s.liked ? QStringLiteral("like") : QStringLiteral("like_push"));
    if (hp.isNull())
        paint::text(p, heart, s.liked ? QStringLiteral("♥") : QStringLiteral("♡"), 14, s.liked ? "e0457b" : "999999",
                    Qt::AlignCenter);
    else
        p.drawPixmap(heart, hp, QRectF(hp.rect()));
    paint::text(p, QRectF(like.x() + 22, 0, l + 1, 34), kit::tr(QStringLiteral("喜欢")), 12, "999999",
                Qt::AlignLeft | Qt::AlignVCenter);
    hits.insert(QStringLiteral("like"), like);
    if (s.likes > 0) {
        const QString n = QString::number(s.likes);
        const double cw = p.fontMetrics().horizontalAdvance(n);
        // The bubble grows to the left with the number: its right edge stays 6 before the heart,
        // since -22 - cw + cw + 16 = -6.
        const QRectF bubble(heart.x() - 22 - cw, like.center().y() - 11, cw + 16, 22);
        p.setPen(paint::color("e6e6e6"));
        p.setBrush(paint::color("f7f7f5"));
        p.drawRoundedRect(bubble, 10, 10);
        paint::text(p, bubble, n, 12, "999999", Qt::AlignCenter);
    }
    return hits;
}

// `body` comes with leading blanks from commentBody(), and the name, badge and colon are painted
// over that space. `bodyHeight` must be the text height that rowHeight() measured, without the
// arrow and the bottom gap. `i` is the comment's index in its section.
void paintSectionComment(QPainter& p, const QRectF& rect, const LVSComment& c, int i, const QString& body,
                         bool byAuthor, double bodyHeight)
{
    p.fillRect(rect, Qt::white);
    const double w = rect.width() - 24;
    double t = 0;
    // The first comment carries the arrow that points up to the bar, and everything else in the
    // row moves down by 17.
    if (i == 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(paint::color("f2f2f2"));
        QPolygonF arrow;
        arrow << QPointF(30, 9) << QPointF(38, 17) << QPointF(22, 17);
        p.drawPolygon(arrow);
        t = 17;
    }
    // The extra 5 fills the row to its end, so the grey of successive comments joins without a
    // white gap.
    p.fillRect(QRectF(12, t, w, bodyHeight + 5), paint::color("f2f2f2"));
    const QString nick = c.author ? c.author->nick : QString();
    p.setFont(paint::font(12));
    // The same limit of half the width as in commentBody(); a different one would put the colon
    // off the blanks.
    const double nw = std::min(p.fontMetrics().horizontalAdvance(nick) * 1.0, (rect.width() - 24) / 2);
    p.setFont(paint::font(12));
    p.setPen(paint::color("808080"));
    p.drawText(QRectF(26, t, rect.width() - 52, bodyHeight + 2), Qt::TextWrapAnywhere | Qt::AlignLeft | Qt::AlignTop,
               body);
    // Clears the strip beneath the name, the badge and the colon, in case body text reaches into
    // it.
    p.fillRect(QRectF(26, t, nw + (byAuthor ? 34 : 0) + 12, 15), paint::color("f2f2f2"));
    paint::text(p, QRectF(26, t, nw + 1, 15), nick, 12, "324974", Qt::AlignLeft | Qt::AlignTop);
    double x = 26 + nw;
    if (byAuthor) {
        const QRectF badge(x + 3, t, 30, 15);
        p.setPen(Qt::NoPen);
        p.setBrush(paint::color("d490c3"));
        p.drawRoundedRect(badge, 3, 3);
        paint::text(p, badge, kit::tr(QStringLiteral("楼主")), 10, "ffffff", Qt::AlignCenter);
        // 34 is the badge of 30 with its gap of 3 before and 1 after, the same amount
        // commentBody() reserves.
        x += 34;
    }
    paint::text(p, QRectF(x, t, 14, 15), QStringLiteral("："), 12, "324974", Qt::AlignLeft | Qt::AlignTop);
}

// Ends the grey comment block with a strip 5 high; the rest of the row stays white. With `more`, a
// line of text 10 higher than its font comes first and pushes that strip down.
void paintClosing(QPainter& p, const QRectF& rect, bool more)
{
    p.fillRect(rect, Qt::white);
    const double w = rect.width() - 24;
    double bottom = 0;
    if (more) {
        const QString t = kit::tr(QStringLiteral("MoreProblems"));
        p.setFont(paint::font(12));
        const double tw = p.fontMetrics().horizontalAdvance(t);
        const double lh = p.fontMetrics().height();
        p.fillRect(QRectF(12, 0, w, lh + 10), paint::color("f2f2f2"));
        // The text alone is centred, and the arrow then follows 5 after its end.
        paint::text(p, QRectF(rect.width() / 2 - tw / 2, 5, tw + 1, lh), t, 12, "324974", Qt::AlignLeft);
        paint::text(p, QRectF(rect.width() / 2 + tw / 2 + 5, 5, 7, lh), QStringLiteral("›"), 12, "324974",
                    Qt::AlignLeft);
        bottom = lh + 10;
    }
    p.fillRect(QRectF(12, bottom, w, 5), paint::color("f2f2f2"));
}

// Gives the frame in which paintContentPart() draws the same picture, so that overlays and taps
// line up with it. Parts that show no picture give nullopt.
std::optional<PartPicture> partPicture(const LVSCourseSecionContentPart& part, double rowWidth, double offset,
                                       double devicePixelRatio)
{
    if (part.type != QLatin1String("image") && part.type != QLatin1String("makeup")) return std::nullopt;
    const auto* pic = dynamic_cast<const LVSCourseSecionContentWithThumbnailPart*>(&part);
    if (!pic) return std::nullopt;
    const double w = rowWidth - 24;
    PartPicture out;
    out.frame = QRectF(12, offset, w, pictureHeight(pic->displayWidth, pic->displayHeight, w));
    out.url = pic->content;
    // True when the source has more pixels across than the screen shows. In a row 320 wide, 640
    // pixels exceed 296 x 2 = 592 but not 296 x 3 = 888.
    out.larger = pic->displayWidth > w * devicePixelRatio;
    return out;
}

void paintMakeupCard(QPainter& p, const QRectF& picture, const LVSCourseSecionContentMakeupPart& part, bool withButton,
                     bool loading)
{
    // A picture lower than the bar or too narrow for its contents gets no card.
    if (picture.height() < 34 || picture.width() < 100) return;
    p.save();
    // Keeps the bar, the text and the button inside the picture.
    p.setClipRect(picture);
    const QRectF bar(picture.left(), picture.bottom() - 34, picture.width(), 34);
    p.fillRect(bar, QColor(183, 63, 153, 179));
    // Full above i + 0.7, half above i + 0.3 (the left half of a full star over an empty one), else empty.
    for (int i = 0; i < 5; ++i) {
        const QRectF r(bar.left() + 10 + 16 * i, bar.top() + 11, 12, 12);
        const double score = part.score;
        // A score of 3.5 fills the first three stars, as 3.5 > 2.7. The fourth is half, since 3.5
        // is above 3.3 but not 3.7, and the fifth stays empty.
        const bool full = score > i + 0.7, half = !full && score > i + 0.3;
        paint::text(p, r, full ? QStringLiteral("★") : QStringLiteral("☆"), 12, "ffffff", Qt::AlignCenter);
        if (half) {
            p.save();
            // IntersectClip narrows the picture's clip instead of replacing it, so a star still
            // cannot be drawn outside the picture.
            p.setClipRect(QRectF(r.left(), r.top(), r.width() / 2, r.height()), Qt::IntersectClip);
            paint::text(p, r, QStringLiteral("★"), 12, "ffffff", Qt::AlignCenter);
            p.restore();
        }
    }
    p.setFont(paint::font(12));
    // The names start at 96 and stop 88 before the right edge, clear of the button area, which is
    // 80 wide. A bar under 184 leaves them no room, hence the floor of 0.
    const double aw = std::max(0.0, bar.width() - 184);
    const QString actors = p.fontMetrics().elidedText(kit::tr(QStringLiteral("makeup_card_actors")).arg(part.actors),
                                                      Qt::ElideRight, int(aw));
    paint::text(p, QRectF(bar.left() + 96, bar.top(), aw, 34), actors, 12, "ffffff", Qt::AlignLeft | Qt::AlignVCenter);
    if (withButton) {
        const QRectF button = tryOnButton(picture);
        // The art is 60 x 60, centred in the 80 x 80 tap area, which leaves a margin of 10 that
        // still reacts to taps.
        const QRectF art(button.center() - QPointF(30, 30), QSizeF(60, 60));
        const QPixmap pm =
            kit::image(loading ? QStringLiteral("icon_button_zhuang_loading") : QStringLiteral("icon_button_zhuang"));
        if (pm.isNull()) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(Qt::white, 2));
            p.setBrush(paint::color("d490c3"));
            p.drawEllipse(art.adjusted(1, 1, -1, -1));
            p.setFont(paint::font(13, true));
            const QString t =
                loading ? QStringLiteral("…")
                        : p.fontMetrics().elidedText(kit::tr(QStringLiteral("makeup_card_try")), Qt::ElideRight, 52);
            paint::text(p, art, t, 13, "ffffff", Qt::AlignCenter, true);
        } else {
            p.drawPixmap(art, pm, QRectF(pm.rect()));
        }
    }
    p.restore();
}

// Bottom right corner of the picture. Painting and hit testing both take the area from here, so
// moving it moves both.
QRectF tryOnButton(const QRectF& picture)
{
    return QRectF(picture.right() - 80, picture.bottom() - 80, 80, 80);
}

namespace {
// Both the type name and the actual class have to match; otherwise, or for a null part, the result
// is null and callers treat the part as an ordinary one.
MakeupPartPtr makeupPart(const LVSContentPartPtr& part)
{
    return part && part->type == QLatin1String("makeup")
               ? std::dynamic_pointer_cast<LVSCourseSecionContentMakeupPart>(part)
               : nullptr;
}
}  // namespace

void paintPartRow(QPainter& p, const QRectF& rect, const LVSContentPartPtr& part, const LVSFontInfo& font,
                  double offset, const RowImages* images, MakeupTryOn* tryOn)
{
    if (!part) return;
    paintContentPart(p, rect, *part, font, offset, images);
    const auto makeup = makeupPart(part);
    // The ratio of 1 matters only to `larger`, which is not used here.
    const auto pic = makeup ? partPicture(*makeup, rect.width(), offset, 1) : std::nullopt;
    if (!pic) return;
    const bool button = tryOn && tryOn->available();
    // Runs at each paint of the row, so prepare() has to bear repeated calls for the same part. It
    // comes before loading() is asked, so the button shows the state after it.
    if (button) tryOn->prepare(makeup);
    paintMakeupCard(p, pic->frame, *makeup, button, button && tryOn->loading(makeup));
}

// Returns true only when the tap was handed to `tryOn`; on false the caller may treat it as a tap
// on the row. `pos` is in row coordinates, and `offset` must be the one the row was painted with.
bool tapTryOn(const LVSContentPartPtr& part, double rowWidth, double offset, QPointF pos, MakeupTryOn* tryOn)
{
    const auto makeup = makeupPart(part);
    if (!makeup || !tryOn || !tryOn->available()) return false;
    const auto pic = partPicture(*makeup, rowWidth, offset, 1);
    if (!pic || pic->frame.height() < 34 || !tryOnButton(pic->frame).contains(pos)) return false;
    tryOn->tap(makeup);
    return true;
}

// The coloured mark at the left edge is as high as the title's font, so both follow a change of
// font size together.
void paintTitleBar(QPainter& p, const QRectF& rect, const QString& title)
{
    p.fillRect(rect, Qt::white);
    p.setFont(paint::font(16));
    const double h = p.fontMetrics().height();
    paint::line(p, QRectF(0, 10, 4, h), "d490c3");
    paint::text(p, QRectF(12, 10, rect.width() - 24, h), title, 16, "333333", Qt::AlignLeft | Qt::AlignVCenter);
}

}  // namespace lv::community
