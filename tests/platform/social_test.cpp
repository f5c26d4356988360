// The social services' stand-ins, the protected token store and the URL
// opener's scheme rule.
#include "platform/crypto.h"
#include "platform/social.h"
#include "platform/token_store.h"
#include "platform/url_opener.h"
#include "support/qt_test_util.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lv;

TEST(Sealing, RoundTripAndTamperingFail)
{
    const QByteArray key = crypto::randomBytes(32);
    ASSERT_EQ(key.size(), 32);
    const auto sealed = crypto::seal("secret token", key);
    ASSERT_TRUE(sealed);
    EXPECT_FALSE(sealed->contains("secret token"));
    // The fallback differs from the expected text, so a failed open shows up as a mismatch.
    EXPECT_EQ(crypto::open(*sealed, key).value_or("x"), QByteArray("secret token"));
    QByteArray changed = *sealed;
    // Flips a single bit. Opening must then fail as a whole rather than return altered text.
    changed[14] = char(changed[14] ^ 1);
    EXPECT_FALSE(crypto::open(changed, key));
    EXPECT_FALSE(crypto::open(*sealed, crypto::randomBytes(32)));
    // A key of 16 bytes is refused, while the 32-byte key above is accepted.
    EXPECT_FALSE(crypto::seal("x", QByteArray(16, 'k')));
    EXPECT_EQ(crypto::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(TokenStore, RoundTripWithoutClearTextAndEmptyMeansAbsent)
{
    QTemporaryDir tmp;
    const QString folder = tmp.path() + "/Tokens";
    const QDateTime expiry = QDateTime::fromSecsSinceEpoch(1900000000, Qt::UTC);
    {
        // The inner scope destroys this store, so the one opened later has to get its values from
        // disk and not from memory.
        TokenStore store(folder);
        EXPECT_FALSE(store.has("Sina_token_OAuth"));
        store.setString("Sina_token_OAuth", "tok-123456789");
        store.setDate("Sina_date_OAuth", expiry);
        store.setNumber("Wechat_date_OAuth", 1234.5);
    }
    // Nothing of the token is readable in the files.
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        QFile f(folder + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains("tok-123456789")) << qPrintable(name);
        // Reading by the group or by others must be off on each file in the folder.
        EXPECT_EQ(QFile::permissions(folder + "/" + name) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                  QFileDevice::Permissions{})
            << qPrintable(name);
    }
    TokenStore again(folder);
    EXPECT_EQ(again.string("Sina_token_OAuth"), "tok-123456789");
    EXPECT_EQ(again.date("Sina_date_OAuth"), expiry);
    EXPECT_DOUBLE_EQ(again.number("Wechat_date_OAuth"), 1234.5);
    again.clear({"Sina_token_OAuth", "Sina_date_OAuth"});
    // Opened afresh to show that clearing was written to disk and didn't just change the object in
    // memory.
    TokenStore cleared(folder);
    EXPECT_TRUE(cleared.contains("Sina_token_OAuth"));  // present ...
    EXPECT_FALSE(cleared.has("Sina_token_OAuth"));      // ... but empty counts as absent
    EXPECT_EQ(cleared.string("Sina_token_OAuth"), "");
    EXPECT_FALSE(cleared.date("Sina_date_OAuth").isValid());

    // A damaged file reads as empty and is replaced at the next write.
    ASSERT_TRUE(test::writeFile(folder + "/tokens.sealed", "garbage"));
    TokenStore damaged(folder);
    // The number stored under this key was never cleared, so its absence shows that the damaged
    // file was dropped as a whole.
    EXPECT_FALSE(damaged.contains("Wechat_date_OAuth"));
    damaged.setString("Tencent_token_OAuth", "q");
    EXPECT_EQ(TokenStore(folder).string("Tencent_token_OAuth"), "q");
}

TEST(UrlOpener, OnlyWebAndStoreLinksLeaveTheProgram)
{
    // The table covers allowed schemes, refused ones including the program's own, a web address
    // without a host, and an upper-case scheme, which QUrl turns to lower case when parsing.
    const struct {
        const char* url;
        bool open;
    } cases[] = {
        {"https://example.com/a", true},     {"http://example.com/a?ep=opennewwindow", true},
        {"itms-services://?action=x", true}, {"file:///etc/passwd", false},
        {"smb://host/share", false},         {"javascript:alert(1)", false},
        {"data:text/html,<b>x</b>", false},  {"lumvi://go?action=mlzp", false},
        {"http:///nohost", false},           {"HTTPS://EXAMPLE.COM/", true},
    };
    for (const auto& c : cases) EXPECT_EQ(UrlOpener::mayOpenOutside(QUrl(c.url)), c.open) << c.url;
}

TEST(SocialClients, AnswersTravelAsUrlsOfTheClientsScheme)
{
    social::Answer a;
    a.kind = social::Answer::Kind::Authorize;
    // The values are full of characters that have a meaning in URLs, such as +, &, = and %. They
    // come back unchanged only if both directions escape and unescape alike.
    a.accessToken = "t+&=/?x";
    a.openId = "u 1";
    a.code = "c%d";
    a.state = "s";
    a.expiry = QDateTime::fromSecsSinceEpoch(2000000000, Qt::UTC);
    a.profile = {{"nickname", "名字&x"}};
    const QUrl url = social::Client::answerUrl(social::Service::QQ, a);
    EXPECT_EQ(url.scheme(), "lumvi-qq");
    // The scheme names the service, so a client for another service must not accept the answer.
    EXPECT_FALSE(social::Client::parseAnswerUrl(social::Service::Wechat, url));
    const auto back = social::Client::parseAnswerUrl(social::Service::QQ, url);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->accessToken, a.accessToken);
    EXPECT_EQ(back->openId, a.openId);
    EXPECT_EQ(back->code, a.code);
    EXPECT_EQ(back->expiry, a.expiry);
    EXPECT_EQ(back->profile.value("nickname").toString(), "名字&x");
    // The scheme is right but the host is no known kind of answer, so nothing is parsed.
    EXPECT_FALSE(social::Client::parseAnswerUrl(social::Service::QQ, QUrl("lumvi-qq://unknown?status=0")));
}

