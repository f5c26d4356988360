#include "server/server_config.h"
#include "server/zn_mockup.h"
#include "test_home.h"

#include <QFile>

#include <future>
#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace lv::server;

namespace {
class MockupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ServerConfig cfg;
        cfg.apiHost = "api.example.test";
        cfg.webHost = "https://web.example.test/";
        cfg.signingSecret = "S";
        ServerConfig::setCurrent(cfg);
        ZNMockup::resetForTesting();
    }
    void TearDown() override {
        ZNMockup::resetForTesting();
        ServerConfig::reset();
    }
    void writeMockup(const QByteArray& text) {
        QFile f(home.documents() + "/mockup.json");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    ScratchHome home;
};
} // namespace

TEST_F(MockupTest, TableHasFortyOneEntriesOnTwoHosts) {
    int web = 0;
    for (int i = 0; i < kEndpointCount; ++i) {
        EXPECT_FALSE(ZNMockup::keyAt(i).isEmpty()) << i;
        if (ZNMockup::isWebPage(i)) {
            ++web;
            EXPECT_TRUE(ZNMockup::GetNameSpace(i).startsWith("https://web.example.test/")) << i;
        } else {
            EXPECT_TRUE(ZNMockup::GetNameSpace(i).startsWith("http://api.example.test/qzpd/")) << i;
        }
    }
    EXPECT_EQ(web, 4);
    EXPECT_EQ(ZNMockup::GetNameSpace(15), "http://api.example.test/qzpd/Service/CourseList");
    EXPECT_EQ(ZNMockup::GetNameSpace(23), "http://api.example.test/qzpd/UploadUserIcon.jsp");
    EXPECT_EQ(ZNMockup::keyAt(23), "UploadUserIcon.jsp");
    EXPECT_EQ(ZNMockup::GetNameSpace(7), "https://web.example.test/web/yytj_ios.htm");
    EXPECT_EQ(ZNMockup::GetNameSpace(40), "http://api.example.test/qzpd/Service/DoReport");
    EXPECT_EQ(ZNMockup::GetNameSpace(41), "");
    EXPECT_EQ(ZNMockup::GetNameSpace(-1), "");
}

TEST_F(MockupTest, OverrideReplacesByKeyAndIsReadOnce) {
    writeMockup(R"({"namespace":{"CourseList":"http://127.0.0.1:9/x","Nope":"y","CourseInfo":5}})");
    EXPECT_EQ(ZNMockup::GetNameSpace(15), "http://127.0.0.1:9/x");
    EXPECT_EQ(ZNMockup::GetNameSpace(16), "http://api.example.test/qzpd/Service/CourseInfo");  // not a text
    writeMockup(R"({"namespace":{"CourseInfo":"http://other/"}})");
    EXPECT_EQ(ZNMockup::GetNameSpace(16), "http://api.example.test/qzpd/Service/CourseInfo");  // read once
}

TEST_F(MockupTest, FileCreatedAfterFirstCallIsNotSeen) {
    EXPECT_EQ(ZNMockup::GetNameSpace(15), "http://api.example.test/qzpd/Service/CourseList");
    writeMockup(R"({"namespace":{"CourseList":"http://x/"}})");
    EXPECT_EQ(ZNMockup::GetNameSpace(15), "http://api.example.test/qzpd/Service/CourseList");
}

TEST_F(MockupTest, MalformedFilesGiveBuiltInTable) {
    for (const char* text : {"not json", "[1,2]", R"({"namespace":[1]})", R"({"namespace":"x"})", ""}) {
        ZNMockup::resetForTesting();
        writeMockup(text);
        EXPECT_EQ(ZNMockup::GetNameSpace(15), "http://api.example.test/qzpd/Service/CourseList") << text;
    }
}

// Only a small regular file is read: a named pipe in its place must not block
// the lookups (which wait on one lock), nor may an oversized file be read.
TEST_F(MockupTest, NamedPipeOrOversizedFileIsIgnoredWithoutBlocking) {
    const QString path = home.documents() + "/mockup.json";
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    auto lookup = std::async(std::launch::async, [] { return ZNMockup::GetNameSpace(15); });
    const bool finished = lookup.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!finished) {
        // Unblock the stuck reader so that the program can end.
        QFile writer(path);
        writer.open(QIODevice::WriteOnly);
    }
    ASSERT_TRUE(finished);
    EXPECT_EQ(lookup.get(), "http://api.example.test/qzpd/Service/CourseList");

    QFile::remove(path);
    ZNMockup::resetForTesting();
    QByteArray big = R"({"namespace":{"CourseList":"http://127.0.0.1:9/x"}})";
    big += QByteArray(2 << 20, ' ');
    writeMockup(big);
    EXPECT_EQ(ZNMockup::GetNameSpace(15), "http://api.example.test/qzpd/Service/CourseList");
}
