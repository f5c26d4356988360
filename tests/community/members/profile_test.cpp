// The profile editor's model against the fake community server (nickname
// weight, save order, answers, the stored member) and the field picker's
// wheels (day counts by year and month, years before 1980, the place list).
#include "member_fixture.h"

#include "profile/LVPickerModel.h"
#include "profile/UserInfoViewModel.h"

#include <QImage>
#include <QTemporaryFile>

using namespace lv::members;
using namespace lv::server;
using lv::test::CommunityRequest;
using lv::test::FakeCommunityServer;
using lv::test::FakeHttpResponse;

namespace {

// One character outside the basic plane, held by QString as two UTF-16 units.
const QString kWideEmoji = QString::fromUcs4(U"\U0001F600");

class ProfileTest : public membertest::MemberTest {
protected:
    // Builds the model over a record that already has a place but no birthday. The connected
    // lambdas write into the fixture, so a test keeps the returned model as a local that dies
    // first. With isFirst true, viewDidLoad sends no profile request; with false it fetches the
    // record and replaces this one.
    std::unique_ptr<UserInfoViewModel> make(bool isFirst)
    {
        auto author = std::make_shared<LVSAuthorDetail>();
        author->aid = "u1";
        author->nick = "Old";
        author->province = "广东";
        author->city = "广州";
        UserInfoViewModel::Services s;
        s.manager = manager.get();
        // Stands in for the local store: each record the model hands over is kept in order, so a
        // test can tell one store from two.
        s.storeAuthor = [this](const QVariantMap& record) { stored << record; };
        auto vm = std::make_unique<UserInfoViewModel>(author, isFirst, s);
        QObject::connect(vm.get(), &UserInfoViewModel::toast, [this](const QString& t, int) { toasts << t; });
        QObject::connect(vm.get(), &UserInfoViewModel::saved, [this] { ++saves; });
        vm->completedBlock = [this](bool ok) { completions << ok; };
        return vm;
    }
    lv::Image head() const
    {
        QImage img(100, 100, QImage::Format_RGB32);
        img.fill(Qt::magenta);
        return lv::Image(img);
    }

    // These collect over a whole test. One that runs several models in a loop has to clear what it
    // compares exactly, as toasts is cleared per row below.
    QList<QVariantMap> stored;
    QStringList toasts;
    QList<bool> completions;
    int saves = 0;
};

}  // namespace

// The weight adds up, for each UTF-16 unit, how many of its two bytes are not zero. A Latin letter
// such as U+0061 weighs 1 and a Chinese character such as U+8BDD weighs 2, so the limit of 30
// holds thirty letters or fifteen Chinese characters.
TEST(ProfileNickname, WeightCountsNonZeroBytesOfUtf16)
{
    struct Row {
        QString text;
        int weight;
    };
    const Row rows[] = {
        {"", 0},
        {QString(30, u'a'), 30},
        {QString(31, u'a'), 31},
        {QString(16, u'话'), 32},
        {QString(15, u'话'), 30},
        {QStringLiteral("é"), 1},     // U+00E9: one byte
        {QString(QChar(0x0100)), 1},  // low byte zero
        {QString(QChar(0x4E2D)), 2},
        {kWideEmoji, 3},  // D83D DE00: the second unit has a zero byte
        {"a b", 3},
    };
    // The text is streamed on failure because the rows share one assertion and would otherwise
    // look alike.
    for (const Row& row : rows)
        EXPECT_EQ(UserInfoViewModel::charNumber(row.text), row.weight) << row.text.toStdString();
}

