/*
 * Sends requests to the fake community server through the real task schedule and checks what the
 * caller gets back: a decoded reply, or an error with its domain and code. ProbeRequest supplies
 * an endpoint and parameter pairs; TaskNetTest wraps it in a task, queues it and collects the
 * notices and responses by task id. A server reply has to be set before the task is queued, since
 * a free schedule starts it inside addTask. Hosts and paths come from the endpoint table set on
 * the request, so a test redirects or disables a request by giving it another table.
 */
#include "net_fixture.h"

#include "server/lvs_connect_request.h"

#include <QThread>

#include <thread>

using namespace lv;
using namespace lv::server;
using lv::test::FakeHttpResponse;

namespace {

// A community request of one endpoint with fixed pairs.
class ProbeRequest : public LVSBrisoltRequest {
public:
    // The default user is what the server later sees as "userid", so the success test expects "u1"
    // there.
    ProbeRequest(int32_t endpoint, QVariantMap pairs, QString user = "u1")
        : LVSBrisoltRequest(std::move(user)), endpoint_(endpoint), pairs_(std::move(pairs))
    {
    }
    // The answer of vertified(). Clearing it before the run makes the request end with
    // kTaskErrorNotBuilt, with nothing sent.
    bool ok = true;
    bool vertified() const override { return ok; }
    QString requestUrl() const override { return endpoints().url(endpoint_); }
    QVariantMap prepareRequestParams() override
    {
        // The base parameters come first because insert() replaces an existing key: a fixed pair
        // of the same name wins over the base value.
        QVariantMap p = LVSBrisoltRequest::prepareRequestParams();
        for (auto it = pairs_.cbegin(); it != pairs_.cend(); ++it) p.insert(it.key(), it.value());
        return p;
    }

private:
    int32_t endpoint_;
    QVariantMap pairs_;
};

const QString kCourseList = "/qzpd/Service/CourseList";

// Runs tasks through a schedule and records what it announces.
class TaskNetTest : public NetTest {
protected:
    // The base SetUp makes the endpoint table that probe() hands out. The schedule must exist
    // before the notice and the observers, which are both tied to its pointer.
    void SetUp() override
    {
        NetTest::SetUp();
        schedule = std::make_unique<LVSTaskSchedule>();
        notice = std::make_unique<LVSTaskScheduleNotice>(schedule.get(), &center);
        for (const char* n : {kTaskStartedNotification, kTaskCompletedNotification, kTaskRemovedNotification})
            observers.emplace_back(
                center, center.addObserver(QString::fromLatin1(n), schedule.get(), [this](const Notification& note) {
                    // Names pile up in order of arrival, while the response is overwritten by each
                    // notice. After the final notice the map therefore holds the response that
                    // came with it.
                    names[taskFromUserInfo(note.userInfo)->tid()].push_back(note.name);
                    responses[taskFromUserInfo(note.userInfo)->tid()] = responseFromUserInfo(note.userInfo);
                }));
    }
    void TearDown() override
    {
        // Tasks are removed first, while the observers are still registered, so nothing is left
        // running or queued for the next test.
        schedule->removeAllTask();
        // The handlers write to names and responses, which are declared after observers and so
        // destroyed before it. Dropping the observers here keeps a handler from touching a dead
        // map.
        observers.clear();
        NetTest::TearDown();
    }
    // A request of the course list with these pairs, on the test's endpoint table.
    std::shared_ptr<ProbeRequest> probe(QVariantMap pairs = {})
    {
        auto req = std::make_shared<ProbeRequest>(kEndpointCourseList, std::move(pairs));
        req->setEndpoints(endpoints);
        return req;
    }
    // Queues the request and waits for its final notice; answers the response.
    LVSTaskResponsePtr runTask(const LVSTaskRequestPtr& request)
    {
        // The task gets its own id, which is the key for both maps from here on.
        auto task = std::make_shared<LVSTask>(request);
        schedule->addTask(task);
        // Two notices make a finished task: started, then one ending. Indexing with [] creates an
        // empty list, so the check also works before the first notice has come.
        const bool ended = waitUntil([&] { return names[task->tid()].size() >= 2; });
        EXPECT_TRUE(ended);
        const auto& n = names[task->tid()];
        // value(0) yields an empty string when nothing was recorded, so a task that did not start
        // fails here instead of reading past the list.
        EXPECT_EQ(n.value(0), kTaskStartedNotification);
        EXPECT_EQ(n.size(), 2);
        // Null when the task ended without a response or no notice came, which is why callers
        // assert the pointer before using it.
        return responses[task->tid()];
    }

