// The picture zoom-and-rotate editor: quarter turns clockwise (four give the
// start back, mirrored stays mirrored), refitting after a turn, and what the
// block gets on finish and close.
#include "views/SocialImageEditor.h"

#include "kit/Metrics.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace lv;
using namespace lv::community;

namespace {
const bool kEditorWithoutAnimations = (kit::setAnimationsEnabled(false), true);
}

TEST(ImageEditor, TurnTable)
{
    const int up = ImageOrientationUp, right = ImageOrientationRight, down = ImageOrientationDown,
              left = ImageOrientationLeft;
    const int upM = ImageOrientationUpMirrored, rightM = ImageOrientationRightMirrored,
              downM = ImageOrientationDownMirrored, leftM = ImageOrientationLeftMirrored;
    const std::vector<std::pair<int, int>> rows = {{up, right},    {right, down}, {down, left},
                                                   {left, up},     {upM, rightM}, {rightM, downM},
                                                   {downM, leftM}, {leftM, upM},  {42, up}};
    for (auto [from, to] : rows) EXPECT_EQ(turnedClockwise(from), to) << from;
    for (int o = 0; o < 8; ++o) {
        int t = o;
        for (int i = 0; i < 4; ++i) t = turnedClockwise(t);
        EXPECT_EQ(t, o);
    }
}

TEST(ImageEditor, TurnsRefitsAndAnswers)
{
    QWidget host;
    host.resize(320, 568);
    host.show();
    SocialImageEditor editor(&host);
    std::vector<std::optional<lv::Image>> answers;
    editor.completedBlock = [&answers](std::optional<lv::Image> image) { answers.push_back(std::move(image)); };
    QImage portrait(300, 600, QImage::Format_RGB32);
    portrait.fill(Qt::gray);
    editor.showImage(lv::Image(portrait), QRect(10, 10, 30, 60));
    EXPECT_EQ(editor.rotateButton()->geometry(), QRect(95, 568 - 50, 130, 40));
    // fitted into the container (0, 44, 320, 464): a portrait picture by its height
    EXPECT_EQ(editor.imageFrame().height(), 464);
    editor.rotateImage();
    EXPECT_EQ(editor.image().orientation(), int(ImageOrientationRight));
    EXPECT_EQ(editor.zoomScale(), 1.0);
    // turned once it is fitted as a landscape picture
    EXPECT_EQ(editor.imageFrame().width(), 320);
    EXPECT_EQ(editor.imageFrame().height(), 160);
    editor.finishClicked();
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0]);
    EXPECT_EQ(answers[0]->orientation(), int(ImageOrientationRight));
    EXPECT_FALSE(editor.isOpen());

    // close (or a click) answers nothing, finish without a turn answers the picture
    editor.showImage(lv::Image(portrait), QRect(10, 10, 30, 60));
    editor.closeClicked();
    editor.showImage(lv::Image(portrait, ImageOrientationUpMirrored), QRect(10, 10, 30, 60));
    editor.rotateImage();
    EXPECT_EQ(editor.image().orientation(), int(ImageOrientationRightMirrored));
    editor.rotateImage();
    editor.rotateImage();
    editor.rotateImage();
    EXPECT_EQ(editor.image().orientation(), int(ImageOrientationUpMirrored));
    editor.finishClicked();
    editor.showImage(lv::Image(portrait), QRect(10, 10, 30, 60));
    QTest::mouseClick(&editor, Qt::LeftButton, {}, QPoint(160, 300));
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_FALSE(answers[1]);
    ASSERT_TRUE(answers[2]);
    EXPECT_EQ(answers[2]->orientation(), int(ImageOrientationUpMirrored));
    EXPECT_FALSE(answers[3]);
}
