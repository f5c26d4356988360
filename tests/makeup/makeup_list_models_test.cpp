// The makeup page's list models on their own: rows and roles, and which
// signal a new set of rows sends (a changed row, or a reset for other parts).
#include "makeuppage/FaceListModel.h"
#include "makeuppage/MakeupPartListModel.h"
#include "makeuppage/MakeupTemplateBar.h"
#include "makeuppage/MakeupTemplateListModel.h"

#include <QSet>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

using lv::makeup::FaceListModel;
using lv::makeup::MakeupPartListModel;
using Part = MakeupPartListModel::Part;

namespace {

QVector<Part> threeParts()
{
    // The three flags are on, open and badge, in that order: the eyeshadow row has the badge, the
    // lipstick row is on, and no row is open, so openRow() gives -1.
    return {{3000, "entire", false, false, false},
            {3001, "eyeshadow", false, false, true},
            {3008, "lipstick", true, false, false}};
}

}  // namespace

TEST(MakeupPartListModelTest, RowsCarryEachPartsRoles)
{
    MakeupPartListModel model;
    EXPECT_EQ(model.rowCount(), 0);
    model.setParts(threeParts());
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.rowCount(model.index(0)), 0);  // a list: rows have no children
    const QModelIndex lip = model.index(2);
    EXPECT_EQ(model.data(lip, Qt::DisplayRole).toString(), "lipstick");
    EXPECT_EQ(model.data(lip, MakeupPartListModel::IdRole).toInt(), 3008);
    EXPECT_TRUE(model.data(lip, MakeupPartListModel::OnRole).toBool());
    EXPECT_FALSE(model.data(lip, MakeupPartListModel::OpenRole).toBool());
    EXPECT_TRUE(model.data(model.index(1), MakeupPartListModel::BadgeRole).toBool());
    // Row 3 is one past the end, so index() gives an invalid index and data() has to answer it
    // with an invalid variant.
    EXPECT_FALSE(model.data(model.index(3), MakeupPartListModel::IdRole).isValid());
    EXPECT_EQ(model.openRow(), -1);
}

TEST(MakeupPartListModelTest, NewRowsChangeOnlyTheRowsThatDiffer)
{
    // What decides is the ids and their number. While both stay the same, the differing rows are
    // announced one by one; turning the last id from 3008 into 3007 resets the model although only
    // one row differs.
    const struct {
        const char* what;
        std::function<void(QVector<Part>&)> change;
        QList<int> changedRows;  // rows in dataChanged, in order
        int resets;
    } cases[] = {
        {"the same rows", [](QVector<Part>&) {}, {}, 0},
        {"one part opens", [](QVector<Part>& p) { p[1].open = true; }, {1}, 0},
        {"the open part moves", [](QVector<Part>& p) { p[0].open = true, p[2].on = false; }, {0, 2}, 0},
        {"a badge goes", [](QVector<Part>& p) { p[1].badge = false; }, {1}, 0},
        {"a part more",
         [](QVector<Part>& p) {
             p.push_back({3009, "hair", false, false, false});
         },
         {},
         1},
        {"other parts", [](QVector<Part>& p) { p[2].id = 3007; }, {}, 1},
    };
    for (const auto& c : cases) {
        MakeupPartListModel model;
        model.setParts(threeParts());
        // The spies are made after the first setParts(), so that its reset is not counted.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QVector<Part> next = threeParts();
        c.change(next);
        model.setParts(next);
        QList<int> rows;
        // A signal may cover a range, so it is spread into single rows. The table thus fixes which
        // rows are announced and in what order, not how they are grouped into signals.
        for (const QList<QVariant>& args : changed) {
            const auto top = args.at(0).value<QModelIndex>(), bottom = args.at(1).value<QModelIndex>();
            for (int r = top.row(); r <= bottom.row(); ++r) rows << r;
        }
        EXPECT_EQ(rows, c.changedRows) << c.what;
        EXPECT_EQ(reset.count(), c.resets) << c.what;
        // Whichever signal was sent, the model must hold the new rows in the end.
        ASSERT_EQ(model.rowCount(), next.size()) << c.what;
        for (int r = 0; r < next.size(); ++r) {
            EXPECT_EQ(model.part(r).id, next[r].id) << c.what;
            EXPECT_EQ(model.part(r).open, next[r].open) << c.what;
            EXPECT_EQ(model.part(r).on, next[r].on) << c.what;
        }
    }
}

