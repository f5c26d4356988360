/*
 * Drives the HTTP client against a fake local server, the reachability notifier with a scripted
 * status, and image decoding with a JPEG built in memory. The HTTP tests register a route, fill in
 * a request and run it either blocking through perform or through send, which hands the reply to a
 * context object. They then check the reply, and in places what the server recorded. After send
 * the test thread waits in waitUntil so that its event loop can deliver the callback, while
 * perform needs no such wait.
 */
#include "platform/http_client.h"
#include "platform/image.h"
#include "platform/notification_center.h"
#include "platform/reachability.h"
#include "support/fake_http_server.h"
#include "support/fake_reachability.h"
#include "support/qt_test_util.h"

#include <QSignalSpy>

#include <atomic>
#include <thread>

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lv;
using lv::test::FakeHttpResponse;
using lv::test::FakeHttpServer;

TEST(Http, PostsBodyAndReadsReply)
{
    FakeHttpServer server;
    // The handler puts the body and the query into its answer, so a single comparison of the reply
    // shows that both arrived. The route matches the path without the query.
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
    // The lower-case name shows that header lookup ignores case.
    EXPECT_TRUE(r.header("content-type").startsWith("application/json"));
    // Asserted rather than expected, since the next line reads element 0 and the list must not be
    // empty.
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests()[0].header("Content-Type"), "application/json");
}

// Error statuses are errors, never data; a redirect loop ends with its own code.
TEST(Http, ErrorStatusesAndRedirectLoopsAreErrorsWithoutBody)
{
    FakeHttpServer server;
    server.route("/boom", [](const auto&) { return FakeHttpResponse::text("<html>server error</html>", 500); });
    server.route("/loop", [&server](const auto&) {
        FakeHttpResponse r = FakeHttpResponse::text("", 302);
        // The target is the route itself, so each redirect followed brings another one and just
        // the client's own limit ends the chain. The last 302 stays as the status code.
        r.headers.append({"Location", server.url("/loop").toEncoded()});
        return r;
    });
    for (const char* to : {"file:///etc/passwd", "ftp://127.0.0.1/x"}) {
        // Capturing the bare pointer is enough because it refers to a string literal, which
        // outlives the loop and the server.
        server.route(QByteArray(to).startsWith("file") ? "/to-file" : "/to-ftp", [to](const auto&) {
            FakeHttpResponse r = FakeHttpResponse::text("", 302);
            r.headers.append({"Location", QByteArray(to)});
            return r;
        });
    }
    struct Case {
        const char* path;
        HttpError error;
        int status;
    } cases[] = {
        {"/missing", HttpError::Status, 404},
        {"/boom", HttpError::Status, 500},
        {"/loop", HttpError::TooManyRedirects, 302},
        // A redirect to a less safe scheme is refused with the same code.
        {"/to-file", HttpError::TooManyRedirects, 302},
        {"/to-ftp", HttpError::TooManyRedirects, 302},
    };
    test::ScratchDir dir;
    for (const Case& c : cases) {
        HttpRequest req;
        req.url = server.url(c.path);
        HttpResponse r = HttpClient::perform(req);
        EXPECT_EQ(r.error, c.error) << c.path;
        EXPECT_EQ(r.statusCode, c.status) << c.path;
        EXPECT_TRUE(r.body.isEmpty()) << c.path;
        EXPECT_FALSE(r.ok());
        // Nor is an error page ever written as the file asked for.
        req.saveToFile = dir.file("dl.bin");
        // The same exchange once more, now with a target file, must give the same error and leave
        // nothing at that path.
        EXPECT_EQ(HttpClient::perform(req).error, c.error) << c.path;
        EXPECT_FALSE(QFile::exists(req.saveToFile)) << c.path;
    }
}

TEST(Http, MultipartUpload)
{
    FakeHttpServer server;
    server.route("/corekeynew/", [](const lv::test::FakeHttpRequest&) { return FakeHttpResponse::json("{}"); });
    // A fixed boundary makes the body predictable, so it can be compared byte for byte below.
    MultipartBody mp("BOUNDARY");
    mp.addField("appkey", "k");
    // The length of 7 is passed because the data contains a zero byte, at which a plain C string
    // would end.
    mp.addFile("pic", "image.jpg", "image/jpeg", QByteArray("\xFF\xD8\x00jpeg", 7));
    HttpRequest req;
    req.url = server.url("/corekeynew/?appkey=k");
    // Sets the method, the content type with its boundary and the body; the test itself fills in
    // just the URL.
    mp.applyTo(req);
    ASSERT_TRUE(HttpClient::perform(req).ok());
    auto got = server.requests().at(0);
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.header("Content-Type"), "multipart/form-data; boundary=BOUNDARY");
    EXPECT_EQ(got.body,
              QByteArray("--BOUNDARY\r\nContent-Disposition: form-data; name=\"appkey\"\r\n\r\nk\r\n"
                         "--BOUNDARY\r\nContent-Disposition: form-data; name=\"pic\"; filename=\"image.jpg\"\r\n"
                         "Content-Type: image/jpeg\r\n\r\n") +
                  QByteArray("\xFF\xD8\x00jpeg", 7) + "\r\n--BOUNDARY--\r\n");
    // Without a given boundary one is generated, and just its fixed prefix can be checked.
    EXPECT_TRUE(MultipartBody().boundary().startsWith("----LumviBoundary"));
}