TEST_F(ProfileTest, NicknameChecksIgnoreBlanksAndStoreTheCheckedText)
{
    server.serveCommunity({});
    signIn();
    // A first-time profile sends no fetch, which is what lets the test expect an empty request
    // list after the refused saves.
    auto vm = make(true);
    vm->viewDidLoad();
    // A weight of exactly 30 still passes; the sixteen Chinese characters below weigh 32 and are
    // refused with a toast.
    EXPECT_TRUE(vm->nicknameShouldEndEditing(QString(30, u'a')));
    EXPECT_FALSE(vm->nicknameShouldEndEditing(QString(16, u'话')));
    EXPECT_EQ(toasts.value(0), "昵称必须在30个字符以内");
    // Blanks are taken out before the check, so a name made of them counts as empty rather than as
    // three characters.
    vm->saveUserInfo("   ", false);
    EXPECT_EQ(toasts.value(1), "昵称不能为空");
    vm->saveUserInfo(QString(16, u'话'), false);
    EXPECT_EQ(toasts.value(2), "昵称必须在30个字符以内");
    // An id of -1 means no such request is running; both refused saves stopped before starting
    // one.
    EXPECT_EQ(vm->updateTaskId(), -1);
    EXPECT_TRUE(server.requests().empty());  // first time: no fetch either

    // Thirty letters with blanks pass; the stored nickname has no blanks.
    vm->saveUserInfo(" " + QString(15, u'a') + " " + QString(15, u'b') + " ", true);
    // The id is read before the test waits, so it shows that the save started its request at once.
    ASSERT_GT(vm->updateTaskId(), 0);
    ASSERT_TRUE(waitUntil([&] { return saves == 1; }));
    // The checked text, not the typed one, must reach three places: the request, the stored record
    // and the login user. The typed text has 33 characters, the sent one 30.
    const auto sent = server.requestsTo("/qzpd/Service/UpdateUserProfile").at(0).params;
    EXPECT_EQ(sent.value("nickname").toString(), QString(15, u'a') + QString(15, u'b'));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].value("nickname").toString(), QString(15, u'a') + QString(15, u'b'));
    // Comparing the whole list also proves that the refused saves did not call completedBlock.
    EXPECT_EQ(completions, QList<bool>{true});
    ASSERT_TRUE(manager->loginUser());
    EXPECT_EQ(manager->loginUser()->nick, QString(15, u'a') + QString(15, u'b'));
    // The true passed to saveUserInfo ends up as gender 1 in the login record.
    EXPECT_EQ(manager->loginUser()->gender, 1);
}

// With a new head picture the upload runs first; the update starts only
// when the upload answered with an address, and carries it.
TEST_F(ProfileTest, SaveUploadsThePictureThenUpdates)
{
    server.serveCommunity({});
    signIn();
    auto vm = make(false);
    QStringList progress;
    QObject::connect(vm.get(), &UserInfoViewModel::progressShown, [&](const QString& t) { progress << t; });
    QObject::connect(vm.get(), &UserInfoViewModel::progressHidden, [&] { progress << "hidden"; });
    vm->viewDidLoad();
    ASSERT_GT(vm->userTaskId(), 0);
    // The answer replaces the author record, so the test lets it arrive before it edits anything.
    // The id turning negative marks the end of the request.
    ASSERT_TRUE(waitUntil([&] { return vm->userTaskId() < 0; }));
    EXPECT_EQ(vm->authorDetail()->nick, "Me");  // the fetched record
    // A month and day that were not given are printed as 0, not left out.
    EXPECT_EQ(vm->birthText(), "1990/0/0");

    vm->imageSelected(head());
    // This flag decides whether the next save uploads a picture or goes straight to the update.
    EXPECT_TRUE(vm->changeHead());
    vm->saveUserInfo("New", false);
    // Right after the save just the upload runs. The update has to wait because it carries the
    // address from the upload's answer.
    EXPECT_GT(vm->headTaskId(), 0);
    EXPECT_EQ(vm->updateTaskId(), -1);
    vm->saveUserInfo("New", false);  // a second save while uploading does nothing
    ASSERT_TRUE(waitUntil([&] { return saves == 1; }));
    // One text and one hide cover both requests. A second save that got through would have added
    // another entry.
    EXPECT_EQ(progress, (QStringList{"正在上传", "hidden"}));
    // The flag falls after a successful upload; the next test shows that a failed one leaves it
    // set.
    EXPECT_FALSE(vm->changeHead());

    const QStringList names = requestNames();
    // The exact list also rules out a second upload from the repeated save.
    EXPECT_EQ(names, (QStringList{"UserProfile", "UploadUserIcon.jsp", "UpdateUserProfile"}));
    const auto upload = server.requestsTo("/qzpd/UploadUserIcon.jsp").at(0);
    // FF D8 are the two bytes a JPEG stream begins with, so the picture was encoded as JPEG before
    // sending.
    EXPECT_TRUE(upload.fileBytes.startsWith("\xFF\xD8"));
    // The saved record carries the uploaded picture's address.
    EXPECT_EQ(vm->authorDetail()->iconUrl, "http://127.0.0.1:9/img/up.jpg");
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].value("icon").toString(), "http://127.0.0.1:9/img/up.jpg");
    EXPECT_EQ(manager->loginUser()->iconUrl, "http://127.0.0.1:9/img/up.jpg");
}

