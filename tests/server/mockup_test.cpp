/*
 * Checks how an endpoint number becomes a URL. Hosts from the configuration are normalised and
 * joined with built-in paths, and a JSON override file may replace single addresses by key. A
 * table reads that file at its first lookup and keeps the result, so the tests depend on whether
 * the file is written before or after that call. Files that are malformed, oversized or not
 * regular leave the built-in addresses in force. The last test follows the table into the
 * requests, which use the one they are handed or fall back to the built-in addresses.
 */
#include "server/lvs_connect_request.h"
#include "server/server_config.h"
#include "server/zn_json_request.h"
#include "server/zn_mockup.h"
#include "support/qt_test_util.h"

#include <QFile>

#include <future>
#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace lv::server;

namespace {
class MockupTest : public ::testing::Test {
protected:
    // One host comes without a scheme and the other with a trailing slash, so the URLs expected
    // below also show that both are normalised before paths are added.
    static ServerConfig config()
    {
        ServerConfig cfg;
        cfg.apiHost = "api.example.test";
        cfg.webHost = "https://web.example.test/";
        cfg.signingSecret = "S";
        return cfg;
    }
    QString file() const { return dir.file("mockup.json"); }
    void writeMockup(const QByteArray& text)
    {
        // WriteOnly truncates, so a second call replaces the whole file. Leaving the function
        // closes it, which flushes the text before a table reads it.
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // A table reading the override file of this test.
    std::unique_ptr<ZNMockup> table() const { return std::make_unique<ZNMockup>(config(), file()); }
    lv::test::ScratchDir dir;
};
}  // namespace

// A host named without a scheme is spoken to over https; only a server on
// this machine in plain http.
TEST(ServerConfig, HostsWithoutASchemeGetHttps)
{
    const struct {
        const char* given;
        const char* used;
    } cases[] = {
        {"api.example.test", "https://api.example.test"},
        {" api.example.test/ ", "https://api.example.test"},
        {"http://api.example.test", "http://api.example.test"},  // said outright
        {"127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"localhost:9000", "http://localhost:9000"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ServerConfig::normaliseHost(c.given), c.used) << c.given;
}

TEST_F(MockupTest, TableHasFortyOneEntriesOnTwoHosts)
{
    auto t = table();
    int web = 0;
    for (int i = 0; i < kEndpointCount; ++i) {
        EXPECT_FALSE(ZNMockup::keyAt(i).isEmpty()) << i;
        if (ZNMockup::isWebPage(i)) {
            ++web;
            EXPECT_TRUE(t->url(i).startsWith("https://web.example.test/")) << i;
        } else {
            EXPECT_TRUE(t->url(i).startsWith("https://api.example.test/qzpd/")) << i;
        }
    }
    EXPECT_EQ(web, 4);
    EXPECT_EQ(t->url(15), "https://api.example.test/qzpd/Service/CourseList");
    EXPECT_EQ(t->url(23), "https://api.example.test/qzpd/UploadUserIcon.jsp");
    EXPECT_EQ(ZNMockup::keyAt(23), "UploadUserIcon.jsp");
    EXPECT_EQ(t->url(7), "https://web.example.test/web/yytj_ios.htm");
    EXPECT_EQ(t->url(40), "https://api.example.test/qzpd/Service/DoReport");
    // Valid numbers run from 0 to 40; one past either end gives an empty string.
    EXPECT_EQ(t->url(41), "");
    EXPECT_EQ(t->url(-1), "");
}

TEST_F(MockupTest, OverrideReplacesByKeyAndIsReadOnce)
{
    // Made before the file exists, yet the override applies: the file is read at the first url()
    // call, not in the constructor.
    auto t = table();
    // Three cases in one file: CourseList is replaced, Nope matches no endpoint and does no harm,
    // and the number given for CourseInfo is passed over.
    writeMockup(R"({"namespace":{"CourseList":"http://127.0.0.1:9/x","Nope":"y","CourseInfo":5}})");
    EXPECT_EQ(t->url(15), "http://127.0.0.1:9/x");
    EXPECT_EQ(t->url(16), "https://api.example.test/qzpd/Service/CourseInfo");  // not a text
    writeMockup(R"({"namespace":{"CourseInfo":"http://other/"}})");
    EXPECT_EQ(t->url(16), "https://api.example.test/qzpd/Service/CourseInfo");  // read once
}

TEST_F(MockupTest, FileCreatedAfterFirstCallIsNotSeen)
{
    auto t = table();
    // This lookup finds no file, and the table keeps that outcome too.
    EXPECT_EQ(t->url(15), "https://api.example.test/qzpd/Service/CourseList");
    writeMockup(R"({"namespace":{"CourseList":"http://x/"}})");
    EXPECT_EQ(t->url(15), "https://api.example.test/qzpd/Service/CourseList");
}

TEST_F(MockupTest, MalformedFilesGiveBuiltInTable)
{
    for (const char* text : {"not json", "[1,2]", R"({"namespace":[1]})", R"({"namespace":"x"})", ""}) {
        writeMockup(text);
        // Each text needs a new table, as one that has done a lookup would not read the file
        // again.
        auto t = table();
        EXPECT_EQ(t->url(15), "https://api.example.test/qzpd/Service/CourseList") << text;
    }
}

// Only a small regular file is read: a named pipe in its place must not block
// the lookups (which wait on one lock), nor may an oversized file be read.
TEST_F(MockupTest, NamedPipeOrOversizedFileIsIgnoredWithoutBlocking)
{
    const QString path = file();
    // Opening a pipe for reading normally blocks until a writer opens it, so a table that simply
    // opened the path would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    auto t = table();
    // Runs on its own thread so that a blocked lookup shows up as a timeout after 5 s instead of
    // hanging the test.
    auto lookup = std::async(std::launch::async, [&t] { return t->url(15); });
    const bool finished = lookup.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // The future of std::async waits for its thread when destroyed, so the reader must be released
    // before the ASSERT below may leave the test.
    if (!finished) {
        // Unblock the stuck reader so that the program can end.
        QFile writer(path);
        writer.open(QIODevice::WriteOnly);
    }
    ASSERT_TRUE(finished);
    EXPECT_EQ(lookup.get(), "https://api.example.test/qzpd/Service/CourseList");

    // The pipe has to go first, or writeMockup would open it for writing and wait for a reader.
    QFile::remove(path);
    QByteArray big = R"({"namespace":{"CourseList":"http://127.0.0.1:9/x"}})";
    // Adds 2 << 20 = 2,097,152 spaces. Trailing blanks leave the JSON valid, so the size alone is
    // the reason for the override to be ignored.
    big += QByteArray(2 << 20, ' ');
    writeMockup(big);
    EXPECT_EQ(table()->url(15), "https://api.example.test/qzpd/Service/CourseList");
}

namespace {
// The smallest possible request: it only names its endpoint, and requestUrl() comes from the base
// class.
struct CourseListRequest : LVSBrisoltRequest {
    int32_t endpoint() const override { return kEndpointCourseList; }
};
}  // namespace

// There is no process table: a request uses the table it is handed, else the
// built-in addresses of the deployment's configuration, never an override file.
TEST_F(MockupTest, RequestsUseTheirTableElseTheBuiltInAddresses)
{
    writeMockup(R"({"namespace":{"CourseList":"http://override.test/list","Feedback":"http://override.test/fb"}})");
    auto handed = std::shared_ptr<const ZNMockup>(table());
    // An empty path means no override file. The expected addresses are taken from the current
    // configuration, not the fixture's, because requests without a table use that one.
    const ZNMockup builtIn(ServerConfig::current(), QString());

    CourseListRequest bare;
    EXPECT_EQ(bare.requestUrl(), builtIn.builtIn(kEndpointCourseList));
    CourseListRequest given;
    given.setEndpoints(handed);
    EXPECT_EQ(given.requestUrl(), "http://override.test/list");
    // Setting a null table returns the request to the built-in addresses.
    given.setEndpoints(nullptr);
    EXPECT_EQ(given.requestUrl(), builtIn.builtIn(kEndpointCourseList));

    EXPECT_EQ(ZNJsonRequest::create()->endpoints().url(kEndpointFeedback), builtIn.builtIn(kEndpointFeedback));
    EXPECT_EQ(ZNJsonRequest::create(handed)->endpoints().url(kEndpointFeedback), "http://override.test/fb");
    // The same pointer comes back, not a copy, so what the table has already read stays shared.
    EXPECT_EQ(ZNMockup::orBuiltIn(handed), handed);
}