TEST(Http, TimeLimitCancelAndRefusedConnection)
{
    FakeHttpServer server;
    server.route("/hang", [](const auto&) {
        FakeHttpResponse r;
        r.hang = true;
        return r;
    });
    HttpRequest req;
    req.url = server.url("/hang");
    req.timeoutSeconds = 0.2;
    EXPECT_EQ(HttpClient::perform(req).error, HttpError::TimedOut);

    // The same hanging route with a long limit, so that the abort and not the timer is what ends
    // the exchange.
    req.timeoutSeconds = 30;
    QObject context;
    std::optional<HttpResponse> got;
    HttpCall call = HttpClient::send(req, &context, [&](const HttpResponse& r) { got = r; });
    // The count is 2 because the timed-out request was recorded too. Waiting for it makes sure the
    // abort hits an exchange that is under way.
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount() == 2; }));
    call.abort();
    // An aborted call still reports to its callback, once, with the error set; it doesn't just
    // fall silent.
    ASSERT_TRUE(test::waitUntil([&] { return got.has_value(); }, 10));
    EXPECT_EQ(got->error, HttpError::Cancelled);
    EXPECT_TRUE(call.isFinished());

    // A blocking exchange is ended from another thread by its token, at once.
    HttpCancelToken token;
    // The lambda holds a copy of the token, so cancelling has to reach the exchange through state
    // that the copies share. The 100 ms let perform get going first, well inside its limit of 30
    // s.
    std::thread canceller([token] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        token.cancel();
    });
    EXPECT_EQ(HttpClient::perform(req, {}, token).error, HttpError::Cancelled);
    canceller.join();

    quint16 closedPort;
    {
        // The server lives just long enough to be given a port. When the scope ends nothing
        // listens there any more, and a connection is refused.
        FakeHttpServer gone;
        closedPort = gone.port();
    }
    req.url = QUrl(QString("http://127.0.0.1:%1/").arg(closedPort));
    EXPECT_EQ(HttpClient::perform(req).error, HttpError::ConnectionRefused);
    FakeHttpResponse drop;
    // Here the connection is accepted and then dropped without a reply, which has to be told apart
    // from a refused one.
    drop.dropConnection = true;
    server.route("/drop", [drop](const auto&) { return drop; });
    req.url = server.url("/drop");
    EXPECT_EQ(HttpClient::perform(req).error, HttpError::Network);
}

// A token cancelled from another thread just as its exchange ends: the abort
// is never posted to the ended exchange (the same thread's next exchange would
// then deliver it to a dead object).
TEST(Http, ATokenCancelledAsItsExchangeEndsLeavesTheThreadSound)
{
    FakeHttpServer server;
    server.route("/quick", [](const auto&) { return FakeHttpResponse::text("ok"); });
    HttpRequest req;
    req.url = server.url("/quick");
    req.timeoutSeconds = 10;
    for (int i = 0; i < 200; ++i) {
        HttpCancelToken token;
        std::atomic<bool> started{false};
        // Starts as an error, so the check below passes only if the second exchange really
        // succeeded.
        HttpError second = HttpError::Network;
        std::thread worker([&] {
            started = true;
            // The result is ignored because both outcomes are fine: the reply may win or the
            // cancel may.
            HttpClient::perform(req, {}, token);
            second = HttpClient::perform(req).error;  // its loop delivers whatever was posted
        });
        while (!started) std::this_thread::yield();
        // Sweeps the moment of cancelling from 0 to 2800 microseconds in steps of 200, then starts
        // over, so that some rounds land close to the end of the exchange.
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (i % 15)));
        token.cancel();
        // The join comes before second is read and before this round's locals go away.
        worker.join();
        EXPECT_EQ(second, HttpError::None) << i;
    }
}

