// The evaluation tool's placing of a held-out face's labelled picture in its own photo.
#include "held_photo.h"

#include <gtest/gtest.h>

namespace {

struct OffsetCase {
    const char* id;
    const char* source;
    int left, top, pictureWidth, photoWidth;
    bool ok;
    int dx, dy;
};

class PictureOffsetTest : public testing::TestWithParam<OffsetCase> {};

TEST_P(PictureOffsetTest, PlacesThePictureInItsPhoto)
{
    const OffsetCase& c = GetParam();
    int dx = -1, dy = -1;
    EXPECT_EQ(held_photo::PictureOffset(c.id, c.source, c.left, c.top, c.pictureWidth, c.photoWidth, dx, dy), c.ok);
    if (c.ok) {
        EXPECT_EQ(dx, c.dx);
        EXPECT_EQ(dy, c.dy);
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, PictureOffsetTest,
                         testing::Values(
                             // a face cut out of a fetched photo: the box corner in the id, less its place in the cut
                             OffsetCase{"deb_gramps_E_W_Dahlgren_322x133", "holdout_deb/gramps_E_W_Dahlgren.png", 258,
                                        133, 638, 702, true, 64, 0},
                             OffsetCase{"deb_gramps_654px-Aksel_Andersson_160x82",
                                        "holdout_deb/gramps_654px-Aksel_Andersson.png", 160, 82, 654, 654, true, 0, 0},
                             OffsetCase{"real_group_1024x2048", "holdout_real/group.jpg", 24, 48, 300, 4000, true, 1000,
                                        2000},
                             // a cut whose id carries no box corner, or a corner left of the box: no place
                             OffsetCase{"deb_scribus", "holdout_deb/scribus.png", 10, 10, 300, 332, false, 0, 0},
                             OffsetCase{"deb_scribus_12x", "holdout_deb/scribus.png", 10, 10, 300, 332, false, 0, 0},
                             OffsetCase{"deb_scribus_5x5", "holdout_deb/scribus.png", 10, 10, 300, 332, false, 0, 0},
                             // a tight crop padded on every side for the teacher: the photo lies centred in it
                             OffsetCase{"obama4_crop", "/media/obama4_crop.jpg", 100, 100, 400, 240, true, -80, -80},
                             // a picture that is its photo
                             OffsetCase{"audrey", "/media/audrey.jpg", 129, 149, 640, 640, true, 0, 0}));

TEST(HeldPhotoTest, RelativeSourcesLieInTheFetchedFolder)
{
    EXPECT_EQ(held_photo::SourcePath("holdout_deb/a.png", "/cache/facedata"), "/cache/facedata/holdout_deb/a.png");
    EXPECT_EQ(held_photo::SourcePath("holdout_deb/a.png", "/cache/facedata/"), "/cache/facedata/holdout_deb/a.png");
    EXPECT_EQ(held_photo::SourcePath("/usr/share/a.jpg", "/cache/facedata"), "/usr/share/a.jpg");
}

}  // namespace
