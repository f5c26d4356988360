#include "platform/http_client.h"
#include "platform/image.h"
#include "platform/notification_center.h"
#include "platform/reachability.h"
#include "support/fake_http_server.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lv;
using lv::test::FakeHttpResponse;
using lv::test::FakeHttpServer;

TEST(Http, PostsBodyAndReadsReply) {
    FakeHttpServer server;
    server.route("/qzpd/Service/echo", [](const lv::test::FakeHttpRequest& r) {
        return FakeHttpResponse::json("{\"got\":\"" + r.body + "\",\"q\":\"" + r.query + "\"}");
    });
    HttpRequest req;
    req.url = server.url("/qzpd/Service/echo?a=1");
    req.method = "POST";
    req.body = "hello";
    req.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    HttpResponse r = HttpClient::perform(req);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.body, R"({"got":"hello","q":"a=1"})");
    EXPECT_TRUE(r.header("content-type").startsWith("application/json"));
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests()[0].header("Content-Type"), "application/json");

    req.url = server.url("/missing");
    r = HttpClient::perform(req);
    EXPECT_EQ(r.error, HttpError::None);
    EXPECT_EQ(r.statusCode, 404);
    EXPECT_FALSE(r.ok());
}

TEST(Http, MultipartUpload) {
    FakeHttpServer server;
    server.route("/corekeynew/", [](const lv::test::FakeHttpRequest&) { return FakeHttpResponse::json("{}"); });
    MultipartBody mp("BOUNDARY");
    mp.addField("appkey", "k");
    mp.addFile("pic", "image.jpg", "image/jpeg", QByteArray("\xFF\xD8\x00jpeg", 7));
    HttpRequest req;
    req.url = server.url("/corekeynew/?appkey=k");
    mp.applyTo(req);
    ASSERT_TRUE(HttpClient::perform(req).ok());
    auto got = server.requests().at(0);
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.header("Content-Type"), "multipart/form-data; boundary=BOUNDARY");
    EXPECT_EQ(got.body, QByteArray("--BOUNDARY\r\nContent-Disposition: form-data; name=\"appkey\"\r\n\r\nk\r\n"
                                   "--BOUNDARY\r\nContent-Disposition: form-data; name=\"pic\"; filename=\"image.jpg\"\r\n"
                                   "Content-Type: image/jpeg\r\n\r\n") +
                            QByteArray("\xFF\xD8\x00jpeg", 7) + "\r\n--BOUNDARY--\r\n");
    EXPECT_TRUE(MultipartBody().boundary().startsWith("----LumviBoundary"));
}

TEST(Http, TimeLimitCancelAndRefusedConnection) {
    FakeHttpServer server;
    server.route("/hang", [](const auto&) { FakeHttpResponse r; r.hang = true; return r; });
    HttpRequest req;
    req.url = server.url("/hang");
    req.timeoutSeconds = 0.2;
    EXPECT_EQ(HttpClient::perform(req).error, HttpError::TimedOut);

    req.timeoutSeconds = 30;
    HttpCancelToken token;
    std::optional<HttpResponse> got;
    HttpCancelToken t = HttpClient::send(req, [&](const HttpResponse& r) { got = r; });
    t.cancel();
    ASSERT_TRUE(runMainQueueUntil([&] { return got.has_value(); }, 10));
    EXPECT_EQ(got->error, HttpError::Cancelled);

    quint16 closedPort;
    {
        FakeHttpServer gone;
        closedPort = gone.port();
    }
    req.url = QUrl(QString("http://127.0.0.1:%1/").arg(closedPort));
    EXPECT_EQ(HttpClient::perform(req).error, HttpError::Network);
}

