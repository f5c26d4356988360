// Layouts into collage descriptions, cell hit tests per shape, and the
// rendered 720 x 960 collage against a reference drawn independently.
#include "PuzzleLayout.h"
#include "support/qt_test_util.h"

#include <QColor>
#include <QDir>
#include <QJsonDocument>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lv::collage;

namespace {

// Builds one entry of a layout's "elements" list. In these tests type 0 is a photo cell, 1 a
// decoration, and 2 and 3 are filled regions. The "param" key is written only when given, so a
// plain element reads as one without it.
QVariantMap el(int type, double x, double y, double w, double h, int level, QVariantMap param = {})
{
    QVariantMap m{{"type", type}, {"x", x}, {"y", y}, {"width", w}, {"height", h}, {"level", level}};
    if (!param.isEmpty()) m["param"] = param;
    return m;
}
// The "param" of a photo cell with image type 2, the plain rectangle, which needs neither points
// nor a mask file.
QVariantMap rectImage()
{
    return {{"image", QVariantMap{{"type", 2}}}};
}
QVariantList poly(std::initializer_list<std::pair<double, double>> l)
{
    QVariantList out;
    for (auto [x, y] : l) out << QVariantMap{{"x", x}, {"y", y}};
    return out;
}
// One flat colour lets a test tell which photo landed in a cell by reading a single pixel,
// whatever scaling or cropping took place on the way.
QImage solid(QColor c, int w = 40, int h = 30)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

// Each test gets its own temporary folder, with the style two levels down in cat/style. That
// leaves room for files that lie outside the style folder but still inside the temporary one,
// which the "../" cases need.
class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = dir.path() + "/cat/style";
        QDir().mkpath(folder);
    }
    void layout(int n, const QVariantMap& l)
    {
        // The photo count is part of the file name, so layout(3, ...) is the layout for exactly
        // three photos. ASSERT_TRUE in a helper returns from the helper only, so the calling test
        // goes on after a failed write.
        ASSERT_TRUE(
            lv::test::writeFile(folder + QString("/template_%1.json").arg(n), QJsonDocument::fromVariant(l).toJson()));
    }
    void png(const QString& rel, const QImage& img) { ASSERT_TRUE(img.save(dir.path() + "/" + rel)); }
    QVariantMap style() const { return {{"id", 42}, {"path", folder}, {"packagename", "http://p/x.zip"}}; }
    QTemporaryDir dir;
    QString folder;
};

TEST_F(LayoutTest, ElementsComeOutByLevelAndPhotosFollowThatOrder)
{
    // The list is stored with levels 3, 1, 2 and must come out as 1, 2, 3. Photos are handed out
    // after sorting: red, the first photo, belongs to the level 1 cell although that cell is
    // second in the file.
    layout(3, {{"elements", QVariantList{el(0, 0, 0, 10, 10, 3, rectImage()), el(0, 1, 1, 10, 10, 1, rectImage()),
                                         el(0, 2, 2, 10, 10, 2, rectImage())}}});
    const QList<QImage> photos{solid(Qt::red), solid(Qt::green), solid(Qt::blue)};
    const auto d = buildDescription(style(), photos);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->id, 42);
    EXPECT_EQ(d->imagenum, 3);
    EXPECT_EQ(d->packagename, "http://p/x.zip");
    ASSERT_EQ(d->elements.size(), 3u);
    const int levels[] = {1, 2, 3};
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(d->elements[i].level, levels[i]);
        EXPECT_EQ(d->elements[i].photo.pixelColor(0, 0), colours[i]);
    }
}

TEST_F(LayoutTest, FourCellsForThreePhotosLeaveTheLastWithoutImage)
{
    QVariantList e;
    // All four cells share level 1, so the level cannot decide which of them goes without a photo.
    // The surplus cell stays in the description but yields no geometry, so it cannot be hit.
    for (int i = 0; i < 4; ++i) e << el(0, i * 10, 0, 10, 10, 1, rectImage());
    layout(3, {{"elements", e}});
    const auto d = buildDescription(style(), {solid(Qt::red), solid(Qt::green), solid(Qt::blue)});
    ASSERT_TRUE(d);
    ASSERT_EQ(d->elements.size(), 4u);
    EXPECT_TRUE(d->elements[2].hasImage);
    EXPECT_FALSE(d->elements[3].hasImage);
    EXPECT_FALSE(CellGeometry::forPhoto(d->elements[3]));
}

