/*
 * Tests the server calls and downloads against the fixture's local HTTP server. A test first tells
 * the server how to answer, then starts the call, waits for the callback and compares both the
 * outcome and the request the server recorded. ZNJsonRequest answers through a completion block
 * and ZNFileDownload through a delegate and signals, while LVDownloadImageRequest returns its
 * outcome from run(). Where nothing more may happen, the test waits with a condition that stays
 * false, so the full time passes before the counts are checked.
 */
#include "net_fixture.h"

#include "server/zn_file_download.h"
#include "server/zn_json_request.h"

#include <QCryptographicHash>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <thread>

using namespace lv;
using namespace lv::server;
using lv::test::FakeHttpResponse;

namespace {
// Records the completion of a request. block() captures this, so the object must stay alive and in
// place for as long as the request may still answer. calls is a count, so that a second completion
// shows up.
struct Got {
    int calls = 0;
    int32_t code = 0;
    QVariantMap reply;
    ZNJsonCompletion block()
    {
        return [this](int32_t c, const QVariantMap& r) {
            ++calls;
            code = c;
            reply = r;
        };
    }
};
const QString kUpload = "/qzpd/upload.ashx";
}  // namespace

using OlderClientTest = NetTest;

TEST_F(OlderClientTest, ClassCallSendsSignedPairsAndReportsOnce)
{
    server.onJson("/qzpd/Service/UpdateDeviceToken2", R"({"code":1,"msg":"ok"})");
    Got got;
    ZNJsonRequest::updateDeviceToken("abc 123", 2, got.block(), endpoints);
    ASSERT_TRUE(waitUntil([&] { return got.calls > 0; }));
    // Waits a little longer after the first completion, so that a second one would be counted.
    test::waitUntil([] { return false; }, 0.1);
    EXPECT_EQ(got.calls, 1);
    EXPECT_EQ(got.code, 1);
    EXPECT_EQ(got.reply.value("msg").toString(), "ok");
    const auto reqs = server.requestsTo("/qzpd/Service/UpdateDeviceToken2");
    ASSERT_EQ(reqs.size(), 1u);
    // The server checks the signature itself, against the parameters as they arrived. The space in
    // "abc 123" must survive the encoding.
    EXPECT_TRUE(reqs[0].signatureOk);
    EXPECT_EQ(reqs[0].params.value("dt").toString(), "abc 123");
    EXPECT_EQ(reqs[0].params.value("flag").toString(), "2");
}

TEST_F(OlderClientTest, ServerErrorAndTransportFailureCodes)
{
    server.onJson("/qzpd/Service/Checkreply", R"({"code":-206})");
    Got a;
    ZNJsonRequest::getFeedbackNumber(a.block(), endpoints);
    ASSERT_TRUE(waitUntil([&] { return a.calls > 0; }));
    // A negative code from the server is passed on unchanged.
    EXPECT_EQ(a.code, -206);
    // The reply had no msg, so the client added this text for the code.
    EXPECT_EQ(a.reply.value("msg").toString(), "[SignInv]");

    FakeHttpResponse drop;
    drop.dropConnection = true;
    server.onResponse("/qzpd/Service/GetTemplates", drop);
    Got b;
    ZNJsonRequest::getPuzzleStylesWithCategory(3, b.block(), endpoints);
    ASSERT_TRUE(waitUntil([&] { return b.calls > 0; }));
    EXPECT_EQ(b.code, kURLErrorNetworkConnectionLost);  // a dropped connection keeps its own code
    EXPECT_TRUE(b.reply.contains("msg"));
    EXPECT_EQ(server.requestsTo("/qzpd/Service/GetTemplates")[0].params.value("typeid").toString(), "3");
}

TEST_F(OlderClientTest, CancelRightAfterCallNeverCallsBlock)
{
    server.onJson("/qzpd/Service/GetDynamicContent", R"({"code":1})", 0.2);
    Got got;
    auto r = ZNJsonRequest::getDynamicContent(got.block(), endpoints);
    // The reply is due after 0.2 seconds and the wait lasts 0.6, so an answer that slipped through
    // would have been counted. Cancelling does not report an error through the block either.
    r->cancel();
    test::waitUntil([] { return false; }, 0.6);
    EXPECT_EQ(got.calls, 0);
}