TEST(FaceListModelTest, RowsAreTheFacesWithThumbnailNumberAndCurrent)
{
    FaceListModel model;
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QImage thumb(8, 8, QImage::Format_RGB32);
    thumb.fill(Qt::red);
    // The arguments are the number of faces, the thumbnails and the current row. The number may
    // exceed the thumbnails; the rows left over then read as null images.
    model.setFaces(3, {thumb}, 1);  // the second and third face have no thumbnail
    EXPECT_EQ(reset.count(), 1);
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.data(model.index(0), Qt::DecorationRole).value<QImage>(), thumb);
    EXPECT_TRUE(model.data(model.index(2), Qt::DecorationRole).value<QImage>().isNull());
    // Without a role data() answers for display, where faces count from 1: row 2 reads "3".
    EXPECT_EQ(model.data(model.index(2)).toString(), "3");
    EXPECT_FALSE(model.data(model.index(0), FaceListModel::CurrentRole).toBool());
    EXPECT_TRUE(model.data(model.index(1), FaceListModel::CurrentRole).toBool());
    EXPECT_FALSE(model.data(model.index(3)).isValid());
    // A negative number is taken as no faces at all.
    model.setFaces(-2, {}, 0);
    EXPECT_EQ(model.rowCount(), 0);
}

// The column opens by itself for two faces or more, and never for one.
TEST(FaceListModelTest, TheColumnOpensOnlyForSeveralFaces)
{
    FaceListModel model;
    EXPECT_FALSE(model.isOpen());
    model.setFaces(1, {}, 0);
    // Asking is not enough: with a single face the column stays closed.
    model.setOpen(true);
    EXPECT_FALSE(model.isOpen());
    model.setFaces(3, {}, 0);
    EXPECT_TRUE(model.isOpen());
    // Closed by hand first, so that the open state seen afterwards can only come from the second
    // setFaces().
    model.setOpen(false);
    model.setFaces(2, {}, 1);
    EXPECT_TRUE(model.isOpen()) << "new faces open it again";
}

TEST(FaceListModelTest, ChoosingAFaceChangesTheOldAndTheNewRowOnly)
{
    // A row is announced only if it exists and its mark changes. The values -1 and 5 are kept as
    // the current face, but no row stands for them: going from 2 to 5 just takes the mark off row
    // 2.
    const struct {
        int from, to;
        QList<int> changedRows;
    } cases[] = {
        {0, 2, {0, 2}},
        {1, 1, {}},
        {-1, 0, {0}},  // no face chosen yet
        {2, 5, {2}},   // out of range: only the old row changes
    };
    for (const auto& c : cases) {
        FaceListModel model;
        model.setFaces(3, {}, c.from);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.setCurrent(c.to);
        QList<int> rows;
        // Only the first row of a signal is read, so the old and the new row must come as two
        // signals to give {0, 2}.
        for (const QList<QVariant>& args : changed) rows << args.at(0).value<QModelIndex>().row();
        EXPECT_EQ(rows, c.changedRows) << c.from << " to " << c.to;
        EXPECT_EQ(model.current(), c.to);
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(model.data(model.index(r), FaceListModel::CurrentRole).toBool(), r == c.to) << r;
    }
}

namespace {

// The custom entry's tile is a drawn picture (a palette round a plus), not a
// flat swatch with a character on it.
TEST(MakeupTemplateBarTest, CustomTileIsAPictureOfItsOwn)
{
    lv::makeup::MakeupTemplateListModel model;
    model.setTemplates("blush", {{0, {}, "template_blush_1", false, false, false, false, 0, 1},
                                 {1, {}, "makeup_custom", true, false, false, false, 0, 0}});
    lv::makeup::MakeupTemplateBar bar(&model);
    ASSERT_NE(bar.button(1), nullptr);
    const QImage tile = bar.button(1)->icon().pixmap(QSize(44, 44)).toImage();
    // The alpha byte is set to opaque before a pixel is counted, so pixels that differ only in
    // transparency count as one colour.
    QSet<QRgb> colours;
    for (int y = 0; y < tile.height(); ++y)
        for (int x = 0; x < tile.width(); ++x) colours.insert(tile.pixel(x, y) | 0xff000000u);
    EXPECT_GT(colours.size(), 40) << "a gradient, dots and a plus";
    // Nearly white is enough, above 240 in each channel, which leaves room for smoothing at the
    // icon's size.
    const QColor centre = tile.pixelColor(tile.width() / 2, tile.height() / 2);
    EXPECT_TRUE(centre.red() > 240 && centre.green() > 240 && centre.blue() > 240) << "the plus at the centre";
}

}  // namespace