    // Declared before the schedule, notice and observers, so it is destroyed after all of them.
    NotificationCenter center;
    std::unique_ptr<LVSTaskSchedule> schedule;
    std::unique_ptr<LVSTaskScheduleNotice> notice;
    std::vector<ScopedObserver> observers;
    std::map<int32_t, QStringList> names;
    std::map<int32_t, LVSTaskResponsePtr> responses;
};

}  // namespace

TEST_F(TaskNetTest, SuccessWithListSignedAndVerified)
{
    // The reply holds three conversions at once: "7" is text but must be read as the number 7,
    // "a%20b" must be decoded to "a b", and "code" must be gone from the data handed on.
    server.onJson(kCourseList, R"({"code":1,"list":[],"totalnum":"7","t":"a%20b"})");
    auto req = probe(QVariantMap{{"preid", "x y"}, {"pagesize", 10}});
    req->targetUserId = "t9";
    auto r = runTask(req);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->error.has_value());
    // An empty list is still a result, with no elements. It must not be confused with a reply that
    // has no list, which gives one element.
    ASSERT_TRUE(r->result.has_value());
    EXPECT_TRUE(r->result->isEmpty());
    EXPECT_EQ(r->totalNumber, 7);
    EXPECT_FALSE(r->jsonData.contains("code"));
    EXPECT_EQ(r->jsonData.value("t").toString(), "a b");

    const auto reqs = server.requestsTo(kCourseList);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].http.method, "POST");
    EXPECT_EQ(reqs[0].http.header("Content-Type"), "application/json");
    EXPECT_EQ(reqs[0].http.header("Accept"), "application/json");
    // The server was built with the same secret as the configuration, so it can check the
    // signature itself. The body is printed on failure to show what was signed.
    EXPECT_TRUE(reqs[0].signatureOk) << reqs[0].bodyText.toStdString();
    EXPECT_EQ(reqs[0].params.value("userid").toString(), "u1");
    EXPECT_EQ(reqs[0].params.value("targetid").toString(), "t9");
    EXPECT_EQ(reqs[0].params.value("preid").toString(), "x y");
    // Sent as the number 10 and compared as text, so the check does not depend on which JSON type
    // carries it.
    EXPECT_EQ(reqs[0].params.value("pagesize").toString(), "10");
    EXPECT_EQ(reqs[0].params.value("appkey").toString(), "7A31F05B2D6E9A0");
    // The secret takes part in signing but must not travel with the request.
    EXPECT_FALSE(reqs[0].bodyText.contains(kTestSecret));
}

TEST_F(TaskNetTest, ReplyWithoutListBecomesOneElementResult)
{
    // Without "list" the reply's own fields become the single element, so "id" is found in element
    // 0. With no "totalnum" the total is 0.
    server.onJson(kCourseList, R"({"code":1,"id":"42"})");
    auto r = runTask(probe(QVariantMap{}));
    ASSERT_TRUE(r && r->result);
    ASSERT_EQ(r->result->size(), 1);
    EXPECT_EQ(r->result->at(0).toMap().value("id").toString(), "42");
    EXPECT_EQ(r->totalNumber, 0);
}

// One row of the failure table. The name also becomes the test's suffix, so it must be unique and
// made of letters, digits or underscores. The reply is a function, so that a body such as the
// oversized one is built when its row runs.
struct Outcome {
    const char* name;
    std::function<FakeHttpResponse()> reply;
    const char* domain;
    int32_t code;
    const char* msg;  // expected "msg" (or null: not checked)
    // True in the rows of kTaskResponseErrorDomain, where the error also carries the URL and the
    // parameters; false in the rows of the other two domains.
    bool hasRequestUrl;
};

class OutcomeTest : public TaskNetTest, public ::testing::WithParamInterface<Outcome> {};

TEST_P(OutcomeTest, ReachesCallerWithDomainAndCode)
{
    const Outcome& o = GetParam();
    server.onResponse(kCourseList, o.reply());
    // The pair comes back inside the error's "params", which shows that the caller can see what
    // was sent.
    auto req = probe(QVariantMap{{"k", "v"}});
    // Only the late reply is meant to run out of time; the others get room on a busy machine.
    req->setTimeout(std::string(o.name) == "late" ? 0.5 : 20.0);
    auto r = runTask(req);
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->error.has_value());
    EXPECT_EQ(r->error->domain, o.domain);
    EXPECT_EQ(r->error->code, o.code);
    if (o.msg) {
        EXPECT_EQ(r->error->message(), QString::fromUtf8(o.msg));
    }
    EXPECT_EQ(r->error->userInfo.contains("requestUrl"), o.hasRequestUrl);
    if (o.hasRequestUrl) {
        EXPECT_EQ(r->error->userInfo.value("requestUrl").toString(), server.baseUrl() + kCourseList);
        EXPECT_EQ(r->error->userInfo.value("params").toMap().value("k").toString(), "v");
    }
}