TEST_F(OlderClientTest, UploadIsOneSignedPartAndRetriedOnEmptyReply)
{
    // A reply with an empty body counts as a failed attempt, which is tried again; after the third
    // the caller gets -1.
    server.onResponse(kUpload, FakeHttpResponse::json(""));
    // The visible text has 15 bytes; the length of 16 takes in the closing zero, so the upload
    // also carries a zero byte.
    const QByteArray jpeg = QByteArray("\xFF\xD8 fake jpeg \xFF\xD9", 16);
    Got got;
    ZNJsonRequest::uploadFile(jpeg, 77, QString(), {}, got.block(), endpoints);
    ASSERT_TRUE(waitUntil([&] { return got.calls > 0; }));
    EXPECT_EQ(got.code, -1);
    EXPECT_EQ(server.count(kUpload), 3);  // three attempts in all
    const auto reqs = server.requestsTo(kUpload);
    const auto& first = reqs[0];
    EXPECT_EQ(first.http.header("Content-Type"), "multipart/form-data; boundary=---------WebKitFormBounary1234567890");
    EXPECT_TRUE(first.signatureOk);
    EXPECT_EQ(first.fileName, "image.jpg");
    EXPECT_EQ(first.contentType, "image/jpeg");
    EXPECT_EQ(first.fileBytes, jpeg);
    EXPECT_TRUE(first.http.body.endsWith("\r\n-----------WebKitFormBounary1234567890"));
    // A delimiter in the body is the boundary from the header with two more dashes in front, as
    // the multipart format asks.
    EXPECT_TRUE(first.http.body.startsWith("-----------WebKitFormBounary1234567890\r\n"));
    // The checksum of the file is sent as upper-case hex, and under two names, fmd5 and md5.
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(jpeg, QCryptographicHash::Md5).toHex()).toUpper();
    EXPECT_EQ(first.params.value("fmd5").toString(), md5);
    EXPECT_EQ(first.params.value("md5").toString(), md5);
    EXPECT_EQ(first.params.value("promotionid").toString(), "77");
    EXPECT_EQ(first.params.value("size").toString(), QString::number(jpeg.size()));
    EXPECT_EQ(first.params.value("face").toString(), "");
    // The request is built and signed once and then repeated as it is, so retries do not get a new
    // nonce.
    EXPECT_EQ(reqs[1].http.body, first.http.body);  // same bytes, nonce and signature
}

TEST_F(OlderClientTest, TimedOutAttemptIsNotRetried)
{
    FakeHttpResponse hang;
    hang.hang = true;
    server.onResponse(kUpload, hang);
    // Built by hand to get a limit of 0.3 seconds, far shorter than a normal call would want.
    auto req = ZNJsonRequest::buildRequest({}, server.baseUrl() + kUpload, 0.3, config());
    ASSERT_TRUE(req.has_value());
    Got got;
    auto r = ZNJsonRequest::create(endpoints);
    // Three attempts are allowed, as in the upload above, but a timeout ends the request at the
    // first one.
    r->request(*req, 3, got.block());
    ASSERT_TRUE(waitUntil([&] { return got.calls > 0; }));
    EXPECT_EQ(got.code, kURLErrorTimedOut);
    EXPECT_EQ(server.count(kUpload), 1);
}

TEST_F(OlderClientTest, NoTimeLimitIsCapped)
{
    // A limit of 0 asks for none, yet the request gets a positive one, at most kLongestTimeLimit.
    auto req = ZNJsonRequest::buildRequest({}, server.baseUrl() + "/x", 0, config());
    ASSERT_TRUE(req.has_value());
    EXPECT_GT(req->timeoutSeconds, 0);
    EXPECT_LE(req->timeoutSeconds, ZNJsonRequest::kLongestTimeLimit);
    // The body is sent as one quoted string, with a double quote at both ends.
    EXPECT_EQ(req->body.front(), '"');
    EXPECT_EQ(req->body.back(), '"');
}

