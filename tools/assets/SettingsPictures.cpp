// The settings side's pictures: the drawer panel's pictures, badges and bar
// icons, the feedback composer's type pictures and buttons, and the close
// and clear buttons of the popups. Drawn with QPainter paths and Noto Color
// Emoji glyphs; no words, so one set serves every language.
#include "SettingsPictures.h"

#include "Canvas.h"

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <cstdlib>

namespace {

using lv::assets::kScale;
const QColor kPink(0xd4, 0x90, 0xc3);
const QColor kGrey(0x99, 0x99, 0x99);

// A picture of the settings side, written into its folder.
struct Picture : lv::assets::Canvas {
    QString folder;
    // Pictures saved under a ".jpg" name pass Qt::white as the fill, because JPEG keeps no
    // transparency; the others keep the transparent default, so whatever lies behind them shows
    // through.
    Picture(const QString& dir, int w, int h, QColor fill = Qt::transparent) : Canvas(w, h, fill), folder(dir) {}
    void save(const QString& name) { saveInto(folder, name); }
};

void emoji(QPainter& p, const QRectF& r, const QString& glyphs)
{
    lv::assets::drawEmoji(p, r, glyphs);
}

// The colours run from the top-left corner of `r` to its bottom-right one. A radius of 0 gives
// square corners, as the banner uses. The painter is left with the gradient as its brush and with
// no pen, so a caller that draws more shapes has to set its own.
void gradient(QPainter& p, const QRectF& r, QColor a, QColor b, double radius)
{
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(r, radius, radius);
}

// Draws both diagonals of `r`. The round caps reach half of `width` past the corners, so callers
// leave a margin: the 13 by 13 close picture with corners at 1.5 and a 1.6 pen covers 0.7 to 12.3.
void cross(QPainter& p, const QRectF& r, QColor c, double width)
{
    p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
}

}  // namespace