TEST_F(LayoutTest, MalformedElementsAreLeftOut)
{
    // Of the five elements below, three are dropped whole: one without a level, one with x at 1e9
    // and one with a negative width. The region stays, losing only its points, and sorts first
    // because its level is 0. That leaves two elements, and the dropped cells use up no photo.
    QVariantMap noLevel = el(0, 0, 0, 10, 10, 1, rectImage());
    noLevel.remove("level");
    layout(2, {{"elements",
                QVariantList{noLevel, el(0, 1e9, 0, 10, 10, 1, rectImage()), el(0, 0, 0, -5, 10, 1, rectImage()),
                             el(2, 0, 0, 10, 10, 0, {{"fill", "ff0000"}, {"list", poly({{0, 0}, {1e12, 0}, {0, 5}})}}),
                             el(0, 0, 0, 10, 10, 1, rectImage())}}});
    const auto d = buildDescription(style(), {solid(Qt::red), solid(Qt::blue)});
    ASSERT_TRUE(d);
    ASSERT_EQ(d->elements.size(), 2u);
    EXPECT_TRUE(d->elements[0].points.isEmpty());  // a region with a corner far outside: no polygon
    EXPECT_EQ(d->elements[1].photo.pixelColor(0, 0), QColor(Qt::red));  // the first photo goes to the first good cell
}

TEST_F(LayoutTest, NoLayoutForThePhotoCountGivesNothing)
{
    // An empty "elements" list is a valid layout and still gives a description, while the
    // four-photo file has no "elements" key at all and gives none. Two photos fail for a third
    // reason: no template_2.json exists.
    layout(3, {{"elements", QVariantList{}}});
    layout(4, {{"bg", "ffffff"}});
    EXPECT_FALSE(buildDescription(style(), {solid(Qt::red), solid(Qt::red)}));
    EXPECT_FALSE(buildDescription(style(), {solid(Qt::red), solid(Qt::red), solid(Qt::red), solid(Qt::red)}));
    EXPECT_TRUE(buildDescription(style(), {solid(Qt::red), solid(Qt::red), solid(Qt::red)}));
}

TEST_F(LayoutTest, BackgroundImageColourOrMissing)
{
    png("cat/style/bg.png", solid(Qt::yellow, 8, 8));
    png("cat/outside.png", solid(Qt::cyan, 8, 8));
    // The kind is the index of the alternative held in the description's bg variant, so reordering
    // that variant's types breaks these rows. A name that gives neither an image nor a colour ends
    // as transparent, which differs from having no background: kind 2, not 0.
    struct {
        QVariant bg;
        int kind;  // 0 none, 1 image, 2 colour
        QColor colour;
    } cases[] = {
        {QVariant(), 0, {}},
        {"", 0, {}},
        {"bg.png", 1, {}},
        {"missing.png", 2, QColor(Qt::transparent)},
        {"9d6790", 2, QColor("#9d6790")},
        {"#9d6790", 2, QColor("#9d6790")},
        {"../outside.png", 2, QColor(Qt::transparent)},  // never read from outside the style folder
        {"/etc/hostname", 2, QColor(Qt::transparent)},
    };
    for (const auto& c : cases) {
        QVariantMap l{{"elements", QVariantList{}}};
        if (c.bg.isValid()) l["bg"] = c.bg;
        // Every round overwrites the same template_2.json, so this works only as long as
        // buildDescription reads the file afresh on each call.
        layout(2, l);
        const auto d = buildDescription(style(), {solid(Qt::red), solid(Qt::red)});
        ASSERT_TRUE(d);
        const char* what = c.bg.toString().toUtf8().constData();
        EXPECT_EQ(int(d->bg.index()), c.kind) << what;
        // Comparing rgba() values looks at the channels only, whereas QColor's own equality also
        // takes the colour's spec into account.
        if (c.kind == 2) {
            EXPECT_EQ(std::get<QColor>(d->bg).rgba(), c.colour.rgba()) << c.bg.toString().toStdString();
        }
    }
    // The style record's "bg" serves when the layout has none.
    layout(2, {{"elements", QVariantList{}}});
    // The layout was just rewritten without "bg", because the last round left one there that would
    // have hidden the value from the style record.
    QVariantMap s = style();
    s["bg"] = "00ff00";
    EXPECT_EQ(std::get<QColor>(buildDescription(s, {solid(Qt::red), solid(Qt::red)})->bg), QColor(Qt::green));
}

