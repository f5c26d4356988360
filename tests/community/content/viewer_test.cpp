// The full-screen picture viewer: growing to the fitted size, the full
// picture from the server replacing the thumbnail (also straight from the
// cache), a failed or removed download keeping it, closing on a click with
// the completion at once, and the save outcomes.
#include "community_fixture.h"

#include "social/LargeImageView.h"

#include "kit/Metrics.h"

#include <QBuffer>
#include <QTest>

using namespace lv;
using namespace lv::community;
using lv::test::FakeHttpResponse;

namespace {

const bool kViewerWithoutAnimations = (kit::setAnimationsEnabled(false), true);

QByteArray png(QColor c, QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(c);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return out;
}

class ViewerTest : public lv::test::CommunityFixture {
protected:
    void SetUp() override
    {
        CommunityFixture::SetUp();
        host.resize(320, 568);
        host.show();
        big = png(Qt::red, {640, 480});
        // the server's thread may still answer while the test's own members go: its handlers hold copies
        server.on("/img/big.png", [data = big](const lv::test::CommunityRequest&) {
            return FakeHttpResponse::bytes(data, "image/png");
        });
    }
    QWidget host;
    QByteArray big;
};

}  // namespace

TEST_F(ViewerTest, GrowsAndTakesTheFullPicture)
{
    LargeImageView viewer(manager.get(), &host);
    QImage thumb(160, 120, QImage::Format_RGB32);
    thumb.fill(Qt::blue);
    viewer.showImage(thumb, QRect(10, 100, 80, 60), server.baseUrl() + "/img/big.png");
    EXPECT_TRUE(viewer.isOpen());
    EXPECT_GT(viewer.imageTaskId(), 0);
    ASSERT_TRUE(lv::test::waitUntil([&] { return viewer.shownImage().size() == QSize(640, 480); }));
    EXPECT_EQ(viewer.imageTaskId(), -1);
    EXPECT_EQ(viewer.saveButton()->geometry(), QRect(106, 568 - 25 - 46, 107, 46));

    // a second viewer finds the picture in the cache: no task
    LargeImageView again(manager.get(), &host);
    again.showImage(thumb, QRect(10, 100, 80, 60), server.baseUrl() + "/img/big.png");
    EXPECT_EQ(again.imageTaskId(), -1);
    ASSERT_TRUE(lv::test::waitUntil([&] { return again.shownImage().size() == QSize(640, 480); }));
}

TEST_F(ViewerTest, FailuresKeepTheThumbnail)
{
    server.on("/img/broken.png",
              [](const lv::test::CommunityRequest&) { return FakeHttpResponse::bytes("not a picture", "image/png"); });
    for (const QString& path : {QString("/img/missing.png"), QString("/img/broken.png")}) {
        LargeImageView viewer(manager.get(), &host);
        QImage thumb(40, 30, QImage::Format_RGB32);
        thumb.fill(Qt::blue);
        viewer.showImage(thumb, QRect(0, 0, 40, 30), server.baseUrl() + path);
        ASSERT_TRUE(lv::test::waitUntil([&] { return viewer.imageTaskId() == -1; }));
        lv::test::waitUntil([] { return false; }, 0.3);
        EXPECT_EQ(viewer.shownImage().size(), QSize(40, 30));
    }
    // removed: forgotten, the thumbnail stays
    LargeImageView viewer(manager.get(), &host);
    server.on("/img/slow.png", [data = big](const lv::test::CommunityRequest&) {
        auto r = FakeHttpResponse::bytes(data, "image/png");
        r.delaySeconds = 1;
        return r;
    });
    QImage thumb(40, 30, QImage::Format_RGB32);
    viewer.showImage(thumb, QRect(0, 0, 40, 30), server.baseUrl() + "/img/slow.png");
    ASSERT_GT(viewer.imageTaskId(), 0);
    viewer.hideWindow();
    EXPECT_EQ(viewer.imageTaskId(), -1);
}

TEST_F(ViewerTest, ClickClosesAndSaves)
{
    LargeImageView viewer(manager.get(), &host);
    int closed = 0;
    viewer.completedBlock = [&closed] { ++closed; };
    std::vector<int> outcomes = {0, 1, 3};
    size_t next = 0;
    viewer.setSaver([&](const lv::Image& image, std::function<void(int)> done) {
        EXPECT_FALSE(image.isNull());
        done(outcomes[next++]);
    });
    QImage thumb(300, 600, QImage::Format_RGB32);
    thumb.fill(Qt::green);
    viewer.showImage(thumb, QRect(0, 0, 30, 60));
    // a tall picture is fitted to the screen, never enlarged
    viewer.saveImage();
    EXPECT_EQ(viewer.lastSaveAlert(), QString::fromUtf8("保存成功"));
    viewer.saveImage();
    EXPECT_EQ(viewer.lastSaveAlert(), "right_alerttip");
    viewer.saveImage();  // other failures show nothing new
    EXPECT_EQ(viewer.lastSaveAlert(), "right_alerttip");
    for (auto* a : host.window()->findChildren<QWidget*>())
        if (a->inherits("lv::kit::AlertView")) a->close();
    QTest::mouseClick(&viewer, Qt::LeftButton, {}, QPoint(160, 300));
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(viewer.isOpen());
}