TEST(Http, AReplyWhoseContextDiedIsNeverDeliveredAndTheExchangeEnds)
{
    FakeHttpServer server;
    server.route("/slow", [](const auto&) {
        FakeHttpResponse r = FakeHttpResponse::text("late");
        r.delaySeconds = 0.3;
        return r;
    });
    HttpRequest req;
    req.url = server.url("/slow");
    auto* context = new QObject;
    bool delivered = false;
    HttpCall call = HttpClient::send(req, context, [&](const HttpResponse&) { delivered = true; });
    // The context is deleted only once the request has reached the server, so the reply is still
    // on its way when its receiver dies.
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount() == 1; }));
    delete context;
    EXPECT_TRUE(test::waitUntil([&] { return call.isFinished(); }, 5));
    // The condition is never true, so this simply pumps events for half a second. That is longer
    // than the reply's delay of 0.3 s, so a late delivery would show.
    test::waitUntil([] { return false; }, 0.5);
    EXPECT_FALSE(delivered);
}

TEST(Http, SizeCapHoldsWhereTheBytesArriveEvenWhenTheThreadIsBusy)
{
    FakeHttpServer server;
    const QByteArray big(48 * 1024 * 1024, 'x');
    server.route("/big", [&big](const auto&) {
        FakeHttpResponse r = FakeHttpResponse::bytes(big);
        r.noLength = true;  // no announced length: only the arriving bytes tell
        return r;
    });
    HttpRequest req;
    req.url = server.url("/big");
    // The cap is 1 MiB and the body 48 MiB, so a client that checked the size only at the end
    // would go far past it.
    req.maxBodyBytes = 1024 * 1024;
    QObject context;
    std::optional<HttpResponse> got;
    HttpClient::send(req, &context, [&](const HttpResponse& r) { got = r; });
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount() == 1; }));
    // Sleeping stops this thread's event loop while data flows. A cap checked by a handler in this
    // loop would let the bytes pile up meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the thread is busy elsewhere
    ASSERT_TRUE(test::waitUntil([&] { return got.has_value(); }, 20));
    EXPECT_EQ(got->error, HttpError::TooLarge);
    EXPECT_TRUE(got->body.isEmpty());
    // Never much more than the cap was taken from the connection.
    EXPECT_LE(got->bytesReceived, req.maxBodyBytes + 1024 * 1024);

    // An announced length over the cap ends the exchange before the body.
    server.route("/announced", [&big](const auto&) { return FakeHttpResponse::bytes(big); });
    // This route does announce its length, 50331648 bytes against a cap of 1048576, so the client
    // can give up on the header alone.
    req.url = server.url("/announced");
    HttpResponse r = HttpClient::perform(req);
    EXPECT_EQ(r.error, HttpError::TooLarge);
    EXPECT_LE(r.bytesReceived, req.maxBodyBytes);
}

TEST(Http, DownloadsToFileWithProgressOnTheCallbackQueue)
{
    FakeHttpServer server;
    QByteArray payload(200000, 'z');
    server.route("/pkg.zip", [payload](const auto&) { return FakeHttpResponse::bytes(payload); });
    server.route("/fail", [](const auto&) { return FakeHttpResponse::text("no", 500); });
    QTemporaryDir tmp;
    HttpRequest req;
    req.url = server.url("/pkg.zip");
    // The dl folder doesn't exist yet, so the client has to create it.
    req.saveToFile = tmp.path() + "/dl/pkg.zip";
    std::optional<HttpResponse> got;
    qint64 lastDone = 0;
    bool progressOnMain = true;
    HttpCallbacks cb;
    cb.downloadProgress = [&](qint64 d, qint64) {
        lastDone = d;
        // Combined with its old value, so a single progress call off the main thread leaves it
        // false for good.
        progressOnMain = progressOnMain && isMainThread();
    };
    QObject context;
    HttpClient::send(
        req, &context, [&](const HttpResponse& r) { got = r; }, cb);
    ASSERT_TRUE(test::waitUntil([&] { return got.has_value(); }, 10));
    EXPECT_TRUE(got->ok());
    // A download to a file leaves the body in memory empty; the content is read back from disk
    // instead.
    EXPECT_TRUE(got->body.isEmpty());
    QFile f(req.saveToFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), payload);
    // The last progress call has to report the full 200000 bytes.
    EXPECT_EQ(lastDone, payload.size());
    EXPECT_TRUE(progressOnMain);

    req.url = server.url("/fail");
    req.saveToFile = tmp.path() + "/dl/fail.bin";
    HttpResponse failed = HttpClient::perform(req);
    EXPECT_EQ(failed.statusCode, 500);
    EXPECT_EQ(failed.error, HttpError::Status);
    EXPECT_FALSE(QFile::exists(req.saveToFile));  // no half-written file for a failed download
}