TEST(Http, DownloadsToFileWithProgressOnTheCallbackQueue) {
    FakeHttpServer server;
    QByteArray payload(200000, 'z');
    server.route("/pkg.zip", [payload](const auto&) { return FakeHttpResponse::bytes(payload); });
    server.route("/fail", [](const auto&) { return FakeHttpResponse::text("no", 500); });
    QTemporaryDir tmp;
    HttpRequest req;
    req.url = server.url("/pkg.zip");
    req.saveToFile = tmp.path() + "/dl/pkg.zip";
    std::optional<HttpResponse> got;
    qint64 lastDone = 0;
    bool progressOnMain = true;
    HttpCallbacks cb;
    cb.downloadProgress = [&](qint64 d, qint64) { lastDone = d; progressOnMain = progressOnMain && isMainThread(); };
    HttpClient::send(req, [&](const HttpResponse& r) { got = r; }, DispatchQueue::main(), cb);
    ASSERT_TRUE(runMainQueueUntil([&] { return got.has_value(); }, 10));
    EXPECT_TRUE(got->ok());
    EXPECT_TRUE(got->body.isEmpty());
    QFile f(req.saveToFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), payload);
    EXPECT_EQ(lastDone, payload.size());
    EXPECT_TRUE(progressOnMain);

    req.url = server.url("/fail");
    req.saveToFile = tmp.path() + "/dl/fail.bin";
    EXPECT_EQ(HttpClient::perform(req).statusCode, 500);
    EXPECT_FALSE(QFile::exists(req.saveToFile));  // no half-written file for a failed download
}

TEST(Reachability, FakeNotifiesChangesWhileRunning) {
    auto fake = std::make_shared<FakeReachability>(NetworkStatus::ReachableViaWiFi);
    Reachability::setShared(fake);
    std::vector<int> seen;
    ObserverId id = NotificationCenter::defaultCenter().addObserver(
        Reachability::kChangedNotification, nullptr,
        [&](const Notification& n) { seen.push_back(n.userInfo.value("status").toInt()); });
    fake->setStatus(NetworkStatus::NotReachable);  // notifier not running: silent
    Reachability::shared()->startNotifier();
    fake->setStatus(NetworkStatus::ReachableViaWWAN);
    fake->setStatus(NetworkStatus::ReachableViaWWAN);
    drainMainQueue();
    fake->stopNotifier();
    fake->setStatus(NetworkStatus::ReachableViaWiFi);
    drainMainQueue();
    EXPECT_EQ(seen, (std::vector<int>{2}));
    EXPECT_TRUE(Reachability::shared()->isReachable());
    NotificationCenter::defaultCenter().removeObserver(id);
    Reachability::setShared(nullptr);
    // The system monitor answers something sensible on any machine.
    int s = int(Reachability::shared()->currentStatus());
    EXPECT_TRUE(s >= 0 && s <= 2);
}

TEST(Image, OrientationFromExifAndUprightJpeg) {
    // A 4 x 2 image, left column red, written as JPEG and tagged "right" (EXIF 6).
    QImage px(40, 20, QImage::Format_RGB32);
    px.fill(Qt::blue);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 10; ++x) px.setPixel(x, y, qRgb(255, 0, 0));
    QByteArray jpeg;
    {
        QBuffer b(&jpeg);
        b.open(QIODevice::WriteOnly);
        QImageWriter w(&b, "jpeg");
        ASSERT_TRUE(w.write(px));
    }
    // Insert an EXIF block with orientation 6 after the start-of-image marker.
    QByteArray tiff = QByteArray("MM\0*\0\0\0\x08", 8) + QByteArray("\0\x01", 2) +
                      QByteArray("\x01\x12\0\x03\0\0\0\x01\0\x06\0\0", 12) + QByteArray(4, '\0');
    QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray app1("\xFF\xE1", 2);
    app1.append(char((payload.size() + 2) >> 8)).append(char((payload.size() + 2) & 0xFF)).append(payload);
    jpeg.insert(2, app1);
    Image img = Image::fromData(jpeg);
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.orientation(), ImageOrientationRight);
    EXPECT_EQ(img.pixels().size(), QSize(40, 20));
    EXPECT_EQ(img.size(), QSizeF(20, 40));
    QImage up = img.uprightPixels();
    ASSERT_EQ(up.size(), QSize(20, 40));
    EXPECT_GT(qRed(up.pixel(10, 2)), 200);   // the red column is now the top rows
    EXPECT_GT(qBlue(up.pixel(10, 37)), 200);
    Image again = Image::fromData(img.jpegData(0.8));
    EXPECT_EQ(again.orientation(), ImageOrientationUp);
    EXPECT_EQ(again.pixels().size(), QSize(20, 40));
    for (int e = 1; e <= 8; ++e) EXPECT_EQ(Image::exifFromOrientation(Image::orientationFromExif(e)), e);
    EXPECT_TRUE(Image::fromData("junk").isNull());
}
