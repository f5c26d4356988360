// The face-outline web service client against a fake service on 127.0.0.1:
// the signed multipart request byte for byte, a usable reply, short and
// "<response" replies, HTTP errors, no network, a hanging service ended by
// the injected clock at 8 s, and cancel.
#include "bridge/FaceOutlineClient.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <atomic>
#include <thread>

#include "common/StringHelper.h"
#include "platform/reachability.h"
#include "platform/user_defaults.h"
#include "support/fake_http_server.h"
#include "support/fake_reachability.h"

using lv::test::FakeHttpResponse;

namespace {

// Collects the client's events for the tests. The sink may be called on a thread other than the
// one that reads the list, so both sides take the mutex.
struct Events {
    std::mutex m;
    QStringList seen;
    // The lambda holds the recorder by shared pointer, so it stays alive as long as any copy of
    // the sink does. An event with a "label" entry is stored as name:label, for example
    // "monitor_facetracking_wifi:1"; others are stored by name alone.
    static FaceOutlineClient::EventSink sink(const std::shared_ptr<Events>& e)
    {
        return [e](const QString& name, const QVariantMap& a) {
            std::lock_guard<std::mutex> g(e->m);
            e->seen << (a.contains("label") ? name + ":" + a.value("label").toString() : name);
        };
    }
    QStringList list()
    {
        std::lock_guard<std::mutex> g(m);
        return seen;
    }
};

// Everything one client needs, fresh for each test. Members are built in the order they are
// declared: dir has to come before defaults, which takes its path, and eventsPtr before the
// reference bound to it. Destruction runs backwards, so defaults goes before its folder is
// removed.
struct Fixture {
    lv::test::FakeHttpServer server;
    QTemporaryDir dir;
    lv::UserDefaults defaults{dir.path() + "/defaults.plist"};
    std::shared_ptr<lv::test::FakeReachability> reach = std::make_shared<lv::test::FakeReachability>();
    // The starting time reappears in the signed query as timestamp=1700000000.
    std::shared_ptr<lv::ManualClock> clock = std::make_shared<lv::ManualClock>(1.7e9);
    std::shared_ptr<Events> eventsPtr = std::make_shared<Events>();
    Events& events = *eventsPtr;
    // The options carry a plain pointer to this fixture's defaults, so the fixture is declared
    // before the client in each test and outlives it.
    FaceOutlineClient::Options options()
    {
        FaceOutlineClient::Options o;
        o.baseUrl = server.baseUrl() + "/";
        o.appKey = "QWVS7Z1W6N5A2V7M6B8S9A8R0C4P2Q0B";
        o.secret = "00112233445566778899AABBCCDDEEFF";
        o.reachability = reach;
        o.clock = clock;
        o.events = Events::sink(eventsPtr);
        o.defaults = &defaults;
        // Longer than the 3 s reply delay of the hanging-service test, so the request's own limit
        // is not what ends the wait there.
        o.requestTimeoutSeconds = 5;
        return o;
    }
};

// A request record of 760 bytes, the size the engine hands to its outline block. The one non-zero
// byte tells its start from the rest.
QByteArray Record()
{
    QByteArray r(760, '\0');
    r[0] = 7;
    return r;
}

// A reply of the one length these tests see accepted, 760 bytes; 100 and 1000 bytes are turned
// down below.
QByteArray Seeds(char fill = 1)
{
    return QByteArray(760, fill);
}

}  // namespace

TEST(FaceOutlineClient, SignedMultipartRequest)
{
    Fixture f;
    f.server.route("/corekeynew/", [](const lv::test::FakeHttpRequest&) { return FakeHttpResponse::bytes(Seeds()); });
    FaceOutlineClient c(f.options());
    // The block takes the record and a stop flag; a null flag is allowed here.
    const QByteArray got = c.block(false)(Record(), nullptr);
    EXPECT_EQ(got, Seeds());
    // Fatal on failure, because the next line indexes the first request.
    ASSERT_EQ(f.server.requestCount(), 1);
    const auto req = f.server.requests()[0];
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.path, "/corekeynew/");
    // appkey, mi, nonce, timestamp in that order, then the signature over them
    const QString q = QString::fromLatin1(req.query);
    // Everything before this marker is signed. The marker is 8 characters long, hence sig + 8 for
    // the start of the signature.
    const int sig = q.indexOf("&appsig=");
    ASSERT_GT(sig, 0);
    const QString signedPart = q.left(sig);
    EXPECT_TRUE(signedPart.startsWith("appkey=QWVS7Z1W6N5A2V7M6B8S9A8R0C4P2Q0B&mi="));
    EXPECT_TRUE(signedPart.contains("&timestamp=1700000000")) << signedPart.toStdString();
    // The signature is the MD5 text of the secret, an ampersand and the query exactly as sent, so
    // a change in the order or encoding of the parameters changes it too.
    EXPECT_EQ(q.mid(sig + 8), StringHelper::md5Encode("00112233445566778899AABBCCDDEEFF&" + signedPart));
    const QStringList keys = [&] {
        QStringList k;
        for (const auto& p : QUrlQuery(q).queryItems()) k << p.first;
        return k;
    }();
    EXPECT_EQ(keys, QStringList({"appkey", "mi", "nonce", "timestamp", "appsig"}));
    // The record is mostly NUL bytes. It is joined as a QByteArray, which carries its length, so
    // they all stay in the expected body.
    const QByteArray body =
        "--0194784892923\r\nContent-Disposition: form-data; name=\"pic\"; filename=\"image.jpg\"\r\n"
        "Content-Type: image/jpeg\r\nContent-Transfer-Encoding: binary\r\n\r\n" +
        Record() + "\r\n\r\n--0194784892923--\r\n";
    EXPECT_EQ(req.body, body);
    EXPECT_EQ(req.header("Content-Type"), "multipart/form-data; boundary=0194784892923");
    EXPECT_EQ(req.header("Content-Length"), QByteArray::number(body.size()));
    EXPECT_EQ(f.events.list(), QStringList({"monitor_facetracking_wifi:1"}));
}