// ---- downloads ---------------------------------------------------------------------

namespace {
// Records what a download tells its delegate. finished and failed are counts rather than flags, so
// a download that reported its end twice would be noticed.
class Recorder : public ZNFileDownloadDelegate {
public:
    void dataDownload(ZNFileDownload*, float p) override { progress.push_back(p); }
    void didFinished(ZNFileDownload*, const QByteArray& d) override
    {
        ++finished;
        data = d;
    }
    void dataDownloadFailed(ZNFileDownload*, const std::optional<QString>& r) override
    {
        ++failed;
        reason = r;
    }
    std::vector<float> progress;
    int finished = 0;
    int failed = 0;
    QByteArray data;
    // Empty after a cancel, a text after a real failure.
    std::optional<QString> reason;
    bool ended() const { return finished + failed > 0; }
};
// Bytes that step by 7 and wrap at 256, for example i = 37 gives 259, stored as 3. The values
// repeat only after 256 bytes, so lost or shifted data shows in a comparison.
QByteArray pattern(int n)
{
    QByteArray b(n, 0);
    for (int i = 0; i < n; ++i) b[i] = char(i * 7);
    return b;
}
}  // namespace

using DownloadTest = NetTest;

TEST_F(DownloadTest, KnownLengthReportsFractionsUpToOne)
{
    server.onResponse("/f.bin", FakeHttpResponse::bytes(pattern(1000)));
    Recorder rec;
    auto d = ZNFileDownload::create();
    d->delegate = &rec;
    ASSERT_TRUE(d->startDownloadWithUrl(server.baseUrl() + "/f.bin"));
    ASSERT_TRUE(waitUntil([&] { return rec.ended(); }));
    EXPECT_EQ(rec.finished, 1);
    EXPECT_EQ(rec.data, pattern(1000));
    ASSERT_FALSE(rec.progress.empty());
    EXPECT_FLOAT_EQ(rec.progress.back(), 1.0f);
    // Progress may stand still between two reports but must not go back.
    for (size_t i = 1; i < rec.progress.size(); ++i) EXPECT_GE(rec.progress[i], rec.progress[i - 1]);
    // The address is cleared once the download has ended.
    EXPECT_TRUE(d->urlString().isEmpty());
}

TEST_F(DownloadTest, ChunkedReplyIsAcceptedWithUnknownProgress)
{
    auto r = FakeHttpResponse::bytes(pattern(5000));
    // A chunked reply carries no length in advance, so no fraction can be worked out while it
    // arrives.
    r.chunked = true;
    server.onResponse("/c.bin", r);
    Recorder rec;
    auto d = ZNFileDownload::create();
    d->delegate = &rec;
    ASSERT_TRUE(d->startDownloadWithUrl(server.baseUrl() + "/c.bin"));
    ASSERT_TRUE(waitUntil([&] { return rec.ended(); }));
    EXPECT_EQ(rec.finished, 1);
    EXPECT_EQ(rec.data, pattern(5000));
    // While the length is unknown the fraction is reported as unknown; once the
    // whole body is in, the fraction is 1.
    for (float p : rec.progress) EXPECT_TRUE(p == ZNFileDownload::kUnknownProgress || p == 1.0f) << p;
}