TEST(SocialClients, UninstalledAndSimulatedClients)
{
    social::UninstalledClient missing(social::Service::QQ);
    EXPECT_FALSE(missing.isAppInstalled());
    EXPECT_FALSE(missing.authorize({}));
    // Nothing can be sent, and the call says so with a nonzero code at once instead of through a
    // later answer.
    EXPECT_EQ(missing.send({}), 1);

    // Collects the answer URLs the simulated app hands over. They don't reach the client by
    // themselves; the test passes them to handleOpenUrl below.
    QList<QUrl> handed;
    social::SimulatedClient peer(social::Service::Wechat, [&](const QUrl& u) { handed << u; });
    // Held answers stay queued until deliverNext is called, which lets the test count two open
    // requests first.
    peer.setHoldAnswers(true);
    social::Answer denied;
    denied.kind = social::Answer::Kind::Authorize;
    denied.status = -4;
    // A scripted answer serves one request. The first authorize call uses it up and the second
    // falls back to the default.
    peer.script(denied);
    EXPECT_TRUE(peer.authorize({{"state", "s1"}}));
    EXPECT_TRUE(peer.authorize({{"state", "s2"}}));
    EXPECT_EQ(peer.pendingAnswers(), 2);
    QList<social::Answer> answers;
    QObject::connect(&peer, &social::Client::answered, [&](const social::Answer& x) { answers << x; });
    // deliverNext returns false once the queue is empty, which ends the loop.
    while (peer.deliverNext()) {}
    ASSERT_EQ(handed.size(), 2);
    // Parsing the URL is what emits the answered signal, so the connection above has to be made
    // before this.
    for (const QUrl& u : handed) EXPECT_TRUE(peer.handleOpenUrl(u));
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(answers[0].status, -4);  // the scripted answer first
    EXPECT_EQ(answers[1].status, 0);   // then the default success, with the request's state
    EXPECT_EQ(answers[1].state, "s2");
    EXPECT_FALSE(answers[1].code.isEmpty());
}