TEST_F(LayoutTest, RegionsDecorationsAndMasksWithTheirFiles)
{
    png("cat/style/deco.png", solid(Qt::magenta, 4, 4));
    png("cat/style/m.png", solid(Qt::white, 4, 4));
    png("cat/secret.png", solid(Qt::white, 4, 4));
    // The levels already ascend (0, 0, 0, 1, 1, 2, 2, 2), so the indexes checked below match the
    // order written here. Each file reference appears once inside the style folder and once
    // through "../", where secret.png does exist: only the confinement can keep it from loading.
    layout(2, {{"elements",
                QVariantList{
                    el(2, 0, 0, 10, 10, 0, {{"fill", "ff0000"}}), el(3, 0, 0, 10, 10, 0, {{"fill", "xyz"}}),
                    el(2, 0, 0, 10, 10, 0, {{"list", poly({{0, 0}, {5, 0}, {0, 5}})}}),
                    el(1, 0, 0, 10, 10, 1, {{"path", "deco.png"}}), el(1, 0, 0, 10, 10, 1, {{"path", "../secret.png"}}),
                    el(0, 0, 0, 10, 10, 2, {{"image", QVariantMap{{"type", 1}, {"path", "m.png"}}}}),
                    el(0, 0, 0, 10, 10, 2, {{"image", QVariantMap{{"type", 1}, {"path", "../secret.png"}}}}),
                    el(0, 0, 0, 10, 10, 2, {{"image", QVariantMap{{"type", 2}}}}),  // no photo left
                }}});
    // Two photos meet three photo cells. The cell whose mask is refused still takes the second
    // photo, which is why the last cell is left with none.
    const auto d = buildDescription(style(), {solid(Qt::red), solid(Qt::blue)});
    ASSERT_TRUE(d);
    ASSERT_EQ(d->elements.size(), 8u);
    EXPECT_EQ(*d->elements[0].fill, QColor(Qt::red));
    // An unreadable fill is still a fill, only fully transparent. The next check shows the other
    // case, where the key is absent and the optional stays empty.
    EXPECT_EQ(d->elements[1].fill->alpha(), 0);
    EXPECT_FALSE(d->elements[2].fill);
    EXPECT_EQ(d->elements[2].points.size(), 3);
    EXPECT_FALSE(d->elements[3].decoration.isNull());
    EXPECT_TRUE(d->elements[4].decoration.isNull());
    EXPECT_FALSE(d->elements[5].mask.isNull());
    EXPECT_TRUE(CellGeometry::forPhoto(d->elements[5]));
    EXPECT_TRUE(d->elements[6].mask.isNull());
    // The mask's name is kept as the layout gave it even when nothing was loaded, so a cell with a
    // failed mask can be told from one that never named a mask.
    EXPECT_EQ(d->elements[6].maskName, "../secret.png");
    EXPECT_FALSE(CellGeometry::forPhoto(d->elements[6]));  // a mask that did not load makes no cell
    EXPECT_FALSE(d->elements[7].hasImage);
}

TEST(ConfinedPath, RefusesEveryWayOut)
{
    QTemporaryDir dir;
    const QString f = dir.path() + "/s";
    QDir().mkpath(f);
    // The rule is stricter than "ends up inside the folder": "./x" and "a//b" would stay inside
    // and are refused too, as is a backslash.
    for (const char* bad : {"", "..", "../x", "a/../../x", "/etc/passwd", "./x", "a//b", "a\\b"})
        EXPECT_FALSE(confinedPath(f, bad)) << bad;
    // Neither file exists here, so a result means only that the path is acceptable, not that there
    // is something to read.
    EXPECT_EQ(*confinedPath(f, "x.png"), f + "/x.png");
    EXPECT_EQ(*confinedPath(f, "sub/x.png"), f + "/sub/x.png");
    // A link inside the folder that leads out of it.
    ASSERT_TRUE(QFile::link(dir.path(), f + "/up"));
    // The link points at the parent, so this path leaves the folder and comes back into it through
    // "s". It must be refused all the same: passing through the link is enough.
    EXPECT_FALSE(confinedPath(f, "up/s/x.png"));
}