TEST(Reachability, SignalsChangesWhileRunningAndTheNoticePostsThemByName)
{
    test::FakeReachability fake(NetworkStatus::ReachableViaWiFi);
    NotificationCenter center;
    // Listens to the monitor's signal and posts each change to the center, with the monitor as
    // sender, which the observer below filters by.
    ReachabilityNotice notice(&fake, &center);
    std::vector<int> seen;
    center.addObserver(Reachability::kChangedNotification, &fake,
                       [&](const Notification& n) { seen.push_back(n.userInfo.value("status").toInt()); });
    QSignalSpy spy(&fake, &Reachability::statusChanged);
    fake.setStatus(NetworkStatus::NotReachable);  // notifier not running: silent
    fake.startNotifier();
    fake.setStatus(NetworkStatus::ReachableViaWWAN);
    // The same status again is no change. Of the four setStatus calls just the previous one is
    // signalled, as the first and last happen while the notifier is off.
    fake.setStatus(NetworkStatus::ReachableViaWWAN);
    fake.stopNotifier();
    fake.setStatus(NetworkStatus::ReachableViaWiFi);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<NetworkStatus>(), NetworkStatus::ReachableViaWWAN);
    EXPECT_EQ(seen, (std::vector<int>{2}));
    // The status itself follows even after the notifier has stopped; just the signal is held back.
    EXPECT_EQ(fake.property("status").toInt(), 1);
    // The system monitor answers something sensible on any machine, and polls.
    SystemReachability system;
    int s = int(system.currentStatus());
    EXPECT_TRUE(s >= 0 && s <= 2);
    system.startNotifier();
    EXPECT_TRUE(system.notifierRunning());
    EXPECT_DOUBLE_EQ(system.pollInterval(), 2.0);
}

TEST(Image, OrientationFromExifAndUprightJpeg)
{
    // A 4 x 2 image, left column red, written as JPEG and tagged "right" (EXIF 6).
    QImage px(40, 20, QImage::Format_RGB32);
    // The red part is 10 of the 40 pixel columns, wide enough for the checks below to sample well
    // away from the colour edge, where JPEG compression blurs.
    px.fill(Qt::blue);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 10; ++x) px.setPixel(x, y, qRgb(255, 0, 0));
    QByteArray jpeg;
    {
        // The scope closes the buffer before the bytes are edited further down.
        QBuffer b(&jpeg);
        b.open(QIODevice::WriteOnly);
        QImageWriter w(&b, "jpeg");
        ASSERT_TRUE(w.write(px));
    }
    // Insert an EXIF block with orientation 6 after the start-of-image marker.
    QByteArray tiff = QByteArray("MM\0*\0\0\0\x08", 8) + QByteArray("\0\x01", 2) +
                      QByteArray("\x01\x12\0\x03\0\0\0\x01\0\x06\0\0", 12) + QByteArray(4, '\0');
    // The literals contain zero bytes, so their lengths are passed explicitly. The block above has
    // 8 + 2 + 12 + 4 = 26 bytes, and the 6 added here make 32.
    QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray app1("\xFF\xE1", 2);
    // The segment length is stored high byte first and counts its own two bytes: 32 + 2 = 34,
    // written as 0 and 34.
    app1.append(char((payload.size() + 2) >> 8)).append(char((payload.size() + 2) & 0xFF)).append(payload);
    jpeg.insert(2, app1);
    Image img = Image::fromData(jpeg);
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.orientation(), ImageOrientationRight);
    // The stored pixels stay as they were decoded; just the reported size takes the orientation
    // into account and swaps width and height.
    EXPECT_EQ(img.pixels().size(), QSize(40, 20));
    EXPECT_EQ(img.size(), QSizeF(20, 40));
    QImage up = img.uprightPixels();
    ASSERT_EQ(up.size(), QSize(20, 40));
    // Row 2 lies in the red band, now rows 0 to 9, and row 37 far down in the blue. The limit of
    // 200 instead of 255 leaves room for compression loss.
    EXPECT_GT(qRed(up.pixel(10, 2)), 200);  // the red column is now the top rows
    EXPECT_GT(qBlue(up.pixel(10, 37)), 200);
    // Writing a JPEG turns the pixels themselves and needs no rotation tag, so reading it back
    // gives 20 x 40 pixels and the plain upright orientation.
    Image again = Image::fromData(img.jpegData(0.8));
    EXPECT_EQ(again.orientation(), ImageOrientationUp);
    EXPECT_EQ(again.pixels().size(), QSize(20, 40));
    // Going there and back gives the same number for all eight EXIF values, so no two share an
    // orientation.
    for (int e = 1; e <= 8; ++e) EXPECT_EQ(Image::exifFromOrientation(Image::orientationFromExif(e)), e);
    EXPECT_TRUE(Image::fromData("junk").isNull());
}