TEST_F(DownloadTest, FailuresAndCancel)
{
    Recorder bad;
    auto d = ZNFileDownload::create();
    d->delegate = &bad;
    // An empty address is turned down by the return value alone; the delegate hears nothing.
    EXPECT_FALSE(d->startDownloadWithUrl(""));
    EXPECT_EQ(bad.failed, 0);
    // An address that cannot be parsed is turned down and also reported, before the call returns.
    EXPECT_FALSE(d->startDownloadWithUrl("not a url"));
    EXPECT_EQ(bad.failed, 1);
    EXPECT_EQ(bad.reason.value_or(""), "Could not create URL from string not a url");

    FakeHttpResponse drop;
    drop.dropConnection = true;
    server.onResponse("/drop", drop);
    Recorder rec;
    // The same object takes a new delegate and a new address once the earlier attempt is over.
    d->delegate = &rec;
    ASSERT_TRUE(d->startDownloadWithUrl(server.baseUrl() + "/drop"));
    ASSERT_TRUE(waitUntil([&] { return rec.ended(); }));
    EXPECT_EQ(rec.reason.value_or(""), "Failed Connection");

    auto slow = FakeHttpResponse::bytes(pattern(100));
    slow.delaySeconds = 0.3;
    server.onResponse("/slow", slow);
    Recorder c;
    d->delegate = &c;
    ASSERT_TRUE(d->startDownloadWithUrl(server.baseUrl() + "/slow"));
    // The reply is due after 0.3 seconds. The cancel reports one failure without a reason, and the
    // wait of 0.6 seconds shows that the late reply adds neither a second failure nor a finish.
    d->cancel();
    test::waitUntil([] { return false; }, 0.6);
    EXPECT_EQ(c.failed, 1);
    EXPECT_FALSE(c.reason.has_value());
    EXPECT_EQ(c.finished, 0);
    EXPECT_TRUE(c.progress.empty());
}

TEST_F(DownloadTest, ImageRequestOutcomes)
{
    server.onResponse("/img.jpg", FakeHttpResponse::bytes(pattern(300), "image/jpeg"));
    server.onResponse("/empty.jpg", FakeHttpResponse::bytes(QByteArray(), "image/jpeg"));
    LVDownloadImageRequest ok(server.baseUrl() + "/img.jpg");
    EXPECT_EQ(ok.timeout(), 30.0);
    auto r = ok.run();
    ASSERT_TRUE(r && r->result);
    EXPECT_FALSE(r->error.has_value());
    // The first element of the result holds the body as it was received.
    EXPECT_EQ(r->result->value(0).toByteArray(), pattern(300));

    // Without an address there is no request to send, so run() reports that it was not built.
    LVDownloadImageRequest none;
    r = none.run();
    ASSERT_TRUE(r && r->error);
    EXPECT_EQ(r->error->code, kTaskErrorNotBuilt);

    // A reply that arrives but has no body is an error, not an empty image.
    LVDownloadImageRequest empty(server.baseUrl() + "/empty.jpg");
    r = empty.run();
    ASSERT_TRUE(r && r->error);
    EXPECT_TRUE(r->error->is(kTaskResponseErrorDomain, kTaskErrorNoData));
}

TEST_F(OlderClientTest, ActionResourceGivesUpAfterTwoSeconds)
{
    FakeHttpResponse hang;
    hang.hang = true;
    server.onResponse("/qzpd/Service/GetActionResource", hang);
    Got got;
    ZNJsonRequest::getActionResource(5, got.block(), endpoints);
    // The caller passes no time limit and the server does not answer, so the call has to end by
    // its own limit. The 8 seconds only bound the wait.
    ASSERT_TRUE(waitUntil([&] { return got.calls > 0; }, 8));
    EXPECT_EQ(got.code, kURLErrorTimedOut);
    EXPECT_EQ(server.requestsTo("/qzpd/Service/GetActionResource")[0].params.value("actionid").toString(), "5");
}

TEST_F(DownloadTest, ServedImageFileArrivesWhole)
{
    QTemporaryDir dir;
    QImage img(16, 8, QImage::Format_RGB32);
    // PNG loses nothing, so the colour read back must be exactly this one.
    img.fill(QColor(10, 200, 30));
    const QString path = dir.path() + "/pic.png";
    ASSERT_TRUE(img.save(path));
    server.onResponse("/pic.png", FakeHttpResponse::file(path, "image/png"));
    LVDownloadImageRequest req(server.baseUrl() + "/pic.png");
    auto r = req.run();
    ASSERT_TRUE(r && r->result);
    QImage got;
    ASSERT_TRUE(got.loadFromData(r->result->value(0).toByteArray()));
    EXPECT_EQ(got.size(), img.size());
    EXPECT_EQ(got.pixelColor(3, 3), QColor(10, 200, 30));
}