TEST(FitImage, LargePhotosFitIntoTheCollageSize)
{
    // 4000 x 3000 is limited by width (1024 / 4000 = 0.256, giving 768 rows) and 3000 x 4000 by
    // height (960 / 4000 = 0.24, giving 720 columns). 1200 x 800 is wider than 1024 and yet keeps
    // its size, so a check on width alone would break that row.
    struct {
        QSize in, out;
    } cases[] = {{{4000, 3000}, {1024, 768}},
                 {{3000, 4000}, {720, 960}},
                 {{1200, 800}, {1200, 800}},
                 {{1024, 960}, {1024, 960}}};
    for (const auto& c : cases) EXPECT_EQ(fitImage(QImage(c.in, QImage::Format_RGB32)).size(), c.out) << c.in.width();
    EXPECT_TRUE(fitImage(QImage()).isNull());
}

TEST(Orientation, QuarterTurnsClockwise)
{
    // Each result is fed back in, so the codes run 0, 3, 1, 2 and return to 0 after four turns.
    // They are not in numeric order, so adding one would be wrong. Codes from 4 on turn among
    // themselves (4 gives 7), and an unknown code such as 9 falls back to 0.
    int o = 0;
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) seen.push_back(o = rotatedOrientation(o));
    EXPECT_EQ(seen, (std::vector<int>{3, 1, 2, 0}));
    EXPECT_EQ(rotatedOrientation(4), 7);
    EXPECT_EQ(rotatedOrientation(9), 0);
    EXPECT_FALSE(canvasSizeForResolution(1));
    EXPECT_EQ(*canvasSizeForResolution(0), QSize(720, 960));
}

// ---- Hit tests per cell shape ----

TEST(CellHitTest, PerShape)
{
    PuzzleElement polygon;
    polygon.hasImage = true;
    polygon.shape = 0;
    polygon.frame = QRectF(100, 100, 200, 200);
    // Points are in canvas coordinates like the frame, while the tested positions count from the
    // cell's corner. So {20, 20} means (120, 120), which lies inside because 120 + 120 is below
    // 400, the sum along the slanted edge; {180, 180} gives 560 and lies outside.
    polygon.points = {QPointF(100, 100), QPointF(300, 100), QPointF(100, 300)};  // a triangle
    PuzzleElement mask;
    mask.hasImage = true;
    mask.shape = 1;
    mask.frame = QRectF(0, 0, 100, 100);
    // A position must be scaled to mask pixels before the lookup: {20, 50} reads pixel (40, 100)
    // in the opaque half and {80, 50} reads (160, 100) in the clear half. Without scaling, {80,
    // 50} would wrongly hit.
    mask.mask = QImage(200, 200, QImage::Format_ARGB32);  // twice the cell's resolution
    mask.mask.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the element, and with it the image, is copied
        // below.
        QPainter p(&mask.mask);
        p.fillRect(QRect(0, 0, 100, 200), Qt::white);  // left half opaque
    }
    PuzzleElement rect;
    rect.hasImage = true;
    rect.shape = 2;
    rect.frame = QRectF(0, 0, 50, 40);
    PuzzleElement emptyMask = mask;
    emptyMask.mask = QImage(200, 200, QImage::Format_ARGB32);
    emptyMask.mask.fill(Qt::transparent);

    struct {
        const PuzzleElement* e;
        QPointF p;
        bool hit;
        const char* what;
    } cases[] = {
        {&polygon, {20, 20}, true, "inside the triangle"},
        {&polygon, {180, 180}, false, "in the box, outside the triangle"},
        {&polygon, {-1, 5}, false, "outside the box"},
        {&mask, {20, 50}, true, "opaque mask half"},
        {&mask, {80, 50}, false, "transparent mask half"},
        {&mask, {120, 50}, false, "outside the mask"},
        {&emptyMask, {20, 50}, false, "fully transparent mask"},
        {&rect, {49, 39}, true, "inside the rectangle"},
        {&rect, {51, 10}, false, "outside the rectangle"},
    };
    for (const auto& c : cases) {
        const auto g = CellGeometry::forPhoto(*c.e);
        // A fully transparent mask still makes a cell, one that no point hits. Only a mask that is
        // missing altogether gives no geometry.
        ASSERT_TRUE(g) << c.what;
        EXPECT_EQ(g->contains(c.p), c.hit) << c.what;
    }
    // A polygon cell without points is its rectangle.
    PuzzleElement plain = polygon;
    plain.points.clear();
    EXPECT_TRUE(CellGeometry::forPhoto(plain)->contains({180, 180}));
    // Unknown shapes make no cell.
    PuzzleElement odd = rect;
    odd.shape = 7;
    EXPECT_FALSE(CellGeometry::forPhoto(odd));
}

