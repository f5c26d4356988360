/*
 * Runs the update check against replies chosen by the test and watches what it tells the user,
 * what it stores and when it takes the progress display away. The check hands its request to a
 * callback, which answers at once from a local variable in the first two tests and asks a real
 * loopback server in the third. Time comes from a manual clock, so the delayed notification fires
 * only when a test moves the clock on.
 */
#include "settings_fixture.h"

#include "services/VersionCheck.h"

#include "platform/notification_center.h"
#include "platform/user_defaults.h"

#include <QCoreApplication>

using lv::settings::VersionCheck;
using namespace settingstest;

namespace {

// One check object goes through all the rows, and the stored keys carry over from each row to the
// next, so the rows cannot be reordered or run alone.
TEST_F(SettingsTest, VersionCheckStateTable)
{
    lv::UserDefaults defaults(dir.file("defaults.data"));
    lv::NotificationCenter center;
    lv::ManualClock clock(1000);
    QVariantMap reply;
    VersionCheck::Services s;
    s.settings = settings.get();
    s.defaults = &defaults;
    s.reachability = &reachability;
    s.analytics = analytics.get();
    s.notifications = &center;
    s.clock = &clock;
    s.installedVersion = "1.0";
    // Holds the variable by reference and answers before it returns, so each row sets its reply
    // first and can read the results right after checkUpdate.
    s.check = [&reply](std::function<void(const QVariantMap&)> done) { done(reply); };
    VersionCheck check(s);
    int hides = 0;
    center.addObserver("hideProgressHUD", nullptr, [&](const lv::Notification&) { ++hides; });
    QStringList shown;
    QObject::connect(&check, &VersionCheck::showUpdateAlert,
                     [&](const QString&, const QString& url) { shown << "alert " + url; });
    QObject::connect(&check, &VersionCheck::showLatestVersion, [&] { shown << "latest"; });

    // The log has Windows line ends, and the address is an ordinary web address, which is why it
    // may be offered in the alert.
    const QVariantMap update{
        {"update", "YES"}, {"version", "2.0"}, {"update_log", "a\r\nb"}, {"path", "https://store.example/app"}};
    // After each row, key3 is the version last seen in the background, key4 tells whether its
    // alert was given, and key7 and key17 are the two marks a user's check sets. Version 2.0 is
    // first only noted, then held back on cellular, then announced once on Wi-Fi with key4 going
    // from 0 to 1, and after that it stays silent. A user's check ignores both the network and
    // key4.
    struct Row {
        const char* what;
        QVariantMap reply;
        bool background;
        lv::NetworkStatus net;
        QStringList shown;
        QString key3;
        int key4, key7, key17;
    } rows[] = {
        {"first background sighting records", update, true, lv::NetworkStatus::ReachableViaWiFi, {}, "2.0", 0, 0, 0},
        {"second on cellular: nothing", update, true, lv::NetworkStatus::ReachableViaWWAN, {}, "2.0", 0, 0, 0},
        {"second on Wi-Fi: the alert",
         update,
         true,
         lv::NetworkStatus::ReachableViaWiFi,
         {"alert https://store.example/app"},
         "2.0",
         1,
         0,
         0},
        {"third on Wi-Fi: silent", update, true, lv::NetworkStatus::ReachableViaWiFi, {}, "2.0", 1, 0, 0},
        {"user check with an update",
         update,
         false,
         lv::NetworkStatus::ReachableViaWWAN,
         {"alert https://store.example/app"},
         "2.0",
         1,
         1,
         1},
        {"user check without one",
         {{"update", "NO"}},
         false,
         lv::NetworkStatus::ReachableViaWiFi,
         {"latest"},
         "2.0",
         1,
         1,
         1},
    };
    for (const Row& r : rows) {
        reply = r.reply;
        reachability.setStatus(r.net);
        shown.clear();
        check.checkUpdate(r.background);
        EXPECT_EQ(shown, r.shown) << r.what;
        EXPECT_EQ(settings->stringForKey(kAppLanchedLatestVersion), r.key3) << r.what;
        EXPECT_EQ(settings->intForKey(kAppLanchedLatestVersionCheckedTime), r.key4) << r.what;
        EXPECT_EQ(settings->intForKey(kSettingsLatestVersionChecked), r.key7) << r.what;
        EXPECT_EQ(settings->intForKey(kCheckUpdateLatestVersionChecked), r.key17) << r.what;
    }
    // The last row found no update, so what the earlier rows announced is withdrawn: the newest
    // version is the installed 1.0 again and the stored address is gone.
    EXPECT_FALSE(analytics->hasNewVersion());
    EXPECT_EQ(analytics->newestVersion(), "1.0");
    EXPECT_TRUE(defaults.stringForKey("app_new_version_url").isEmpty());
    // "hideProgressHUD" half a second after each reply, on a timer
    EXPECT_EQ(hides, 0);
    clock.advance(0.5);
    // One for each of the six replies, including the background ones that showed nothing.
    EXPECT_EQ(hides, 6);

    // a page address that is no web address is neither kept nor offered
    reply = {{"update", "YES"}, {"version", "3.0"}, {"path", "file:///etc/passwd"}};
    shown.clear();
    check.checkUpdate(false);
    // The update itself is still announced, but with an empty address, so the entry is the word
    // "alert" and a space.
    EXPECT_EQ(shown, QStringList{"alert "});
    EXPECT_TRUE(defaults.stringForKey("app_new_version_url").isEmpty());
    EXPECT_TRUE(analytics->hasNewVersion());
}

TEST_F(SettingsTest, VersionCheckEveryReplyBodyAnswersTheUser)
{
    // The reply bodies the update check reads: a user's check answers each,
    // the empty object included (it used to read as no answer at all, which
    // left the progress HUD up).
    lv::UserDefaults defaults(dir.file("defaults.data"));
    lv::NotificationCenter center;
    lv::ManualClock clock(1000);
    // The raw bytes a server would send; the callback below reads the current value each time it
    // is asked.
    QByteArray body;
    VersionCheck::Services s;
    s.settings = settings.get();
    s.defaults = &defaults;
    s.notifications = &center;
    s.clock = &clock;
    s.installedVersion = "1.0";
    // Sends the body through the real reader, so the test covers reading and deciding together.
    // Reachability and analytics are left unset, and a user's check has to manage without them.
    s.check = [&body](std::function<void(const QVariantMap&)> done) { done(VersionCheck::readReply(body)); };
    VersionCheck check(s);
    int hides = 0;
    center.addObserver("hideProgressHUD", nullptr, [&](const lv::Notification&) { ++hides; });
    QStringList shown;
    QObject::connect(&check, &VersionCheck::showUpdateAlert,
                     [&](const QString&, const QString& url) { shown << "alert " + url; });
    QObject::connect(&check, &VersionCheck::showLatestVersion, [&] { shown << "latest"; });
    // Anything that is not an object with an update in it, be it empty, HTML, an array or an
    // unrelated object, ends as "latest"; only the last row leads to an alert.
    const struct {
        QByteArray body;
        QString shown;
    } rows[] = {
        {"{}", "latest"},
        {"", "latest"},
        {"<html>busy</html>", "latest"},
        {"[1]", "latest"},
        {R"({"update":"NO"})", "latest"},
        {R"({"other":1})", "latest"},
        {R"({"update":"YES","version":"2.0","path":"https://store.example/app"})", "alert https://store.example/app"},
    };
    for (const auto& r : rows) {
        body = r.body;
        shown.clear();
        check.checkUpdate(false);
        // Comparing with a one-entry list rejects silence as well as a second answer.
        EXPECT_EQ(shown, QStringList{r.shown}) << r.body.constData();
    }
    clock.advance(0.5);
    // The clock did not move during the loop, so all the notifications fall due together, one per
    // row.
    EXPECT_EQ(hides, int(std::size(rows)));
    // An empty object is read as a plain "no update", so the code after the reader sees an answer
    // and not an empty map.
    EXPECT_EQ(VersionCheck::readReply("{}"), (QVariantMap{{"update", "NO"}}));
}

TEST_F(SettingsTest, ACheckThatReachesNoServerSaysSoAndNeverThatThisIsTheLatest)
{
    // The program's update check with nowhere to ask, a server answering 500
    // and one answering: only a real answer may say "latest".
    server.http().route("/update500",
                        [](const lv::test::FakeHttpRequest&) { return lv::test::FakeHttpResponse::text("busy", 500); });
    server.http().route("/update", [](const lv::test::FakeHttpRequest&) {
        return lv::test::FakeHttpResponse::json(R"({"update":"NO"})");
    });
    lv::NotificationCenter center;
    lv::ManualClock clock(1000);
    // Lives outside the loop and is handed to every request, so it outlasts the check objects,
    // which are made anew for each row.
    QObject context;
    // A failed request is not the same as an unreadable body: a user is told that no answer came,
    // and a background check says nothing. No row may give "latest" unless the server really
    // answered.
    const struct {
        const char* what;
        QString url;
        bool background;
        QString answer;  // "" none
    } rows[] = {
        {"no address, user check", "", false, "unanswered"},
        {"no address, background", "", true, ""},
        {"server error, user check", server.http().url("/update500").toString(), false, "unanswered"},
        {"server error, background", server.http().url("/update500").toString(), true, ""},
        {"server down, user check", "http://127.0.0.1:1/update", false, "unanswered"},
        {"answered, user check", server.http().url("/update").toString(), false, "latest"},
    };
    for (const auto& r : rows) {
        VersionCheck::Services s;
        s.settings = settings.get();
        s.notifications = &center;
        s.clock = &clock;
        s.installedVersion = "1.0";
        s.check = VersionCheck::httpCheck(r.url, &context);
        VersionCheck check(s);
        QStringList answers;
        QObject::connect(&check, &VersionCheck::showLatestVersion, [&] { answers << "latest"; });
        // All three outcomes go into one list, so a wrong or additional signal shows up in the
        // same comparison.
        QObject::connect(&check, &VersionCheck::checkUnanswered, [&] { answers << "unanswered"; });
        QObject::connect(&check, &VersionCheck::showUpdateAlert, [&] { answers << "alert"; });
        int hides = 0;
        const auto observer = center.addObserver("hideProgressHUD", nullptr, [&](const lv::Notification&) { ++hides; });
        check.checkUpdate(r.background);
        if (r.answer.isEmpty()) {
            // the background check's request ends quietly (a loopback refusal or 500 is quick)
            lv::test::waitUntil([&] { return server.http().requestCount() > 0 || r.url.isEmpty(); }, 5);
            QCoreApplication::processEvents();
            EXPECT_TRUE(answers.isEmpty()) << r.what;
        } else {
            EXPECT_TRUE(lv::test::waitUntil([&] { return !answers.isEmpty(); })) << r.what;
            EXPECT_EQ(answers, QStringList{r.answer}) << r.what;
            // The notification is due half a second after the answer, so the clock is moved only
            // once the answer is in.
            clock.advance(0.5);
            EXPECT_EQ(hides, 1) << r.what;  // the progress display goes in every case
        }
        // The centre outlives this round, but the observer writes to a counter that ends with it,
        // so it has to be removed here.
        center.removeObserver(observer);
        // The wait for a background check looks for a request count above zero; requests left from
        // the row before would end that wait at once.
        server.http().clearRequests();
    }
}

}  // namespace