TEST(FaceOutlineClient, RepliesThatAreNoSeeds)
{
    // Each reply fails for one reason only. The error text is 20 characters plus 740 spaces,
    // exactly 760 bytes, so its length cannot give it away; the HTTP error carries perfectly good
    // seeds, so only its status can.
    struct Case {
        const char* name;
        FakeHttpResponse reply;
    } cases[] = {
        {"short", FakeHttpResponse::bytes(QByteArray(100, 1))},
        {"service error text", FakeHttpResponse::bytes("<response code=\"7\"/>" + QByteArray(740, ' '))},
        {"http error", FakeHttpResponse::bytes(Seeds(), "application/octet-stream")},
        {"long", FakeHttpResponse::bytes(QByteArray(1000, 1))},
    };
    // Index 2 is the "http error" row; keep the two in step when rows are added or moved.
    cases[2].reply.status = 500;
    for (auto& c : cases) {
        Fixture f;
        // On a mobile network the result is reported under the 3g name, with label 0 for a reply
        // that gave no seeds.
        f.reach->setStatus(lv::NetworkStatus::ReachableViaWWAN);
        const FakeHttpResponse reply = c.reply;
        f.server.route("/corekeynew/", [reply](const lv::test::FakeHttpRequest&) { return reply; });
        FaceOutlineClient client(f.options());
        EXPECT_TRUE(client.block(true)(Record(), nullptr).isEmpty()) << c.name;
        const QStringList ev = f.events.list();
        // The size and the two lookups together mean exactly these two events, in either order.
        // The extra selfcapture_checktime goes with block(true); the tests that pass false do not
        // see it.
        EXPECT_EQ(ev.size(), 2) << c.name;
        EXPECT_TRUE(ev.contains("selfcapture_checktime")) << c.name;
        EXPECT_TRUE(ev.contains("monitor_facetracking_3g:0")) << c.name;
    }
    // bytes that are not text are seeds
    Fixture f;
    // 0xff and 0xfe never occur in valid UTF-8, so a reply that cannot be read as text has to come
    // back unchanged.
    QByteArray binary = Seeds();
    binary[0] = char(0xff);
    binary[1] = char(0xfe);
    f.server.route("/corekeynew/",
                   [binary](const lv::test::FakeHttpRequest&) { return FakeHttpResponse::bytes(binary); });
    EXPECT_EQ(FaceOutlineClient(f.options()).block(false)(Record(), nullptr), binary);
}

TEST(FaceOutlineClient, NoNetworkSendsNothing)
{
    Fixture f;
    f.reach->setStatus(lv::NetworkStatus::NotReachable);
    FaceOutlineClient c(f.options());
    EXPECT_TRUE(c.block(false)(Record(), nullptr).isEmpty());
    EXPECT_EQ(f.server.requestCount(), 0);
    EXPECT_EQ(f.events.list(), QStringList({"monitor_facetracking_nonetwork"}));
}