// Each picture has a painter of its own, so pens, brushes and transforms set for one do not reach
// the next, and the blocks can be reordered freely.
void drawSettingsPictures(const QString& dir)
{
    // The drawer's panels: the module banner and the three panel pictures.
    {
        Picture b(dir, 263, 177, Qt::white);
        gradient(b.p, QRectF(0, 0, 263, 177), QColor(0xf6, 0xc9, 0xe4), QColor(0xb9, 0x9c, 0xe8), 0);
        b.p.setPen(Qt::NoPen);
        b.p.setBrush(QColor(255, 255, 255, 60));
        // The translucent circles run off the picture and are cut at its edge: this one spans x
        // -20 to 100 and reaches down to y 210 on a picture 177 high.
        b.p.drawEllipse(QPointF(40, 150), 60, 60);
        b.p.drawEllipse(QPointF(230, 30), 45, 45);
        emoji(b.p, QRectF(92, 50, 80, 80), QString::fromUtf8("\xF0\x9F\x93\xB7"));
        // Drawn after the larger glyph because their boxes overlap between x 160 and 172; the
        // later one ends up on top.
        emoji(b.p, QRectF(160, 40, 34, 34), QString::fromUtf8("\xE2\x9C\xA8"));
        b.save("setting_banner.jpg");
    }
    // `glyph` holds UTF-8 bytes and must go through QString::fromUtf8; `a` is the top-left colour
    // of the gradient and `b` the bottom-right one.
    const struct {
        const char* name;
        const char* glyph;
        QColor a, b;
    } panels[] = {
        {"setting_xksl.jpg", "\xF0\x9F\x92\x96", QColor(0xfd, 0xe2, 0xee), QColor(0xf3, 0xb6, 0xd3)},
        {"setting_xktj.jpg", "\xF0\x9F\x8E\x81", QColor(0xe4, 0xf1, 0xfd), QColor(0xb4, 0xd2, 0xf3)},
        {"setting_social.jpg", "\xF0\x9F\x92\x84", QColor(0xfd, 0xee, 0xdc), QColor(0xf5, 0xc9, 0x9f)},
    };
    for (const auto& c : panels) {
        Picture p(dir, 71, 71, Qt::white);
        // The gradient covers 2 to 69 of 71, which leaves a white frame 2 wide.
        gradient(p.p, QRectF(2, 2, 67, 67), c.a, c.b, 10);
        emoji(p.p, QRectF(16, 16, 39, 39), QString::fromUtf8(c.glyph));
        p.save(c.name);
    }
    {
        Picture a(dir, 9, 16);
        a.p.setPen(QPen(QColor(0xb2, 0xb2, 0xb2), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath path;
        path.moveTo(1.5, 1.5);
        path.lineTo(7.5, 8);
        path.lineTo(1.5, 14.5);
        a.p.drawPath(path);
        a.save("setting_arrow");
    }
    {
        Picture s(dir, 263, 5);
        QLinearGradient g(0, 0, 0, 5);
        // Black from fully clear at the top edge to alpha 40 of 255 at the bottom.
        g.setColorAt(0, QColor(0, 0, 0, 0));
        g.setColorAt(1, QColor(0, 0, 0, 40));
        s.p.fillRect(QRectF(0, 0, 263, 5), g);
        s.save("setting_shadow");
    }
    for (const char* name : {"setting_feedbacknumber", "setting_versionnew"}) {
        Picture d(dir, 18, 18);
        d.p.setPen(Qt::NoPen);
        d.p.setBrush(QColor(0xff, 0x3e, 0x3e));
        d.p.drawEllipse(QRectF(1, 1, 16, 16));
        // The suffix tells the two badges apart: "setting_versionnew" gets a white dot in the
        // middle, "setting_feedbacknumber" stays a plain red disc.
        if (QString(name).endsWith("new")) {
            d.p.setBrush(Qt::white);
            d.p.drawEllipse(QRectF(6.5, 6.5, 5, 5));
        }
        d.save(name);
    }
    // The bottom bar: feedback (a bubble), system settings (a gear), about (an "i").
    const QColor ink(0x4c, 0x4c, 0x4c);
    {
        Picture f(dir, 33, 26);
        f.p.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(6, 3, 21, 15), 5, 5);
        // The tail is a second, open subpath. Both its ends lie on the bubble's bottom edge (3 +
        // 15 = 18), so the stroke joins them without a closing line.
        bubble.moveTo(11, 18);
        bubble.lineTo(9.5, 23);
        bubble.lineTo(15.5, 18);
        f.p.drawPath(bubble);
        f.p.setPen(Qt::NoPen);
        f.p.setBrush(ink);
        // The dots sit at x 11.5, 16.5 and 21.5, around the bubble's centre (16.5, 10.5).
        for (int i = 0; i < 3; ++i) f.p.drawEllipse(QPointF(11.5 + 5 * i, 10.5), 1.4, 1.4);
        f.save("setting_feedback");
    }
    {
        Picture g(dir, 33, 26);
        // Moves the origin to the middle of the 33 by 26 picture, so that the teeth turn about the
        // hub and the discs below can be centred on (0, 0).
        g.p.translate(16.5, 13);
        g.p.setPen(Qt::NoPen);
        g.p.setBrush(ink);
        for (int i = 0; i < 8; ++i) {
            // save() and restore() undo each turn; without them the angles would add up instead of
            // being i * 45.
            g.p.save();
            g.p.rotate(i * 45);
            g.p.drawRoundedRect(QRectF(-2, -11, 4, 5), 1, 1);
            g.p.restore();
        }
        // Drawn over the teeth: they span 6 to 11 from the centre, and the 7.5 hub covers their
        // inner ends so that no gap shows.
        g.p.drawEllipse(QPointF(0, 0), 7.5, 7.5);
        g.p.setBrush(Qt::white);
        g.p.drawEllipse(QPointF(0, 0), 3, 3);
        g.save("setting_system");
    }
    {
        Picture i(dir, 33, 26);
        i.p.setPen(QPen(ink, 1.8));
        i.p.drawEllipse(QPointF(16.5, 13), 10, 10);
        i.p.setPen(Qt::NoPen);
        i.p.setBrush(ink);
        i.p.drawEllipse(QPointF(16.5, 8.2), 1.5, 1.5);
        i.p.drawRoundedRect(QRectF(15.3, 11, 2.4, 8), 1, 1);
        i.save("setting_about_tamsu");
    }
    // The feedback composer: the type buttons' backgrounds and the four type pictures.
    {
        Picture n(dir, 60, 25);
        n.p.setPen(QPen(QColor(0xcc, 0xcc, 0xcc), 1));
        n.p.setBrush(Qt::white);
        // A pen 1 wide is centred on the outline, so starting at 0.5 puts the border exactly on
        // the outermost 0 to 1 strip. The radius of 12 is half the height of 24, which makes the
        // ends round.
        n.p.drawRoundedRect(QRectF(0.5, 0.5, 59, 24), 12, 12);
        n.save("feedback_btn_type");
        Picture s(dir, 60, 25);
        s.p.setPen(Qt::NoPen);
        s.p.setBrush(kPink);
        s.p.drawRoundedRect(QRectF(0.5, 0.5, 59, 24), 12, 12);
        s.save("feedback_btn_type_push");
    }
    const struct {
        const char* name;
        const char* glyph;
        QColor back;
    } types[] = {
        {"feedback_proposal", "\xF0\x9F\x92\xA1", QColor(0xff, 0xf3, 0xc4)},
        {"feedback_rub", "\xF0\x9F\x98\xA3", QColor(0xe3, 0xee, 0xfb)},
        {"feedback_positive", "\xF0\x9F\x91\x8D", QColor(0xfd, 0xe2, 0xee)},
        {"feedback_advisement", "\xF0\x9F\x93\x9D", QColor(0xe6, 0xf5, 0xe1)},
    };
    for (const auto& t : types) {
        Picture p(dir, 60, 60);
        p.p.setPen(Qt::NoPen);
        p.p.setBrush(t.back);
        p.p.drawEllipse(QRectF(2, 2, 56, 56));
        emoji(p.p, QRectF(13, 13, 34, 34), QString::fromUtf8(t.glyph));
        p.save(t.name);
    }
    // The feedback chat: the user's and the service's pictures and the time line's clock.
    const struct {
        const char* name;
        const char* glyph;
        QColor back;
    } people[] = {
        {"feedback_customer", "\xF0\x9F\x99\x82", QColor(0xfd, 0xe2, 0xee)},
        {"feedback_pm", "\xF0\x9F\x8E\xA7", QColor(0xd4, 0x91, 0xc2)},
    };
    for (const auto& t : people) {
        Picture p(dir, 54, 54);
        // The ring is 2 wide and centred on an ellipse inset by 1, so it just fills the 54 by 54
        // picture.
        p.p.setPen(QPen(Qt::white, 2));
        p.p.setBrush(t.back);
        p.p.drawEllipse(QRectF(1, 1, 52, 52));
        emoji(p.p, QRectF(12, 12, 30, 30), QString::fromUtf8(t.glyph));
        p.save(t.name);
    }
    {
        Picture c(dir, 19, 13);
        c.p.setPen(QPen(QColor(0x9a, 0x9a, 0x9a), 1.2));
        c.p.setBrush(Qt::NoBrush);
        // The face is centred on (3.6 + 5.9, 0.6 + 5.9) = (9.5, 6.5), where both hands start; move
        // them together.
        c.p.drawEllipse(QRectF(3.6, 0.6, 11.8, 11.8));
        c.p.drawLine(QPointF(9.5, 6.5), QPointF(9.5, 3));
        c.p.drawLine(QPointF(9.5, 6.5), QPointF(12, 8));
        c.save("feedback_clock");
    }
    // Clear (grey disc with a cross; darker while pressed) and the popups' close cross.
    for (bool pushed : {false, true}) {
        Picture c(dir, 19, 19);
        c.p.setPen(Qt::NoPen);
        c.p.setBrush(pushed ? QColor(0x80, 0x80, 0x80) : QColor(0xc4, 0xc4, 0xc4));
        c.p.drawEllipse(QRectF(0.5, 0.5, 18, 18));
        cross(c.p, QRectF(6, 6, 7, 7), Qt::white, 1.6);
        c.save(pushed ? "btn_clear_push" : "btn_clear");
    }
    // The settings switches: a track with its knob, on in the accent colour.
    for (bool on : {false, true}) {
        Picture w(dir, 45, 29);
        // Qt::NoPen turns into a QPen here, so both branches have one type.
        w.p.setPen(on ? Qt::NoPen : QPen(QColor(0xe0, 0xe0, 0xe0), 1));
        w.p.setBrush(on ? kPink : QColor(Qt::white));
        w.p.drawRoundedRect(QRectF(1.5, 2, 42, 25), 12.5, 12.5);
        w.p.setPen(QPen(QColor(0, 0, 0, 40), 0.8));
        w.p.setBrush(Qt::white);
        // The knob is 23 wide and keeps a gap of 1 to the track (1.5 to 43.5) at either end: off
        // it covers 2.5 to 25.5, on it covers 19.5 to 42.5.
        w.p.drawEllipse(QRectF(on ? 19.5 : 2.5, 3, 23, 23));
        w.save(on ? "setting_switch_on" : "setting_switch_off");
    }
    {
        Picture x(dir, 13, 13);
        cross(x.p, QRectF(1.5, 1.5, 10, 10), kGrey, 1.6);
        x.save("btn_version_update_close");
    }
}