// Each row makes one request fail and states the toast and whether the picture still counts as
// unsent.
TEST_F(ProfileTest, AnswersOfFailedRequests)
{
    struct Row {
        const char* what;
        QString path;
        QByteArray reply;
        bool withHead;
        QString toast;
        bool changeHeadAfter;
    };
    // Code -212 has its own message, while -3 gives the general one. The last row succeeds by its
    // code but brings no address, and is treated like a failed upload.
    const Row rows[] = {
        {"nickname taken", "/qzpd/Service/UpdateUserProfile", R"({"code":-212})", false, "此昵称被占用，换个试试呢",
         false},
        {"update fails", "/qzpd/Service/UpdateUserProfile", R"({"code":-3})", false, "网络不给力,保存失败", false},
        {"upload fails", "/qzpd/UploadUserIcon.jsp", R"({"code":-3})", true, "网络不给力,头像上传失败", true},
        {"upload without address", "/qzpd/UploadUserIcon.jsp", R"({"code":1})", true, "网络不给力,头像上传失败", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Installing the default replies again for each row keeps the failing reply of one row
        // from reaching the next.
        server.serveCommunity({});
        server.onJson(row.path, row.reply);
        signIn();
        toasts.clear();
        // First-time mode leaves the profile fetch out, so the one toast in the list comes from
        // the save.
        auto vm = make(true);
        vm->viewDidLoad();
        if (row.withHead) vm->imageSelected(head());
        vm->saveUserInfo("Nick", false);
        // A failed save does not raise saves, so the toast is the signal to wait for.
        ASSERT_TRUE(waitUntil([&] { return !toasts.isEmpty(); }));
        EXPECT_EQ(toasts, QStringList{row.toast});
        // After a failed upload the flag stays set, so the chosen picture is still pending for
        // another save.
        EXPECT_EQ(vm->changeHead(), row.changeHeadAfter);
        EXPECT_EQ(saves, 0);
        EXPECT_TRUE(stored.isEmpty());
        // Both ids are back at -1, otherwise the running-request guard would swallow a retry.
        EXPECT_EQ(vm->updateTaskId(), -1);
        EXPECT_EQ(vm->headTaskId(), -1);
    }
    // The fetch failing.
    server.onJson("/qzpd/Service/UserProfile", R"({"code":-3})");
    toasts.clear();
    // Not the first time, so viewDidLoad sends the fetch that is scripted to fail.
    auto vm = make(false);
    vm->viewDidLoad();
    ASSERT_TRUE(waitUntil([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts, QStringList{"网络不给力,个人信息获取失败"});
    // A failed fetch leaves the record the model was built with in place.
    EXPECT_EQ(vm->authorDetail()->nick, "Old");
}

// No server is scripted: the choices change the author record in memory and the texts are derived
// from it.
TEST_F(ProfileTest, PickerChoicesAndTexts)
{
    auto vm = make(true);
    EXPECT_EQ(vm->cityText(), "广东 广州");
    EXPECT_EQ(vm->birthText(), "");
    // The opening values for the wheels are separate from the text: an unset birthday shows as
    // empty, yet the wheels open on 1990, January 1.
    EXPECT_EQ(vm->birthdayPickerList(), (QStringList{"1990", "1", "1"}));  // never given: 1990
    vm->pickerViewSelected({"保密", "2", "29"}, LVPickerModel::Birthday);
    // "保密" in the year wheel is stored as -1 and turned back into that word by birthText and
    // birthdayPickerList. Month and day are kept beside it.
    EXPECT_EQ(vm->authorDetail()->birth_year, -1);
    EXPECT_EQ(vm->birthText(), "保密/2/29");
    EXPECT_EQ(vm->birthdayPickerList(), (QStringList{"保密", "2", "29"}));
    vm->pickerViewSelected({"1975", "12", "31"}, LVPickerModel::Birthday);
    EXPECT_EQ(vm->birthText(), "1975/12/31");
    // A place has two parts, but the list keeps three entries with the last one empty, the same
    // length as a birthday.
    vm->pickerViewSelected({"上海", "浦东新区", ""}, LVPickerModel::Place);
    EXPECT_EQ(vm->cityText(), "上海 浦东新区");
    EXPECT_EQ(vm->placePickerList(), (QStringList{"上海", "浦东新区", ""}));
}

TEST(ProfilePicker, DayCountsByYearAndMonth)
{
    struct Row {
        QString year;
        int days[12];
    };
    // 2000 is a leap year because 400 divides it; 1900 is not, since 100 divides it and 400 does
    // not. A withheld year gives February 29 days, so somebody born on that day can still choose
    // it.
    const Row rows[] = {
        {"2000", {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}},
        {"2001", {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}},
        {"1900", {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}},
        {"2004", {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}},
        {"保密", {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}},
    };
    for (const Row& row : rows)
        for (int m = 1; m <= 12; ++m)
            EXPECT_EQ(LVPickerModel::dayCount(QString::number(m), row.year), row.days[m - 1])
                << row.year.toStdString() << " " << m;
    // A month that is empty or beyond 12 falls back to 30 days instead of failing.
    EXPECT_EQ(LVPickerModel::dayCount("", "2000"), 30);
    EXPECT_EQ(LVPickerModel::dayCount("13", "2000"), 30);

    // Turning the wheels: 2000 and February give 29 rows, 2001 then 28, "保密" 29.
    LVPickerModel picker({}, 2026);
    // The values go in before show, which places the wheels from them.
    picker.dataList = {"2000", "1", "1"};
    picker.show(LVPickerModel::Birthday);
    EXPECT_EQ(picker.numberOfComponents(), 3);
    // The arguments are row first, then wheel. Row 1 of the month wheel is February, as rows count
    // from 0.
    picker.selectRow(1, 1);
    EXPECT_EQ(picker.numberOfRows(2), 29);
    EXPECT_EQ(picker.dataList, (QStringList{"2000", "2", "1"}));
    // Changing the year alone must also recount the days: 29 rows in 2000 shrink to 28 in 2001.
    picker.selectRow(int(picker.yearArray().indexOf("2001")), 0);
    EXPECT_EQ(picker.numberOfRows(2), 28);
    // Row 0 of the year wheel is "保密", placed ahead of the years.
    picker.selectRow(0, 0);
    EXPECT_EQ(picker.numberOfRows(2), 29);
    EXPECT_EQ(picker.dataList, (QStringList{"保密", "2", "1"}));
    // A day the new month lacks moves to its last day.
    picker.selectRow(28, 2);
    // Row 28 was day 29. February 2001 ends on the 28th, so the chosen day is pulled back to 28
    // along with the wheel.
    picker.selectRow(int(picker.yearArray().indexOf("2001")), 0);
    EXPECT_EQ(picker.dataList, (QStringList{"2001", "2", "28"}));
    EXPECT_EQ(picker.confirm(), (QStringList{"2001", "2", "28"}));
}

TEST(ProfilePicker, StoredBirthdaysSurviveAConfirm)
{
    // A stored 31st opens on the 31st (the day wheel is counted from the stored month).
    LVPickerModel dec({}, 2026);
    dec.dataList = {"1990", "12", "31"};
    dec.show(LVPickerModel::Birthday);
    // Counting from January or from the fallback of 30 would not tell the cases apart for every
    // month; December 31 fails if the fallback is used.
    EXPECT_EQ(dec.numberOfRows(2), 31);
    EXPECT_EQ(dec.title(dec.selectedRow(2), 2), "31");
    EXPECT_EQ(dec.confirm(), (QStringList{"1990", "12", "31"}));

    // A year before 1980 is listed and kept.
    LVPickerModel old({}, 2026, 1975);
    // The third constructor argument is the stored year. When it lies before 1980 the list starts
    // there instead, still behind "保密".
    EXPECT_EQ(old.yearArray().value(0), "保密");
    EXPECT_EQ(old.yearArray().value(1), "1975");
    EXPECT_EQ(old.yearArray().last(), "2026");
    old.dataList = {"1975", "6", "15"};
    old.show(LVPickerModel::Birthday);
    EXPECT_EQ(old.title(old.selectedRow(0), 0), "1975");
    // Choosing the row that is already selected must leave the values as they were.
    old.selectRow(old.selectedRow(2), 2);
    EXPECT_EQ(old.confirm(), (QStringList{"1975", "6", "15"}));

    LVPickerModel plain({}, 2026);
    EXPECT_EQ(plain.yearArray().value(1), "1980");
    // One row for "保密" and 47 for 1980 to 2026, 48 together.
    EXPECT_EQ(plain.yearArray().size(), 1 + 2026 - 1980 + 1);
    EXPECT_EQ(LVPickerModel({}, 2030).yearArray().last(), "2030");
    // A stored year the list lacks opens on "保密".
    plain.dataList = {"1975", "6", "15"};
    plain.show(LVPickerModel::Birthday);
    // Without the third argument 1975 is not in the list, so the wheel falls back to row 0 instead
    // of pointing outside it.
    EXPECT_EQ(plain.selectedRow(0), 0);
    // Without a choice the first rows are reported.
    LVPickerModel empty({}, 2026);
    empty.show(LVPickerModel::Birthday);
    // The values come from the rows the wheels rest on, so an untouched picker still confirms a
    // full list.
    EXPECT_EQ(empty.confirm(), (QStringList{"保密", "1", "1"}));
}

TEST(ProfilePicker, PlacesFromThePropertyList)
{
    // The second entry lists its cities before its state, so the reader may not depend on key
    // order. The third has an empty state and is dropped, which leaves two provinces.
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><array>
<dict><key>state</key><string>甲省</string><key>cities</key><array><string>一市</string><string>二市</string></array></dict>
<dict><key>cities</key><array><string>x</string></array><key>state</key><string>乙省</string></dict>
<dict><key>state</key><string></string></dict>
</array></plist>)");
    // Closing writes the buffered text to disk before the reader opens the file by name. The file
    // itself stays until the object is destroyed.
    file.close();
    auto provinces = LVPickerModel::readProvinces(file.fileName());
    ASSERT_EQ(provinces.size(), 2u);
    EXPECT_EQ(provinces[1].state, "乙省");
    EXPECT_EQ(provinces[1].cities, QStringList{"x"});
    // A missing file gives an empty list, not an error.
    EXPECT_TRUE(LVPickerModel::readProvinces("/nonexistent/city.plist").empty());

    LVPickerModel picker(provinces, 2026);
    picker.show(LVPickerModel::Place);  // a member without a province
    EXPECT_EQ(picker.numberOfComponents(), 2);
    // With no province stored the first one is taken, and the city wheel shows its two cities.
    EXPECT_EQ(picker.numberOfRows(1), 2);
    EXPECT_EQ(picker.confirm(), (QStringList{"甲省", "一市", ""}));

    LVPickerModel second(provinces, 2026);
    second.dataList = {"乙省", "x", ""};
    second.show(LVPickerModel::Place);
    // The stored province is found by name: "乙省" is the second entry, row 1.
    EXPECT_EQ(second.selectedRow(0), 1);
    // A new province replaces the city list, so the city goes back to the first one; "x" does not
    // exist in "甲省".
    second.selectRow(0, 0);
    EXPECT_EQ(second.dataList, (QStringList{"甲省", "一市", ""}));
    second.selectRow(1, 1);
    EXPECT_EQ(second.dataList, (QStringList{"甲省", "二市", ""}));

    LVPickerModel none(provinces, 2026);
    // A kind that is neither birthday nor place gives no wheels, and asking for a title then
    // returns an empty text.
    none.show(7);
    EXPECT_EQ(none.numberOfComponents(), 0);
    EXPECT_EQ(none.title(0, 0), "");
}

// Reads the real list rather than a made-up one. A province without cities would leave the second
// wheel empty, so each must have at least one.
TEST(ProfilePicker, TheBundlesCityListReads)
{
    const auto provinces = LVPickerModel::readProvinces(QStringLiteral(LUMVI_CITY_PLIST));
    ASSERT_GT(provinces.size(), 30u);
    for (const auto& p : provinces) EXPECT_FALSE(p.cities.isEmpty()) << p.state.toStdString();
}