TEST(FaceOutlineClient, HangingServiceEndsAtTheTimeout)
{
    Fixture f;
    f.server.route("/corekeynew/", [](const lv::test::FakeHttpRequest&) {
        FakeHttpResponse r = FakeHttpResponse::bytes(Seeds());
        r.delaySeconds = 3.0;  // answers, but long after the wait is over
        return r;
    });
    FaceOutlineClient c(f.options());
    auto block = c.block(false);
    // Written by the main thread and read by the ticker, hence atomic.
    std::atomic<bool> done{false};
    // The block holds up the main thread, so a second thread moves the clock. The short real sleep
    // lets the wait begin first: a deadline taken after the first advance would lie out of reach
    // of the second.
    std::thread ticker([&] {
        // 7.9 s of the client's clock: still waiting; then past 8 s
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        f.clock->advance(7.9);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(done.load());
        // 7.9 + 0.2 makes 8.1 s, just past the limit.
        f.clock->advance(0.2);
    });
    // Real time, unlike the fixture's clock. The ticker needs about 0.1 s and the service 3 s, so
    // the 2.5 s bound below tells which of them ended the wait.
    const auto t0 = std::chrono::steady_clock::now();
    const QByteArray got = block(Record(), nullptr);
    done = true;
    ticker.join();
    EXPECT_TRUE(got.isEmpty());
    // ended by the client's clock, not by the answer (even on a loaded checking build)
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2500));
}

TEST(FaceOutlineClient, CancelEndsTheWait)
{
    // The service never answers and nobody advances the clock, so the 8 s limit cannot end this
    // wait.
    Fixture f;
    f.server.route("/corekeynew/", [](const lv::test::FakeHttpRequest&) {
        FakeHttpResponse r;
        r.hang = true;
        return r;
    });
    auto opts = f.options();
    opts.requestTimeoutSeconds = 1;
    FaceOutlineClient c(opts);
    auto block = c.block(false);
    std::thread canceller([&] {
        // Gives the main thread time to enter the wait, so that cancel() meets a running request.
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        c.cancel();
    });
    EXPECT_TRUE(block(Record(), nullptr).isEmpty());
    canceller.join();
}

TEST(FaceOutlineClient, NonceAndDeviceId)
{
    // The nonce is random, so the draws sample the range, both ends of which are allowed.
    for (int i = 0; i < 50; ++i) {
        const int n = FaceOutlineClient::randomNumber().toInt();
        EXPECT_GE(n, 123400);
        EXPECT_LE(n, 9999998);
    }
    Fixture f;
    const QString id = FaceOutlineClient(f.options()).persistentDeviceId();
    EXPECT_EQ(id.size(), 32);
    EXPECT_EQ(f.defaults.stringForKey("GetMI_FPM"), id);
    // A second store opened on the same file finds the id only if the first client's id reached
    // the disk.
    lv::UserDefaults again(f.dir.path() + "/defaults.plist");
    auto o = f.options();
    o.defaults = &again;
    EXPECT_EQ(FaceOutlineClient(o).persistentDeviceId(), id);
}

// The service's app key and secret are the deployment's (lumvi.conf
// [outline]): none is built in. Without them no request goes out and the fit
// gets no seeds at once; with them the request is signed as usual.
TEST(FaceOutlineClient, WithoutKeyAndSecretNothingIsSent)
{
    Fixture f;
    f.server.route("/corekeynew/", [](const lv::test::FakeHttpRequest&) { return FakeHttpResponse::bytes(Seeds()); });
    const QString confPath = f.dir.path() + "/lumvi.conf";
    // The variable belongs to the whole process, so its old value is put back at the end for the
    // tests that follow.
    const QByteArray confWas = qgetenv("LUMVI_CONF");
    qputenv("LUMVI_CONF", confPath.toLocal8Bit());
    {
        // The inner scope closes the file, which flushes it before a client reads it.
        QFile conf(confPath);
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("[outline]\nbaseUrl=" + f.server.baseUrl().toLatin1() + "/\n");
    }
    FaceOutlineClient::Options o = f.options();
    o.appKey.clear();
    o.secret.clear();
    FaceOutlineClient bare(o);
    EXPECT_FALSE(bare.isConfigured());
    EXPECT_TRUE(bare.block(false, 60)(Record(), nullptr).isEmpty());
    EXPECT_EQ(f.server.requestCount(), 0);

    {
        QFile conf(confPath);
        // Appending leaves [outline] as the last section, so both keys land in it.
        ASSERT_TRUE(conf.open(QIODevice::Append));
        conf.write("appKey=K1\nsecret=S1\n");
    }
    // Built from the same options with empty key and secret, so K1 and S1 can only come from the
    // configuration file.
    FaceOutlineClient configured(o);
    EXPECT_TRUE(configured.isConfigured());
    EXPECT_EQ(configured.block(false)(Record(), nullptr), Seeds());
    ASSERT_EQ(f.server.requestCount(), 1);
    const QString q = QString::fromLatin1(f.server.requests()[0].query);
    EXPECT_TRUE(q.startsWith("appkey=K1&mi=")) << q.toStdString();
    const int sig = q.indexOf("&appsig=");
    EXPECT_EQ(q.mid(sig + 8), StringHelper::md5Encode("S1&" + q.left(sig)));
    // A null value means the variable was not set at all, which differs from being set to nothing.
    if (confWas.isNull())
        qunsetenv("LUMVI_CONF");
    else
        qputenv("LUMVI_CONF", confWas);
}