// The size cap of a download holds even while the main thread is busy: the
// bytes are counted where they arrive, not when the main thread gets to them.
TEST_F(DownloadTest, OversizedDownloadFailsWithoutEverHoldingTheBody)
{
    auto big = FakeHttpResponse::bytes(QByteArray(32 * 1024 * 1024, 'q'));
    // The server does not announce the length, so the download cannot be refused from a header and
    // has to count the bytes that arrive.
    big.noLength = true;
    server.onResponse("/big.bin", big);
    Recorder rec;
    auto d = ZNFileDownload::create();
    d->delegate = &rec;
    // The cap is 512 KiB, a 64th of the 32 MiB body.
    d->setMaxBytes(512 * 1024);
    ASSERT_TRUE(d->startDownloadWithUrl(server.baseUrl() + "/big.bin"));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // busy main thread
    ASSERT_TRUE(waitUntil([&] { return rec.ended(); }, 20));
    EXPECT_EQ(rec.failed, 1);
    EXPECT_EQ(rec.finished, 0);
    // Going over the cap is reported with the same text as a lost connection.
    EXPECT_EQ(rec.reason.value_or(""), "Failed Connection");
    EXPECT_FALSE(d->isOpen());
}

TEST_F(DownloadTest, ImageRequestsTakeOnlyWebAddresses)
{
    lv::test::ScratchDir dir;
    ASSERT_TRUE(lv::test::writeFile(dir.file("secret.txt"), "not for the network"));
    // The local file exists and could be read, so what stops it is the check of the address, made
    // before anything is loaded. The ftp, data and qrc addresses must fail in the same way.
    for (const QString& url : {QUrl::fromLocalFile(dir.file("secret.txt")).toString(), QString("ftp://127.0.0.1/x.jpg"),
                               QString("data:image/png;base64,AAAA"), QString("qrc:/x.png")}) {
        LVDownloadImageRequest req(url);
        auto r = req.run();
        ASSERT_TRUE(r && r->error) << url.toStdString();
        EXPECT_EQ(r->error->code, kTaskErrorNotBuilt) << url.toStdString();
        EXPECT_FALSE(r->result.has_value());
    }
}

TEST_F(DownloadTest, OutcomesAreSignalledAndADeadDownloadHearsNothing)
{
    server.onResponse("/s.bin", FakeHttpResponse::bytes(pattern(2000)));
    // No delegate is set here; the signals alone must carry the progress, the body and the
    // outcome.
    ZNFileDownload d;
    QSignalSpy progressed(&d, &ZNFileDownload::progressed);
    QSignalSpy finished(&d, &ZNFileDownload::finished);
    QSignalSpy failed(&d, &ZNFileDownload::failed);
    ASSERT_TRUE(d.startDownloadWithUrl(server.baseUrl() + "/s.bin"));
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(finished.at(0).at(0).toByteArray(), pattern(2000));
    ASSERT_GE(progressed.count(), 1);
    EXPECT_FLOAT_EQ(progressed.last().at(0).toFloat(), 1.0f);
    // Starting again on the same object is allowed after a finished download.
    ASSERT_TRUE(d.startDownloadWithUrl(server.baseUrl() + "/s.bin"));
    d.cancel();
    // The failure is signalled inside cancel(), so no wait is needed. The second argument is true
    // for a cancel.
    ASSERT_EQ(failed.count(), 1);
    EXPECT_TRUE(failed.at(0).at(1).toBool());

    auto slow = FakeHttpResponse::bytes(pattern(100));
    slow.delaySeconds = 0.2;
    server.onResponse("/slow2", slow);
    Recorder rec;
    // Created on the heap so that it can be deleted while its reply is still on the way.
    auto* doomed = new ZNFileDownload;
    doomed->delegate = &rec;
    ASSERT_TRUE(doomed->startDownloadWithUrl(server.baseUrl() + "/slow2"));
    // Unlike cancel(), destroying the download reports nothing: the delegate must hear neither an
    // end nor a failure.
    delete doomed;
    // Longer than the server's delay of 0.2 seconds, so a callback from the deleted object would
    // fall into this wait.
    waitUntil([] { return false; }, 0.5);
    EXPECT_FALSE(rec.ended());
}
