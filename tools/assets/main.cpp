// Draws every image the shell's screens name, with QPainter, into
// <out>/images, copies the string tables into <out>/strings and packs the
// built-in makeup index archive <out>/makeupIndices.zip.
//
// Glyphs: Noto Color Emoji (fonts-noto-color-emoji, OFL-1.1) for the feature
// symbols, Noto Sans CJK (fonts-noto-cjk, OFL-1.1) for Chinese text, DejaVu
// Sans otherwise. Everything else is drawn here. See docs/ASSETS.md.
//
//   lumvi_assets <out dir> <string tables dir>
#include "Canvas.h"
#include "MakeupParts.h"
#include "SettingsPictures.h"
#include "platform/zip_archive.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>

namespace {

// The output folder from the command line. main() sets it before anything is drawn or copied,
// since save(), copyStrings() and makeupArchive() all build their paths from it.
QString g_out;
// The string table the pictures with words are drawn in, and the folder under
// images/ they go to ("" for Chinese, the default; "en/" for English).
QJsonObject g_zh, g_en, g_text;
// main() changes this together with g_text; setting just one of them would put words of one
// language into the other's folder.
QString g_languageFolder;

const QColor kPink(0xd4, 0x90, 0xc3);
const QColor kRose(0xe1, 0x46, 0x6d);
const QColor kInk(0x33, 0x33, 0x33);

// Looks `key` up in the current table g_text, whichever language that is, and falls back to the
// Chinese table when the entry is missing or empty. A key in neither table gives an empty string,
// so the picture is drawn without that text.
QString zh(const char* key)
{
    const QString t = g_text.value(key).toString();
    return t.isEmpty() ? g_zh.value(key).toString() : t;
}

// `px` is a pixel size, not a point size, so the text keeps its proportion to the shapes around it
// whatever the screen's DPI. The second family supplies glyphs the first one lacks.
QFont textFont(int px, bool bold = false)
{
    QFont f(QStringList{"Noto Sans CJK SC", "DejaVu Sans"}.join(','));
    f.setFamilies({"Noto Sans CJK SC", "DejaVu Sans"});
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

using lv::assets::drawEmoji;
using lv::assets::emojiFont;
using lv::assets::kScale;

// A canvas of the tool's images folder (the language's own folder when one is set).
struct Canvas : lv::assets::Canvas {
    using lv::assets::Canvas::Canvas;
    void save(const QString& name)
    {
        // Strips the trailing slash so that "en/" gives <out>/images/en, while an empty value
        // gives <out>/images with no extra separator.
        const QString language = g_languageFolder.endsWith('/') ? g_languageFolder.chopped(1) : g_languageFolder;
        saveInto(g_out + "/images" + (language.isEmpty() ? QString() : "/" + language), name);
    }
};

// Paints a vertical gradient with 14 soft white spots over it. The generator is seeded with
// `seed`, so the same size and seed give the same spots on each run. The painter is left with no
// pen and the last spot's brush, so callers set their own before drawing on.
void softBackground(QPainter& p, int w, int h, QColor top, QColor bottom, int seed)
{
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(QRectF(0, 0, w, h), g);
    QRandomGenerator rng(seed);
    for (int i = 0; i < 14; ++i) {
        // The three numbers must be drawn in this order to keep existing pictures unchanged. The
        // centre lies inside the picture and the radius is 20 to 89, so spots may be cut at the
        // edge.
        const double x = rng.bounded(w), y = rng.bounded(h), r = 20 + rng.bounded(70);
        QRadialGradient rg(x, y, r);
        rg.setColorAt(0, QColor(255, 255, 255, 70));
        rg.setColorAt(1, QColor(255, 255, 255, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(rg);
        p.drawEllipse(QPointF(x, y), r, r);
    }
}

// Draws a five-petal flower about `c`; `size` is roughly its full diameter. With size 90 each
// petal is 28.8 wide and 45 long, from the centre outwards, and the white middle has a radius of
// 10.8. The outer save() and restore() give the caller its pen, brush and transform back.
void logo(QPainter& p, QPointF c, double size, QColor colour)
{
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    QPainterPath petal;
    for (int i = 0; i < 5; ++i) {
        // Each petal starts again from the unrotated state, so i * 72 is its full angle: 0, 72,
        // 144, 216, 288.
        p.save();
        p.translate(c);
        p.rotate(i * 72);
        p.drawEllipse(QRectF(-size * 0.16, -size * 0.5, size * 0.32, size * 0.5));
        p.restore();
    }
    p.setBrush(Qt::white);
    p.drawEllipse(c, size * 0.12, size * 0.12);
    p.restore();
}

// ---- launch, bars, backgrounds ----------------------------------------------

void launchImages()
{
    // The layout follows the height: the flower's centre is at 36% of it, so at 480 that is y
    // 172.8, the petals end at 217.8 and the name's box starts at 232.8.
    for (auto [name, h] : {std::pair{"LaunchImage", 480}, std::pair{"LaunchImage-568h", 568}}) {
        Canvas c(320, h);
        softBackground(c.p, 320, h, QColor(0xfd, 0xef, 0xf6), QColor(0xf3, 0xd0, 0xe4), 7);
        logo(c.p, QPointF(160, h * 0.36), 90, kPink);
        c.p.setPen(kPink);
        c.p.setFont(textFont(34, true));
        c.p.drawText(QRectF(0, h * 0.36 + 60, 320, 44), Qt::AlignCenter, "Lumvi");
        c.save(name);
    }
    Canvas s(35, 35);
    for (int i = 0; i < 12; ++i) {
        s.p.save();
        s.p.translate(17.5, 17.5);
        s.p.rotate(i * 30);
        s.p.setPen(Qt::NoPen);
        // The alpha climbs from 50 to 50 + 11 * 17 = 237 round the circle, which gives the spinner
        // its fading tail. More spokes at this step would soon pass the limit of 255.
        s.p.setBrush(QColor(0xcc, 0x84, 0xba, 50 + i * 17));
        s.p.drawRoundedRect(QRectF(-1.8, -16, 3.6, 9), 1.8, 1.8);
        s.p.restore();
    }
    s.save("common_loading");
}

void bars()
{
    Canvas t(320, 44);
    QLinearGradient g(0, 0, 0, 44);
    g.setColorAt(0, QColor(255, 255, 255));
    g.setColorAt(1, QColor(0xfb, 0xf2, 0xf7));
    t.p.fillRect(QRectF(0, 0, 320, 44), g);
    t.p.setPen(QColor(0xeb, 0xeb, 0xeb));
    t.p.drawLine(QPointF(0, 43.5), QPointF(320, 43.5));
    t.save("titleBar_bg");

    Canvas bg(320, 568);
    softBackground(bg.p, 320, 568, QColor(0xfa, 0xf6, 0xf8), QColor(0xf4, 0xec, 0xf1), 3);
    bg.save("common_background.jpg");

    // Each entry holds name, height and seed. The height also decides how far down the name is
    // written: 38 on the tall picture, 18 on the short one.
    for (auto [name, h, seed] :
         {std::tuple{"home_background.jpg", 568, 11}, std::tuple{"home_background960.jpg", 480, 12}}) {
        Canvas c(320, h);
        softBackground(c.p, 320, h, QColor(0xf6, 0xb7, 0xd3), QColor(0xb9, 0x8f, 0xd8), seed);
        c.p.setPen(QColor(255, 255, 255, 235));
        c.p.setFont(textFont(28, true));
        c.p.drawText(QRectF(0, h == 568 ? 38 : 18, 320, 40), Qt::AlignCenter, "Lumvi");
        c.save(name);
    }
}

// ---- home ----------------------------------------------------------------

void tiles()
{
    // `label` is a key of the string table, not the text itself; zh() resolves it while drawing,
    // so the same list serves both language passes.
    struct Tile {
        const char* name;
        const char* label;
        const char* emoji;
        QColor colour;
    };
    const Tile list[] = {
        {"home_selfCapture", "home_tile_selfCapture", "📷", QColor(0xf2, 0x7d, 0xa8)},
        {"home_zuRevu", "home_tile_zuRevu", "💬", QColor(0x9b, 0x8a, 0xe6)},
        {"home_beauty", "home_tile_beauty", "✨", QColor(0xf5, 0xa6, 0x7b)},
        {"home_makeup", "home_tile_makeup", "💄", QColor(0xe3, 0x6e, 0x94)},
        {"home_puzzle", "home_tile_puzzle", "🧩", QColor(0x6c, 0xc3, 0xc9)},
        {"home_module", "home_tile_module", "💡", QColor(0xf0, 0xbf, 0x4c)},
        {"home_favourite", "home_tile_favourite", "⭐", QColor(0x8d, 0xc2, 0x6f)},
    };
    for (const Tile& t : list) {
        for (bool pushed : {false, true}) {
            Canvas c(125, 125);
            QRectF box(7, 7, 111, 111);
            c.p.setPen(Qt::NoPen);
            c.p.setBrush(QColor(0, 0, 0, 30));
            // The shadow is the tile's own shape moved down by 2 and painted first; the tile then
            // covers all but a thin strip below it.
            c.p.drawRoundedRect(box.translated(0, 2), 20, 20);
            // darker(125) divides the brightness by 1.25 for the pressed tile. The lighter top
            // colour is derived from this result, so both states keep the same shading.
            QColor fill = pushed ? t.colour.darker(125) : t.colour;
            QLinearGradient g(box.topLeft(), box.bottomLeft());
            g.setColorAt(0, fill.lighter(112));
            g.setColorAt(1, fill);
            c.p.setBrush(g);
            c.p.drawRoundedRect(box, 20, 20);
            c.p.setBrush(QColor(255, 255, 255, 235));
            c.p.drawEllipse(QPointF(62.5, 52), 27, 27);
            // This box has the same centre as the white disc: 44.5 + 18 = 62.5 and 34 + 18 = 52.
            drawEmoji(c.p, QRectF(44.5, 34, 36, 36), QString::fromUtf8(t.emoji));
            c.p.setPen(Qt::white);
            // the label shrinks to fit the tile (longer words in English)
            QFont f = textFont(16, true);
            // Goes down one pixel at a time from 16 until the label is at most 105 wide, 3 less
            // than the tile on either side. It stops at 10 whatever the width, so a very long
            // label still needs a shorter translation.
            while (f.pixelSize() > 10 && QFontMetrics(f).horizontalAdvance(zh(t.label)) > 105)
                f.setPixelSize(f.pixelSize() - 1);
            c.p.setFont(f);
            c.p.drawText(QRectF(7, 84, 111, 26), Qt::AlignCenter, zh(t.label));
            c.save(QString(t.name) + (pushed ? "_push" : ""));
        }
    }
}

// Strokes an open angle through three points of `r`, with the tip halfway up the right or left
// side. The line reaches half of `width` outside `r`, so callers leave room for it.
void chevron(QPainter& p, QRectF r, bool right, QColor colour, double width)
{
    QPainterPath path;
    if (right) {
        path.moveTo(r.left(), r.top());
        path.lineTo(r.right(), r.center().y());
        path.lineTo(r.left(), r.bottom());
    } else {
        path.moveTo(r.right(), r.top());
        path.lineTo(r.left(), r.center().y());
        path.lineTo(r.right(), r.bottom());
    }
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Needed because QPainter would fill even an open path with whatever brush the caller had set.
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void homeSmall()
{
    for (bool right : {true, false}) {
        Canvas c(19, 47);
        chevron(c.p, QRectF(5, 12, 9, 23), right, QColor(255, 255, 255, 230), 3);
        c.save(right ? "home_arrow_right" : "home_arrow_left");
    }
    Canvas tip(24, 24);
    tip.p.setPen(Qt::NoPen);
    tip.p.setBrush(kRose);
    tip.p.drawEllipse(QRectF(1, 1, 22, 22));
    tip.p.setPen(Qt::white);
    tip.p.setFont(textFont(8, true));
    tip.p.drawText(QRectF(0, 0, 24, 24), Qt::AlignCenter, "NEW");
    tip.save("home_makeup_tip");

    Canvas star(24, 24);
    QLinearGradient sg(0, 0, 24, 24);
    sg.setColorAt(0, QColor(255, 255, 255, 0));
    // The brightest band runs through the middle of the diagonal, from the top-right to the
    // bottom-left corner, and fades to nothing at the other two.
    sg.setColorAt(0.5, QColor(255, 255, 255, 220));
    sg.setColorAt(1, QColor(255, 255, 255, 0));
    star.p.fillRect(QRectF(0, 0, 24, 24), sg);
    star.save("star_flash");

    Canvas fb(37, 37);
    fb.p.setPen(Qt::NoPen);
    fb.p.setBrush(QColor(255, 255, 255, 235));
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(4, 6, 29, 21), 8, 8);
    bubble.moveTo(11, 26);
    bubble.lineTo(9, 33);
    bubble.lineTo(18, 26);
    fb.p.drawPath(bubble);
    fb.p.setBrush(kPink);
    // The dots are at x 12, 18.5 and 25, centred on the bubble's middle (18.5, 16.5).
    for (int i = 0; i < 3; ++i) fb.p.drawEllipse(QPointF(12 + 6.5 * i, 16.5), 2, 2);
    fb.save("home_feedback");

    Canvas gear(37, 37);
    // The origin stays at the centre for the rest of this picture, so teeth and discs alike are
    // placed relative to (0, 0).
    gear.p.translate(18.5, 18.5);
    gear.p.setPen(Qt::NoPen);
    gear.p.setBrush(QColor(255, 255, 255, 235));
    for (int i = 0; i < 8; ++i) {
        gear.p.save();
        gear.p.rotate(i * 45);
        gear.p.drawRoundedRect(QRectF(-3, -15, 6, 8), 1.5, 1.5);
        gear.p.restore();
    }
    gear.p.drawEllipse(QPointF(0, 0), 11, 11);
    gear.p.setBrush(kPink);
    gear.p.drawEllipse(QPointF(0, 0), 4.5, 4.5);
    gear.save("home_setting");

    Canvas nv(33, 18);
    nv.p.setPen(Qt::NoPen);
    nv.p.setBrush(QColor(0xff, 0x3e, 0x3e));
    // A radius of half the height (17 / 2) makes both ends full half circles.
    nv.p.drawRoundedRect(QRectF(0.5, 0.5, 32, 17), 8.5, 8.5);
    nv.p.setPen(Qt::white);
    nv.p.setFont(textFont(10, true));
    nv.p.drawText(QRectF(0, 0, 33, 18), Qt::AlignCenter, "NEW");
    nv.save("setting_new");
}

void barIcons()
{
    Canvas home(44, 44);
    home.p.setPen(QPen(kInk, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath roof;
    roof.moveTo(12, 22);
    roof.lineTo(22, 13);
    roof.lineTo(32, 22);
    home.p.drawPath(roof);
    home.p.drawRect(QRectF(15, 21, 14, 11));
    home.save("home_icon");

    Canvas back(44, 44);
    chevron(back.p, QRectF(16, 13, 9, 18), false, kInk, 2.4);
    back.save("album_back_icon");
}

// The camera's buttons: drawn in a 26-point square (the button's picture
// area), plum on the white bars.
void cameraIcons()
{
    const QColor plum(0x8a, 0x5a, 0x7e);
    // Shared by the album and camera outlines so that their strokes match.
    const QPen line(plum, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);

    Canvas back(26, 26);
    chevron(back.p, QRectF(8.5, 4, 9, 18), false, plum, 2.6);
    back.save("camera_btn_back");

    Canvas album(26, 26);
    album.p.setPen(line);
    album.p.setBrush(Qt::NoBrush);
    album.p.drawRoundedRect(QRectF(6.5, 3.5, 16, 14), 2.5, 2.5);
    album.p.setBrush(Qt::white);
    // The front sheet is filled white and drawn second, so it hides the part of the rear sheet it
    // overlaps.
    album.p.drawRoundedRect(QRectF(3.5, 8.5, 16, 14), 2.5, 2.5);
    QPainterPath hills;
    hills.moveTo(5, 21);
    hills.lineTo(10, 15);
    hills.lineTo(13, 18);
    hills.lineTo(15, 16);
    hills.lineTo(18.5, 21);
    album.p.setBrush(plum);
    album.p.setPen(Qt::NoPen);
    // The path is left open; filling joins its last point (18.5, 21) to the first (5, 21), which
    // gives the hills a flat base.
    album.p.drawPath(hills);
    album.p.drawEllipse(QPointF(15.5, 12), 1.6, 1.6);
    album.save("camera_btn_album");

    Canvas flip(26, 26);
    flip.p.setPen(line);
    flip.p.setBrush(Qt::NoBrush);
    flip.p.drawRoundedRect(QRectF(2.5, 7, 21, 15), 3, 3);
    flip.p.drawLine(QPointF(9, 7), QPointF(10.5, 4));
    flip.p.drawLine(QPointF(10.5, 4), QPointF(15.5, 4));
    flip.p.drawLine(QPointF(15.5, 4), QPointF(17, 7));
    flip.p.setPen(QPen(plum, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock. The two arcs
    // cover 30 to 180 and 210 to 360 degrees and leave two gaps of 30 degrees for the arrowheads.
    flip.p.drawArc(QRectF(8, 10, 10, 9), 30 * 16, 150 * 16);
    flip.p.drawArc(QRectF(8, 10, 10, 9), 210 * 16, 150 * 16);
    // The arrow tips sit on the ends of the arcs: at 30 degrees the ellipse about (13, 14.5) with
    // radii 5 and 4.5 passes through about (17.3, 12.2), and at 210 degrees through about (8.7,
    // 16.8). Changing the arcs means moving these four lines too.
    flip.p.drawLine(QPointF(17.3, 12.2), QPointF(18.6, 14.6));
    flip.p.drawLine(QPointF(17.3, 12.2), QPointF(15.2, 13.4));
    flip.p.drawLine(QPointF(8.7, 16.8), QPointF(7.4, 14.4));
    flip.p.drawLine(QPointF(8.7, 16.8), QPointF(10.8, 15.6));
    flip.save("btn_switchcamera");

    Canvas gear(26, 26);
    gear.p.setPen(Qt::NoPen);
    gear.p.setBrush(plum);
    for (int i = 0; i < 8; ++i) {
        gear.p.save();
        // Here the move to the centre is inside save() and restore(), so the discs after the loop
        // use plain picture coordinates, (13, 13).
        gear.p.translate(13, 13);
        gear.p.rotate(45.0 * i);
        gear.p.drawRoundedRect(QRectF(-2.2, -11, 4.4, 6), 1, 1);
        gear.p.restore();
    }
    gear.p.drawEllipse(QPointF(13, 13), 7.5, 7.5);
    gear.p.setBrush(Qt::white);
    gear.p.drawEllipse(QPointF(13, 13), 3.2, 3.2);
    gear.save("camera_btn_settings");

    // The flash: on, off (struck through) and automatic (with an "A").
    for (int mode = 0; mode < 3; ++mode) {
        Canvas c(26, 26);
        QPainterPath bolt;
        // Shifts the bolt left in automatic mode, so its right tip moves from 19 to 16, just where
        // the box of the "A" begins.
        const double dx = mode == 2 ? -3 : 0;
        bolt.moveTo(14 + dx, 2);
        bolt.lineTo(6 + dx, 14.5);
        bolt.lineTo(12 + dx, 14.5);
        bolt.lineTo(10 + dx, 24);
        bolt.lineTo(19 + dx, 10.5);
        bolt.lineTo(13 + dx, 10.5);
        bolt.closeSubpath();
        c.p.setPen(Qt::NoPen);
        c.p.setBrush(plum);
        c.p.drawPath(bolt);
        if (mode == 0) {
            // The wide white line goes first and the thin plum one over it. That leaves a white
            // edge of (4.5 - 2) / 2 = 1.25 on either side, without which the stroke would merge
            // with the bolt of the same colour.
            c.p.setPen(QPen(Qt::white, 4.5, Qt::SolidLine, Qt::RoundCap));
            c.p.drawLine(QPointF(4, 4), QPointF(22, 22));
            c.p.setPen(QPen(plum, 2, Qt::SolidLine, Qt::RoundCap));
            c.p.drawLine(QPointF(4, 4), QPointF(22, 22));
        } else if (mode == 2) {
            QFont f = textFont(11, true);
            f.setFamilies({"DejaVu Sans"});
            c.p.setFont(f);
            c.p.setPen(plum);
            c.p.drawText(QRectF(16, 12, 10, 13), Qt::AlignCenter, "A");
        }
        c.save(mode == 0 ? "camera_btn_disableflash" : mode == 1 ? "camera_btn_flash" : "camera_btn_autoflash");
    }
}

// ---- welcome ---------------------------------------------------------------

void welcome()
{
    const char* emoji[] = {"✨", "💄", "🧩", "🌸"};
    const QColor tops[] = {QColor(0xfd, 0xe2, 0xee), QColor(0xf3, 0xe1, 0xfb), QColor(0xdf, 0xf3, 0xf4),
                           QColor(0xfd, 0xeb, 0xdc)};
    for (int i = 0; i < 4; ++i) {
        Canvas c(320, 568);
        // Each page has its own seed, 20 to 23, so the spots differ between pages but are the same
        // in both languages.
        softBackground(c.p, 320, 568, tops[i], Qt::white, 20 + i);
        c.p.setPen(Qt::NoPen);
        c.p.setBrush(QColor(255, 255, 255, 200));
        c.p.drawEllipse(QPointF(160, 170), 86, 86);
        drawEmoji(c.p, QRectF(110, 120, 100, 100), QString::fromUtf8(emoji[i]));
        c.p.setPen(kInk);
        c.p.setFont(textFont(22, true));
        // Builds the keys "welcome_page_1" to "welcome_page_4". The temporary byte array lives
        // until the end of the whole statement, so the pointer zh() receives stays valid during
        // the call.
        c.p.drawText(QRectF(10, 280, 300, 40), Qt::AlignCenter, zh(QString("welcome_page_%1").arg(i + 1).toLatin1()));
        c.p.setPen(kPink);
        c.p.setFont(textFont(15));
        c.p.drawText(QRectF(10, 320, 300, 26), Qt::AlignCenter, QString("%1 / 4").arg(i + 1));
        // Pads the number to two digits: the first page becomes "welcome_01.jpg".
        c.save(QString("welcome_%1.jpg").arg(i + 1, 2, 10, QChar('0')));
    }
    for (bool pushed : {false, true}) {
        Canvas b(135, 135);
        b.p.setPen(Qt::NoPen);
        b.p.setBrush(pushed ? kPink.darker(120) : kPink);
        b.p.drawEllipse(QRectF(22, 22, 91, 91));
        b.p.setPen(Qt::white);
        b.p.setFont(textFont(22, true));
        b.p.drawText(QRectF(0, 0, 135, 135), Qt::AlignCenter, zh("welcome_start"));
        b.save(pushed ? "btn_welcome_push" : "btn_welcome_normal");
    }
}

// ---- privacy warning ---------------------------------------------------------

void settingsRowIcon(const QString& name, int w, int h, QColor colour, const char* emoji)
{
    Canvas c(w, h, Qt::white);
    c.p.setPen(Qt::NoPen);
    c.p.setBrush(colour);
    c.p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), 6, 6);
    drawEmoji(c.p, QRectF(w * 0.18, h * 0.18, w * 0.64, h * 0.64), QString::fromUtf8(emoji));
    c.save(name);
}

// Runs once per language because of the settings preview and the two push pictures. The lock, dash
// and icons carry no words, but they are drawn again as well, so the English folder holds its own
// copies.
void privacy()
{
    Canvas lock(41, 53);
    lock.p.setPen(QPen(kRose, 5, Qt::SolidLine, Qt::RoundCap));
    lock.p.setBrush(Qt::NoBrush);
    // The upper half of an ellipse, from 0 to 180 degrees. It ends at y 18 on x 8 and x 33, where
    // the two straight sides take over.
    lock.p.drawArc(QRectF(8, 3, 25, 30), 0, 180 * 16);
    lock.p.drawLine(QPointF(8, 18), QPointF(8, 24));
    lock.p.drawLine(QPointF(33, 18), QPointF(33, 24));
    lock.p.setPen(Qt::NoPen);
    lock.p.setBrush(kRose);
    // Painted after the shackle, so it covers the lower ends of its sides, which run on to y 24.
    lock.p.drawRoundedRect(QRectF(2, 22, 37, 29), 5, 5);
    lock.p.setBrush(Qt::white);
    lock.p.drawEllipse(QPointF(20.5, 34), 3.5, 3.5);
    lock.p.drawRect(QRectF(19, 35, 3, 8));
    lock.save("right_locked");

    Canvas dash(1, 6);
    // The upper 3 rows are pink and the lower 3 stay clear, so repeating the picture downwards
    // gives an even dashed line.
    dash.p.fillRect(QRectF(0, 0, 1, 3), kPink);
    dash.save("right_dashline");

    // The desktop's settings window in miniature: a title bar and a list.
    Canvas prev(145, 51, Qt::white);
    prev.p.setPen(QColor(0xd8, 0xd8, 0xd8));
    prev.p.setBrush(QColor(0xf6, 0xf6, 0xf6));
    prev.p.drawRoundedRect(QRectF(0.5, 0.5, 144, 50), 5, 5);
    prev.p.setBrush(QColor(0xe6, 0xe6, 0xe6));
    prev.p.drawRect(QRectF(0.5, 0.5, 144, 11));
    prev.p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        // The factors are 100, 120 and 140; 100 leaves the first dot's colour as it is.
        prev.p.setBrush(QColor(0xff, 0x5f, 0x57).lighter(100 + 20 * i));
        prev.p.drawEllipse(QPointF(7 + 7 * i, 6), 2.2, 2.2);
    }
    prev.p.setBrush(QColor(0x8e, 0x8e, 0x93));
    prev.p.drawRoundedRect(QRectF(8, 18, 22, 22), 5, 5);
    drawEmoji(prev.p, QRectF(11, 21, 16, 16), QString::fromUtf8("⚙️"));
    prev.p.setPen(kInk);
    prev.p.setFont(textFont(11, true));
    prev.p.drawText(QRectF(36, 16, 105, 26), Qt::AlignVCenter | Qt::AlignLeft, zh("right_settings_app"));
    prev.save("right_settings_preview.jpg");

    settingsRowIcon("right_privacy.jpg", 31, 35, QColor(0x5a, 0x8d, 0xee), "✋");
    settingsRowIcon("right_app_photo_icon.jpg", 31, 34, QColor(0xff, 0xd2, 0x6b), "🌻");
    settingsRowIcon("right_location_5.jpg", 31, 34, QColor(0x4c, 0xaf, 0x50), "📍");
    settingsRowIcon("right_camera.jpg", 31, 34, QColor(0x8e, 0x8e, 0x93), "📷");

    Canvas icon(57, 57);
    QLinearGradient g(0, 0, 0, 57);
    g.setColorAt(0, QColor(0xf6, 0xb7, 0xd3));
    g.setColorAt(1, kPink);
    icon.p.setPen(Qt::NoPen);
    icon.p.setBrush(g);
    icon.p.drawRoundedRect(QRectF(0, 0, 57, 57), 12, 12);
    logo(icon.p, QPointF(28.5, 30), 34, Qt::white);
    icon.save("AppIcon57x57");

    for (auto [name, h] : {std::pair{"right_push6", 616}, std::pair{"right_push7", 780}}) {
        Canvas c(320, h, QColor(0xef, 0xef, 0xf4));
        c.p.setPen(kInk);
        c.p.setFont(textFont(17, true));
        c.p.drawText(QRectF(0, 14, 320, 30), Qt::AlignCenter, zh("right_push_title"));
        const char* rows[] = {"right_push_row_1", "right_push_row_2", "right_push_row_3",
                              "right_push_row_4", "right_push_row_5", "right_push_row_6"};
        // The height picks the row count, so a picture of another height would get 6 rows.
        const int n = h == 616 ? 5 : 6;
        for (int i = 0; i < n; ++i) {
            // Rows are 48 high at a step of 52, which leaves 4 of the grey background between
            // them. With 5 rows the last one starts at 60 + 4 * 52 = 268.
            const double y = 60 + i * 52;
            c.p.setPen(Qt::NoPen);
            c.p.setBrush(Qt::white);
            c.p.drawRect(QRectF(0, y, 320, 48));
            c.p.setPen(kInk);
            c.p.setFont(textFont(16));
            c.p.drawText(QRectF(16, y, 200, 48), Qt::AlignVCenter, zh(rows[i]));
            c.p.setPen(Qt::NoPen);
            c.p.setBrush(QColor(0x4c, 0xd9, 0x64));
            c.p.drawRoundedRect(QRectF(252, y + 10, 52, 28), 14, 14);
            c.p.setBrush(Qt::white);
            // The switch is drawn as on: the knob shares the centre of the track's right end, 252
            // + 52 - 14 = 290, and its radius is 2 smaller than the track's 14.
            c.p.drawEllipse(QPointF(290, y + 24), 12, 12);
        }
        c.p.setPen(QColor(0x6d, 0x6d, 0x72));
        c.p.setFont(textFont(13));
        // The note starts 12 below the space of the last row: at y 332 for 5 rows and 384 for 6.
        // It wraps inside a box 80 high, so long translations have limited room.
        c.p.drawText(QRectF(16, 60 + n * 52 + 12, 288, 80), Qt::TextWordWrap, zh("right_push_note"));
        c.save(name);
    }
}

// ---- result screen ----------------------------------------------------------

// The next-step and share buttons of the result screen: a symbol on a disc
// (generic symbols, no service's own mark), and the community button's picture.
void resultScreen()
{
    struct Disc {
        const char* name;
        const char* emoji;
        QColor colour;
    };
    const Disc discs[] = {
        {"share_takemore", "📷", QColor(0xf2, 0x7d, 0xa8)},     {"share_gobeauty", "✨", QColor(0xf5, 0xa6, 0x7b)},
        {"share_gomakeup", "💄", QColor(0xe3, 0x6e, 0x94)},     {"share_gopuzzle", "🧩", QColor(0x6c, 0xc3, 0xc9)},
        {"share_learn_makeup", "📖", QColor(0x9b, 0x8a, 0xe6)}, {"icon_wechat", "💬", QColor(0x3c, 0xb0, 0x34)},
        {"icon_circle", "🌐", QColor(0x58, 0xb9, 0x47)},        {"icon_qq", "👥", QColor(0x1a, 0x9d, 0xe0)},
        {"icon_qzone", "⭐", QColor(0xf3, 0xb9, 0x2c)},         {"icon_sina", "📣", QColor(0xe6, 0x16, 0x2d)},
        {"icon_QQ_head", "🙂", QColor(0x2a, 0x7f, 0xd6)},
    };
    for (const Disc& d : discs) {
        Canvas c(40, 40);
        c.p.setPen(Qt::NoPen);
        c.p.setBrush(d.colour);
        c.p.drawEllipse(QRectF(1, 1, 38, 38));
        c.p.setBrush(QColor(255, 255, 255, 235));
        // The nearly opaque inner disc leaves a ring of the button's colour 6 wide, from 1 to 7.
        c.p.drawEllipse(QRectF(7, 7, 26, 26));
        drawEmoji(c.p, QRectF(10, 10, 20, 20), QString::fromUtf8(d.emoji));
        c.save(d.name);
    }
    Canvas pic(45, 45);
    pic.p.setPen(Qt::NoPen);
    pic.p.setBrush(kPink);
    pic.p.drawRoundedRect(QRectF(0, 0, 45, 45), 8, 8);
    drawEmoji(pic.p, QRectF(9, 9, 27, 27), QString::fromUtf8("💖"));
    pic.save("icon_02");
}

// The interest groups' icons: a symbol on the group's colour.
void groupIcons()
{
    const struct {
        const char* name;
        const char* emoji;
        QColor colour;
    } groups[] = {
        {"group_talk", "💬", QColor(0xf3, 0xa6, 0xc8)},    {"group_show", "📸", QColor(0x9e, 0xc5, 0x16)},
        {"group_makeup", "💄", QColor(0xd4, 0x90, 0xc3)},  {"group_skin", "🧴", QColor(0x7c, 0xb5, 0xec)},
        {"group_body", "🧘", QColor(0xf5, 0xa6, 0x23)},
    };
    for (const auto& g : groups) {
        Canvas c(53, 53);
        c.p.setPen(Qt::NoPen);
        c.p.setBrush(g.colour);
        c.p.drawRoundedRect(QRectF(0, 0, 53, 53), 8, 8);
        // A box of 29 with 12 on each side fills the 53 exactly, so the symbol is centred.
        drawEmoji(c.p, QRectF(12, 12, 29, 29), QString::fromUtf8(g.emoji));
        c.save(g.name);
    }
}

// Draws the delete key: a box with its left side drawn out to a point at half the height, (1,
// 12.5), and a cross centred on (18.5, 12.5).
void keyboard()
{
    Canvas del(31, 25);
    QPainterPath key;
    key.moveTo(9, 2);
    key.lineTo(29, 2);
    key.lineTo(29, 23);
    key.lineTo(9, 23);
    key.lineTo(1, 12.5);
    // Closing the outline gives the last corner a round join like the others; a line back to the
    // start would leave two separate ends there.
    key.closeSubpath();
    del.p.setPen(QPen(kInk, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    del.p.setBrush(Qt::white);
    del.p.drawPath(key);
    del.p.drawLine(QPointF(14, 8), QPointF(23, 17));
    del.p.drawLine(QPointF(23, 8), QPointF(14, 17));
    del.save("delete_biaoqing");
}

// The built-in makeup indices: one empty index per part of the part table (no
// built-in templates ship yet), packed as the start-up upgrade expects them.
bool makeupArchive()
{
    QTemporaryDir tmp;
    if (!tmp.isValid()) return false;
    for (const lv::makeup::MakeupPartInfo& part : lv::makeup::kMakeupParts) {
        const char* c = part.folder;
        QDir().mkpath(tmp.path() + "/" + c);
        QFile f(tmp.path() + "/" + c + "/index.json");
        // An empty JSON array stands for an index with no entries. `f` is closed at the end of
        // each loop turn, so the data has left its buffer before the archive is made.
        if (!f.open(QIODevice::WriteOnly) || f.write("[]\n") < 0) return false;
    }
    return lv::ZipArchive::createZipFileOfFolder(g_out + "/makeupIndices.zip", tmp.path());
}

// Copies the JSON tables to the output and also loads the ones used for drawing, so it must run
// before any picture with words. Returns false when a copy fails or the Chinese table cannot be
// read or is empty.
bool copyStrings(const QString& from)
{
    QDir().mkpath(g_out + "/strings");
    for (const QString& name : QDir(from).entryList({"*.json"}, QDir::Files)) {
        // QFile::copy does not overwrite an existing file, so without this a second run into the
        // same folder would fail.
        QFile::remove(g_out + "/strings/" + name);
        if (!QFile::copy(from + "/" + name, g_out + "/strings/" + name)) return false;
    }
    QFile f(from + "/zh-Hans.json");
    if (!f.open(QIODevice::ReadOnly)) return false;
    g_zh = QJsonDocument::fromJson(f.readAll()).object();
    QFile en(from + "/en.json");
    // The English table is optional: if it cannot be opened, g_en stays empty and zh() falls back
    // to Chinese for the English pictures.
    if (en.open(QIODevice::ReadOnly)) g_en = QJsonDocument::fromJson(en.readAll()).object();
    g_text = g_zh;
    // Text that is not valid JSON, or not an object, also ends up as an empty object, so this one
    // test covers those cases too.
    return !g_zh.isEmpty();
}

}  // namespace

// Prepares the folders and tables, draws everything in Chinese, redraws the pictures with words in
// English and packs the archive last. Returns 2 for wrong arguments and 1 when a folder, a table
// or the archive cannot be made.
int main(int argc, char** argv)
{
    // Has to exist before any font is used. It also takes Qt's own options, such as -platform, out
    // of argc, so the count below sees just the tool's two arguments.
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: lumvi_assets <out dir> <string tables dir>\n");
        return 2;
    }
    g_out = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(g_out + "/images") || !copyStrings(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "cannot prepare %s\n", argv[1]);
        return 1;
    }
    launchImages();
    bars();
    tiles();
    homeSmall();
    barIcons();
    cameraIcons();
    resultScreen();
    groupIcons();
    welcome();
    privacy();
    keyboard();
    drawSettingsPictures(g_out + "/images");
    // The pictures with words once more in English, for --lang en.
    g_text = g_en;
    g_languageFolder = QStringLiteral("en/");
    if (!QDir().mkpath(g_out + "/images/en")) return 1;
    // These three functions are the ones that call zh(); a new picture with translated words has
    // to be drawn in this pass as well.
    tiles();
    welcome();
    privacy();
    g_text = g_zh;
    g_languageFolder.clear();
    if (!makeupArchive()) {
        std::fprintf(stderr, "cannot write makeupIndices.zip\n");
        return 1;
    }
    return 0;
}