TEST(AspectFill, CentredInTheBox)
{
    // Filling takes the larger of the two ratios, 100 / 1000 = 0.1 and 100 / 500 = 0.2. The
    // smaller one would leave part of the box uncovered.
    EXPECT_DOUBLE_EQ(aspectFillScale(QSizeF(1000, 500), QSizeF(100, 100)), 0.2);
}

// ---- The rendered collage against a reference drawn pixel by pixel ----

TEST(RenderCollage, MatchesAnIndependentReferenceWithinTolerance)
{
    // Background colour, a polygon cell (triangle), a rectangle cell with a
    // corner radius, a mask cell (a disc), a region on top; solid photos.
    PuzzleDescription d;
    d.bg = QColor("#203040");
    PuzzleElement tri;
    tri.type = 0;
    tri.hasImage = true;
    tri.shape = 0;
    tri.frame = QRectF(0, 0, 720, 480);
    tri.points = {QPointF(0, 0), QPointF(720, 0), QPointF(0, 480)};
    PuzzleElement rect;
    rect.type = 0;
    rect.hasImage = true;
    rect.shape = 2;
    rect.frame = QRectF(360, 500, 340, 440);
    PuzzleElement disc;
    disc.type = 0;
    disc.hasImage = true;
    disc.shape = 1;
    disc.frame = QRectF(20, 520, 300, 300);
    disc.mask = QImage(300, 300, QImage::Format_ARGB32);
    disc.mask.fill(Qt::transparent);
    {
        QPainter p(&disc.mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::white);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(0, 0, 300, 300));
    }
    PuzzleElement band;
    band.type = 2;
    band.hasParam = true;
    band.frame = QRectF(0, 880, 720, 40);
    band.fill = QColor("#ff8800");
    // Later elements are painted over earlier ones. The band crosses the lower part of the
    // rectangle cell, so a wrong order shows up as a large block of wrong pixels.
    d.elements = {tri, rect, disc, band};
    // Photos go to the photo cells in order: triangle, rectangle, disc; the band takes none. Their
    // proportions differ from the cells', but flat colours keep the scaling out of the reference.
    const QList<QImage> photos{solid(QColor("#e04040"), 300, 200), solid(QColor("#40e040"), 100, 100),
                               solid(QColor("#4040e0"), 50, 80)};
    const QImage out = renderCollage(d, photos);
    ASSERT_EQ(out.size(), QSize(720, 960));
    EXPECT_FALSE(out.hasAlphaChannel());

    QImage ref(720, 960, QImage::Format_RGB32);
    for (int y = 0; y < 960; ++y) {
        for (int x = 0; x < 720; ++x) {
            // Shapes are tested at the pixel's centre, so a pixel counts as covered when its
            // middle is.
            const double px = x + 0.5, py = y + 0.5;
            QColor c("#203040");
            // The tests run in painting order and the last match wins. This first one is the
            // triangle's slanted edge, from (720, 0) to (0, 480).
            if (px / 720.0 + py / 480.0 < 1.0) c = QColor("#e04040");
            if (px >= 360 && px < 700 && py >= 500 && py < 940) c = QColor("#40e040");
            // The disc's centre is the frame's corner plus half its size: 20 + 150 = 170 and 520 +
            // 150 = 670.
            const double dx = px - 170, dy = py - 670;
            if (dx * dx + dy * dy < 150.0 * 150.0) c = QColor("#4040e0");
            if (py >= 880 && py < 920) c = QColor("#ff8800");
            ref.setPixelColor(x, y, c);
        }
    }
    int off = 0;
    for (int y = 0; y < 960; ++y)
        for (int x = 0; x < 720; ++x) {
            const QRgb a = out.pixel(x, y), b = ref.pixel(x, y);
            // The three channel differences are added up, so small rounding in the renderer passes
            // while a blended edge pixel is counted.
            if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 24)
                ++off;
        }
    // Only antialiased edge pixels may differ.
    EXPECT_LT(off, 720 * 960 / 200) << off;
}

}  // namespace
