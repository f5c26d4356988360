// The WebEngine web view on a real browser engine: a local page loads, its
// title arrives, and a navigation the page starts passes the filter, which
// keeps a command URL from loading (a web address and one of the program's
// own command scheme, which the engine must hand to the filter rather than
// drop by itself). Needs a display: the test runs itself
// again under the display it finds (DISPLAY, else xvfb-run) and is skipped
// when there is none. Tests may run as root, where the engine needs its
// sandbox off; the test says so to the child, the program never does.
#include "platform/webengine_web_view.h"
#include "support/fake_http_server.h"
#include "support/qt_test_util.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

bool isChild()
{
    return qEnvironmentVariable("LUMVI_WEBENGINE_CHILD") == "1";
}

// The command scheme, registered as the program does: before the application
// object exists (this runs before the test's main).
const bool commandSchemeRegistered = [] {
    if (isChild()) lv::WebEngineWebView::registerCommandScheme("lumvi");
    return true;
}();

void runInChild(const char* test)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LUMVI_WEBENGINE_CHILD", "1");
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    QStringList args{QStringLiteral("--gtest_filter=WebEngineSmoke.") + test};
    QString program = QCoreApplication::applicationFilePath();
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
        if (xvfb.isEmpty()) GTEST_SKIP() << "no display and no xvfb-run";
        args.prepend(program);
        args.prepend("-a");
        program = xvfb;
    }
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(program, args);
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray out = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

TEST(WebEngineSmoke, LoadsALocalPageAndFiltersNavigations)
{
    if (!isChild()) {
        runInChild("LoadsALocalPageAndFiltersNavigations");
        return;
    }
    lv::test::ScratchDir dir;
    QFile second(dir.file("second.html"));
    ASSERT_TRUE(second.open(QIODevice::WriteOnly));
    second.write("<html><head><title>second</title></head><body>two</body></html>");
    second.close();
    QFile first(dir.file("first.html"));
    ASSERT_TRUE(first.open(QIODevice::WriteOnly));
    // The page tries a command URL first, then a plain page.
    first.write("<html><head><title>first</title></head><body>one<script>"
                "setTimeout(function(){ location.href='https://cmd.lumvi.example/upload'; }, 50);"
                "setTimeout(function(){ location.href='lumvi://app/customized?promotionid=9'; }, 150);"
                "setTimeout(function(){ location.href='second.html'; }, 300);"
                "</script></body></html>");
    first.close();

    lv::WebEngineWebView view;
    QList<QUrl> asked;
    view.setNavigationFilter([&](const QUrl& u) {
        asked << u;
        return u.host() != "cmd.lumvi.example" && u.scheme() != "lumvi";
    });
    view.widget()->resize(320, 480);
    view.widget()->show();
    QSignalSpy finished(&view, &lv::WebView::loadFinished);
    view.load(QUrl::fromLocalFile(dir.file("first.html")));
    ASSERT_TRUE(
        lv::test::waitUntil([&] { return view.url().fileName() == "second.html" && finished.count() >= 2; }, 30));
    EXPECT_TRUE(finished.first().first().toBool());
    EXPECT_TRUE(asked.contains(QUrl("https://cmd.lumvi.example/upload")));
    EXPECT_TRUE(asked.contains(QUrl("lumvi://app/customized?promotionid=9")));
    EXPECT_EQ(asked.first().fileName(), "first.html");  // the first load passed the filter too
    EXPECT_TRUE(view.canGoBack());
}

// A command is the program's to take only from the page itself: a frame of
// another site inside the page, and a server's redirect, never reach the
// filter with one (nor with any other scheme); the page's own command does.
TEST(WebEngineSmoke, CommandsFromFramesAndRedirectsNeverReachTheFilter)
{
    if (!isChild()) {
        runInChild("CommandsFromFramesAndRedirectsNeverReachTheFilter");
        return;
    }
    lv::test::FakeHttpServer server;
    const QString other = QStringLiteral("http://localhost:%1").arg(server.port());  // another origin
    auto html = [](const QByteArray& body) {
        lv::test::FakeHttpResponse r = lv::test::FakeHttpResponse::text(body);
        r.headers = {{"Content-Type", "text/html"}};
        return r;
    };
    server.route("/top.html", [&](const lv::test::FakeHttpRequest&) {
        return html("<html><head><title>top</title></head><body><iframe src='" + other.toUtf8() +
                    "/frame.html'></iframe><script>"
                    "setTimeout(function(){ location.href='/redirect'; }, 600);"
                    "</script></body></html>");
    });
    server.route("/frame.html", [&](const lv::test::FakeHttpRequest&) {
        return html("<html><body>frame<script>location.href='lumvi://app/go?from=frame';</script></body></html>");
    });
    server.route("/redirect", [](const lv::test::FakeHttpRequest&) {
        lv::test::FakeHttpResponse r;
        r.status = 302;
        r.headers = {{"Location", "lumvi://app/go?from=redirect"}};
        return r;
    });
    server.route("/own.html", [&](const lv::test::FakeHttpRequest&) {
        return html("<html><head><title>own</title></head><body><script>"
                    "setTimeout(function(){ location.href='lumvi://app/go?from=page'; }, 50);"
                    "</script></body></html>");
    });

    lv::WebEngineWebView view;
    QList<QUrl> asked;
    view.setNavigationFilter([&](const QUrl& u) {
        asked << u;
        return u.scheme() != "lumvi";
    });
    view.widget()->resize(320, 480);
    view.widget()->show();
    view.load(server.url("/top.html"));
    // The redirect was asked for once the top page's timer ran.
    ASSERT_TRUE(lv::test::waitUntil(
        [&] {
            for (const auto& r : server.requests())
                if (r.path == "/redirect") return true;
            return false;
        },
        30));
    // Then the page's own command, which does reach the filter.
    view.load(server.url("/own.html"));
    ASSERT_TRUE(lv::test::waitUntil([&] { return asked.contains(QUrl("lumvi://app/go?from=page")); }, 30));
    EXPECT_FALSE(asked.contains(QUrl("lumvi://app/go?from=frame")));
    EXPECT_FALSE(asked.contains(QUrl("lumvi://app/go?from=redirect")));
    bool frameLoaded = false;
    for (const auto& r : server.requests()) frameLoaded = frameLoaded || r.path == "/frame.html";
    EXPECT_TRUE(frameLoaded);
}

TEST(WebEngineFlags, SandboxOffOnlyAsRootSoftwareDrawingWithoutGpu)
{
    struct Case {
        QByteArray present;
        bool root, gpu;
        QByteArray flags;
    } cases[] = {
        {"", false, true, ""},
        {"", true, true, "--no-sandbox"},
        {"", false, false, "--disable-gpu --disable-gpu-compositing"},
        {"--no-sandbox", true, false, "--no-sandbox --disable-gpu --disable-gpu-compositing"},
        {"--lang=en", true, true, "--lang=en --no-sandbox"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lv::WebEngineWebView::engineFlags(c.present, c.root, c.gpu), c.flags) << c.present.constData();
}

}  // namespace