namespace {
// The 3 second delay lies well beyond the 0.5 second limit set for the row named "late", so the
// request times out before the reply comes.
FakeHttpResponse late()
{
    auto r = FakeHttpResponse::json(R"({"code":1})");
    r.delaySeconds = 3;
    return r;
}
FakeHttpResponse dropped()
{
    FakeHttpResponse r;
    r.dropConnection = true;
    return r;
}
// Chunks of 5 bytes cut the 33-byte body into seven pieces, one cut falling inside "%20" ("bad%2",
// then "0para"). The message comes out as "bad param" only if the pieces are joined before
// decoding.
FakeHttpResponse chunkedBad()
{
    auto r = FakeHttpResponse::json(R"({"code":-555,"msg":"bad%20param"})");
    r.chunked = true;
    r.chunkSize = 5;
    return r;
}
// The body is 4096 bytes over the limit, so its size decides the outcome, before its content could
// count as bad JSON.
FakeHttpResponse hugeBody()
{
    return FakeHttpResponse::json(QByteArray(LVSURLConnectTaskReqest::kMaxReplyBytes + 4096, ' '));
}
}  // namespace

// The domain tells which layer failed. A reply that was read but refused gives the Brisolt domain,
// with code 0 turned into -2 and unusable JSON into -1. For -206 the string table's text replaces
// the server's "own", while the unlisted -999 keeps it. HTTP 404 and 500 share one code, whatever
// their body says.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, OutcomeTest,
    ::testing::Values(Outcome{"code0", [] { return FakeHttpResponse::json(R"({"code":0})"); },
                              kBrisoltRequestErrorDomain, -2, nullptr, false},
                      Outcome{"signInv", [] { return FakeHttpResponse::json(R"({"code":-206,"msg":"own"})"); },
                              kBrisoltRequestErrorDomain, -206, "[SignInv]", false},
                      Outcome{"unknownNegative", [] { return FakeHttpResponse::json(R"({"code":-999,"msg":"own"})"); },
                              kBrisoltRequestErrorDomain, -999, "own", false},
                      Outcome{"chunkedServerError", chunkedBad, kBrisoltRequestErrorDomain, -555, "bad param", false},
                      Outcome{"notJson", [] { return FakeHttpResponse::text("<html>"); }, kBrisoltRequestErrorDomain,
                              -1, nullptr, false},
                      Outcome{"wrongListType", [] { return FakeHttpResponse::json(R"({"code":1,"list":"x"})"); },
                              kBrisoltRequestErrorDomain, -1, nullptr, false},
                      Outcome{"emptyBody", [] { return FakeHttpResponse::json(""); }, kTaskResponseErrorDomain, -3,
                              nullptr, true},
                      Outcome{"late", late, kTaskResponseErrorDomain, -1, nullptr, true},
                      Outcome{"closed", dropped, kURLErrorDomain, kURLErrorNetworkConnectionLost, nullptr, false},
                      Outcome{"notFound", [] { return FakeHttpResponse::text("<html>missing</html>", 404); },
                              kURLErrorDomain, kURLErrorBadServerResponse, nullptr, false},
                      Outcome{"serverError", [] { return FakeHttpResponse::text("<html>oops</html>", 500); },
                              kURLErrorDomain, kURLErrorBadServerResponse, nullptr, false},
                      Outcome{"huge", hugeBody, kTaskResponseErrorDomain, kTaskErrorReplyTooLarge, nullptr, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TaskNetTest, NoLengthReplyIsRead)
{
    auto reply = FakeHttpResponse::json(R"({"code":1,"list":[{"a":"1"},{"a":"2"}],"totalnum":2})");
    // The end of the body is not announced, so the reader has to collect it without a length. Here
    // the total is a JSON number, unlike the text form in the success test.
    reply.noLength = true;
    server.onResponse(kCourseList, reply);
    auto r = runTask(probe(QVariantMap{}));
    ASSERT_TRUE(r && r->result);
    EXPECT_EQ(r->result->size(), 2);
    EXPECT_EQ(r->totalNumber, 2);
}

TEST_F(TaskNetTest, NotBuiltWithoutUserInfoAndNothingSent)
{
    auto req = probe(QVariantMap{});
    req->ok = false;
    auto r = runTask(req);
    ASSERT_TRUE(r && r->error);
    EXPECT_TRUE(r->error->is(kTaskResponseErrorDomain, kTaskErrorNotBuilt));
    // A request that was not built has no URL or parameters to report, so the error's details stay
    // empty.
    EXPECT_TRUE(r->error->userInfo.isEmpty());
    EXPECT_EQ(server.count(kCourseList), 0);
}

TEST_F(TaskNetTest, NoSecretMeansNotBuilt)
{
    ServerConfig cfg = config();
    // Without a secret the request cannot be signed, and it must fail as not built instead of
    // going out unsigned.
    cfg.signingSecret.clear();
    auto req = probe(QVariantMap{});
    req->setEndpoints(std::make_shared<const ZNMockup>(cfg, QString()));
    auto r = runTask(req);
    ASSERT_TRUE(r && r->error);
    EXPECT_EQ(r->error->code, kTaskErrorNotBuilt);
}

TEST_F(TaskNetTest, MockupRedirectsEndpoint)
{
    ServerConfig cfg = config();
    cfg.apiHost = "http://127.0.0.1:1";  // nothing listens there
    // The entry replaces host and path together: apiHost points to a dead port, yet the request
    // has to arrive at the fake server under the new path. The file is written before the table
    // that reads it is created.
    server.writeMockup(home.documents(), {{"CourseList", "/elsewhere/list"}});
    server.onJson("/elsewhere/list", R"({"code":1})");
    auto req = probe(QVariantMap{});
    req->setEndpoints(std::make_shared<const ZNMockup>(cfg, home.documents() + "/mockup.json"));
    auto r = runTask(req);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->error.has_value());
    EXPECT_EQ(server.count("/elsewhere/list"), 1);
    EXPECT_TRUE(server.requestsTo("/elsewhere/list")[0].signatureOk);
}

