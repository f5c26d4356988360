// The collage in the program's router: the editor made from the tray's
// photos, a swap mirrored into the tray, Save handing the 720 x 960 collage on.
#include "collage_fixture.h"

#include "CollageScreens.h"
#include "delegate/ScreenRouter.h"
#include "editor/PuzzleViewController.h"
#include "tray/PhotoTrayModel.h"

#include "platform/image.h"

using namespace collagetest;
using namespace lv::collage;

namespace {

// Runs one photo swap from end to end through callbacks: the tray's upright pixels reach the
// editor by trayPhotos, a drop comes back as exchangeTrayPhotos, and Save passes an image to
// showResult. The callbacks capture locals of the test by reference, so the screen, declared after
// them, is destroyed first and cannot call into a dead tray.
QImage trayPhoto(QColor c)
{
    QImage img(300, 200, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

class ProgramTest : public CollageTest {};

TEST_F(ProgramTest, TrayToEditorToResult)
{
    makeManager();
    workflow->setNivolaFaceType(DataSourceController::FaceType::Collage);
    PhotoTrayModel tray(workflow.get());
    for (QColor c : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)})
        ASSERT_TRUE(tray.addPhoto(lv::Image(trayPhoto(c))));
    trayCount = tray.count();

    lv::shell::ScreenRouter router;
    QImage result;
    CollageServices cs;
    cs.library = [this] { return manager.get(); };
    cs.settings = settings.get();
    cs.trayPhotos = [&tray] {
        QList<QImage> out;
        for (const lv::Image& i : tray.photos()) out << i.uprightPixels();
        return out;
    };
    cs.exchangeTrayPhotos = [&tray](int a, int b) { tray.exchange(a, b); };
    cs.showResult = [&result](const QImage& image) { result = image; };
    registerCollageScreens(&router, cs);
    ASSERT_TRUE(router.has("PuzzleViewController"));

    std::unique_ptr<lv::kit::ViewController> screen(router.make(lv::shell::ScreenRequest("PuzzleViewController")));
    auto* editor = qobject_cast<PuzzleViewController*>(screen.get());
    ASSERT_TRUE(editor);
    editor->resize(320, 524);
    editor->show();
    editor->viewWillAppear(false);
    // The description may arrive only through the event loop, and the drag below reads cell
    // positions, so the wait and the posted events have to come before pickUp.
    ASSERT_TRUE(lv::test::waitUntil([&] { return editor->model()->description().has_value(); }));
    lv::test::processPostedEvents();
    editor->pickUp(0);
    editor->dragTo(editor->cell(2)->pos() + QPointF(editor->cell(2)->width() / 2.0, editor->cell(2)->height() / 2.0));
    editor->drop();
    // Red went in at 0 and blue at 2. Checking both ends tells a real exchange from one photo
    // copied over the other.
    EXPECT_EQ(tray.photoAt(0).pixels().pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(tray.photoAt(2).pixels().pixelColor(0, 0), QColor(Qt::red));
    ASSERT_FALSE(editor->navigationItem().right.isEmpty());
    editor->navigationItem().right.first().action();  // Save
    EXPECT_EQ(result.size(), QSize(720, 960));
}

}  // namespace