TEST_F(TaskNetTest, RemovedRunningTaskEndsCancelledWithoutCompletion)
{
    auto hang = FakeHttpResponse::json("{}");
    hang.hang = true;
    server.onResponse(kCourseList, hang);
    auto req = probe(QVariantMap{});
    auto task = std::make_shared<LVSTask>(req);
    schedule->addTask(task);
    // Waits until the request has reached the server, so the removal hits a transfer in progress
    // and not one about to start.
    ASSERT_TRUE(waitUntil([&] { return server.count(kCourseList) == 1; }));
    schedule->removeTask(task->tid());
    // There is no wait before this check: the removed notice has to be posted within removeTask
    // itself.
    EXPECT_EQ(names[task->tid()], QStringList({kTaskStartedNotification, kTaskRemovedNotification}));
    // The worker ends soon after the cancel; no completion follows.
    ASSERT_TRUE(waitUntil([&] { return req->state() == LVSURLConnectTaskReqest::kCancelled; }));
    // The condition is never true, so this just gives a stray completion 0.2 seconds to show up
    // before the count is checked again.
    test::waitUntil([] { return false; }, 0.2);
    EXPECT_EQ(names[task->tid()].size(), 2);
}

TEST(ConnectRequest, CancelBeforeRunEndsWithMinusFive)
{
    ServerConfig cfg;
    cfg.apiHost = "http://127.0.0.1:1";
    cfg.signingSecret = kTestSecret;
    ProbeRequest req(kEndpointCourseList, {});
    req.setEndpoints(std::make_shared<const ZNMockup>(cfg, QString()));
    // The cancel comes before run(), on the same thread and without a schedule. It must be
    // remembered, so that run() ends at once instead of trying the dead port.
    req.cancel();
    auto r = req.run();
    ASSERT_TRUE(r && r->error);
    EXPECT_TRUE(r->error->is(kTaskResponseErrorDomain, kTaskErrorCancelled));
    // Unlike the request that was not built, a cancelled one still reports its parameters.
    EXPECT_TRUE(r->error->userInfo.contains("params"));
}

TEST_F(TaskNetTest, TwelveRealTasksAllEndOnce)
{
    // The 0.2 second delay keeps the first ten tasks busy while the running count is checked
    // below.
    server.onJson(kCourseList, R"({"code":1,"list":[]})", 0.2);
    std::vector<LVSTaskPtr> tasks;
    for (int i = 0; i < 12; ++i) {
        tasks.push_back(std::make_shared<LVSTask>(probe(QVariantMap{})));
        schedule->addTask(tasks.back());
    }
    // Ten is the limit of tasks running at once, so two of the twelve are still waiting.
    EXPECT_EQ(schedule->runningTasks().size(), 10u);
    ASSERT_TRUE(waitUntil([&] {
        for (auto& t : tasks)
            if (names[t->tid()].size() < 2) return false;
        return true;
    }));
    for (auto& t : tasks)
        EXPECT_EQ(names[t->tid()], QStringList({kTaskStartedNotification, kTaskCompletedNotification}));
    // Twelve requests for twelve tasks: none was skipped or sent twice.
    EXPECT_EQ(server.count(kCourseList), 12);
}
