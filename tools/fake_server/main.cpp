// Runs the tests' loopback fake community server standalone on 127.0.0.1 and
// tells how to point the program at it:
//
//   lumvi_fake_server [--conf <file>] [--replies <folder>] [--delay <seconds>]
//                     [--simulate <apps>]
//
// Every community endpoint answers with the canned reply of its shape (the
// one the tests use), or with <folder>/<Endpoint>.json when that file exists
// (e.g. "CourseList.json", read on every request, so it can be edited while
// the server runs). Pictures "/images/p0.png" .. "/images/p49.png" are drawn
// here, so replies can name "http://127.0.0.1:<port>/images/p3.png"; the files
// <folder>/files holds at the start (makeup templates) are served at
// "/files/<name>". The file given
// by --conf (default ./lumvi-fake.conf) gets the [server] group of lumvi.conf,
// and a [social] group that turns on the simulated social apps (--simulate,
// default all three) and points their web interfaces (WeChat's code exchange
// and profile, Weibo's profile, token check and upload) at a second loopback
// server answering in the services' shapes, so a social sign-in completes:
//
//   LUMVI_CONF=./lumvi-fake.conf build/default/app/lumvi --lang en
//
// With --replies, a topic written through "WriteArticle" is kept and leads
// the article list from then on, as a server that stored it would answer;
// pictures uploaded (head pictures, post photos) are kept and served from
// "/uploads/<n>.jpg", the address the upload answers with; a head picture
// uploaded and a profile updated show in the member's "UserProfile" after.
//
// Stops on Ctrl+C.
#include "support/fake_community_server.h"
#include "support/fake_social_services.h"

#include <QBuffer>
#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QSaveFile>
#include <QTimeZone>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

const QString kSecret = QStringLiteral("00112233445566778899AABBCCDDEEFF");
// The simulated apps' sign-in answers (platform/social) and the WeChat app
// the conf names; the fake services accept exactly these.
const QString kWechatAppId = QStringLiteral("fake-wechat-app");
const QString kWechatAppSecret = QStringLiteral("fake-wechat-secret");
const QString kSimulatedWechatCode = QStringLiteral("simulated-code");
const QString kSimulatedWeiboToken = QStringLiteral("simulated-weibo-token");

// A picture for a name: a soft two-colour gradient with the name's initial.
QByteArray picture(const QString& name)
{
    const QByteArray digest = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5);
    const QColor a = QColor::fromHsv(uchar(digest[0]) * 360 / 256, 90, 235);
    const QColor b = QColor::fromHsv(uchar(digest[1]) * 360 / 256, 140, 200);
    QImage img(320, 200, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 320, 200);
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.fillRect(img.rect(), g);
    p.setPen(QColor(255, 255, 255, 220));
    QFont f = p.font();
    f.setPixelSize(90);
    f.setBold(true);
    p.setFont(f);
    p.drawText(img.rect(), Qt::AlignCenter, QFileInfo(name).baseName().left(1).toUpper());
    p.end();
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return png;
}

void quit(int)
{
    QCoreApplication::quit();
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);  // fonts for the pictures
    QCommandLineParser cli;
    cli.setApplicationDescription("The loopback fake community server.");
    cli.addHelpOption();
    cli.addOption({"conf", "Where to write the lumvi.conf for the program.", "file", "lumvi-fake.conf"});
    cli.addOption({"replies", "A folder of <Endpoint>.json replies that replace the canned ones.", "folder"});
    cli.addOption({"delay", "Answer every request this many seconds late.", "seconds", "0"});
    cli.addOption({"simulate", "The social apps to simulate (\"\" for none).", "apps", "wechat,qq,weibo"});
    cli.process(app);

    lv::test::FakeCommunityServer server(kSecret);
    lv::test::FakeCommunityServer::CommunityReplies replies;
    replies.delaySeconds = cli.value("delay").toDouble();
    server.serveCommunity(replies);
    const QString folder = cli.value("replies");
    if (!folder.isEmpty()) {
        for (const char* endpoint :
             {"CourseList",   "CourseInfo",        "SectionInfo",    "CommentList", "WriteComment", "DelComment",
              "AccountSync",  "UpdateUserProfile", "UserProfile",    "MyFollowing", "MyTopics",     "MyMessages",
              "DoLike",       "DoFavorite",        "DoFollowing",    "TrackLog",    "BannerList",   "ArticleList",
              "WriteArticle", "DelArticle",        "UploadCallback", "MakeupList",  "MakeupScore",  "DoReport"}) {
            const QString path = QStringLiteral("/qzpd/Service/") + QLatin1String(endpoint);
            const QByteArray canned = lv::test::FakeCommunityServer::communityReply(path, replies);
            const QString file = folder + "/" + QLatin1String(endpoint) + ".json";
            const double delay = replies.delaySeconds;
            server.on(path, [file, canned, delay](const lv::test::CommunityRequest&) {
                QFile f(file);
                auto r = lv::test::FakeHttpResponse::json(f.open(QIODevice::ReadOnly) ? f.readAll() : canned);
                r.delaySeconds = delay;
                return r;
            });
        }
    }
    if (!folder.isEmpty()) {
        // Topics written here lead the article list (newest first), by the
        // member of the folder's "UserProfile.json" when there is one.
        auto written = std::make_shared<QJsonArray>();
        const double delay = replies.delaySeconds;
        const QByteArray writeCanned =
            lv::test::FakeCommunityServer::communityReply("/qzpd/Service/WriteArticle", replies);
        server.on(
            "/qzpd/Service/WriteArticle", [written, folder, writeCanned, delay](const lv::test::CommunityRequest& r) {
                if (r.params.value("cid").toString().isEmpty()) {
                    QJsonObject author{{"userid", "me"}, {"nickname", "me"}};
                    QFile profile(folder + "/UserProfile.json");
                    if (profile.open(QIODevice::ReadOnly)) {
                        // The member is the reply itself, or the last of its "list".
                        const QJsonObject reply = QJsonDocument::fromJson(profile.readAll()).object();
                        const QJsonArray list = reply.value("list").toArray();
                        author = list.isEmpty() ? reply : list.last().toObject();
                        author.remove("code");
                    }
                    // The server's dates are its local time, GMT+8.
                    const QString now =
                        QDateTime::currentDateTimeUtc().toTimeZone(QTimeZone(8 * 3600)).toString("yyyyMMddHHmmss");
                    const QJsonObject topic{{"cid", QStringLiteral("w%1").arg(written->size() + 1)},
                                            {"stype", 0},
                                            {"ctype", 201},
                                            {"title", r.params.value("title").toString()},
                                            {"description", r.params.value("content").toString()},
                                            {"haveimg", r.params.value("imgs").toInt() > 0 ? 1 : 0},
                                            {"likes", 0},
                                            {"adddate", now},
                                            {"replydate", now},
                                            {"author", author}};
                    written->prepend(topic);
                }
                auto reply = lv::test::FakeHttpResponse::json(writeCanned);
                reply.delaySeconds = delay;
                return reply;
            });
        const QByteArray listCanned =
            lv::test::FakeCommunityServer::communityReply("/qzpd/Service/ArticleList", replies);
        server.on("/qzpd/Service/ArticleList", [written, folder, listCanned,
                                                delay](const lv::test::CommunityRequest& r) {
            QFile f(folder + "/ArticleList.json");
            QJsonObject page = QJsonDocument::fromJson(f.open(QIODevice::ReadOnly) ? f.readAll() : listCanned).object();
            // Only a first page carries the new topics.
            if (r.params.value("preid").toString().isEmpty() && !written->isEmpty()) {
                QJsonArray list = *written;
                for (const auto& v : page.value("list").toArray()) list.append(v);
                page.insert("list", list);
                page.insert("totalnum", list.size());
            }
            auto reply = lv::test::FakeHttpResponse::json(QJsonDocument(page).toJson(QJsonDocument::Compact));
            reply.delaySeconds = delay;
            return reply;
        });
    }
    if (!folder.isEmpty()) {
        auto uploads = std::make_shared<QList<QByteArray>>();
        const QString base = server.baseUrl();
        auto profile = std::make_shared<QJsonObject>();  // what the member changed
        for (const char* path : {"/qzpd/UploadUserIcon.jsp", "/qzpd/UploadImg.jsp"}) {
            const bool head = QLatin1String(path).contains(QLatin1String("UserIcon"));
            server.on(QLatin1String(path), [uploads, base, profile, head](const lv::test::CommunityRequest& r) {
                if (r.fileBytes.isEmpty() || uploads->size() >= 16)
                    return lv::test::FakeHttpResponse::json(R"({"code":-1})");
                uploads->append(r.fileBytes);
                const QString url = QStringLiteral("%1/uploads/%2.jpg").arg(base).arg(uploads->size());
                if (head) profile->insert("icon", url);
                return lv::test::FakeHttpResponse::json(
                    QJsonDocument(QJsonObject{{"code", 1}, {"url", url}}).toJson(QJsonDocument::Compact));
            });
        }
        const QByteArray updateCanned =
            lv::test::FakeCommunityServer::communityReply("/qzpd/Service/UpdateUserProfile", replies);
        server.on("/qzpd/Service/UpdateUserProfile", [profile, updateCanned](const lv::test::CommunityRequest& r) {
            for (const char* key : {"nickname", "birday_year", "birday_month", "birday_day", "city", "province"})
                if (r.params.contains(QLatin1String(key)))
                    profile->insert(QLatin1String(key), QJsonValue::fromVariant(r.params.value(QLatin1String(key))));
            return lv::test::FakeHttpResponse::json(updateCanned);
        });
        const QByteArray profileCanned =
            lv::test::FakeCommunityServer::communityReply("/qzpd/Service/UserProfile", replies);
        server.on("/qzpd/Service/UserProfile", [profile, folder, profileCanned](const lv::test::CommunityRequest&) {
            QFile f(folder + "/UserProfile.json");
            QJsonObject reply =
                QJsonDocument::fromJson(f.open(QIODevice::ReadOnly) ? f.readAll() : profileCanned).object();
            for (auto it = profile->begin(); it != profile->end(); ++it) reply.insert(it.key(), it.value());
            return lv::test::FakeHttpResponse::json(QJsonDocument(reply).toJson(QJsonDocument::Compact));
        });
        // "/uploads/1.jpg" .. "/uploads/16.jpg", also at the widths the image views ask for ("@<w>w").
        for (int n = 1; n <= 16; ++n) {
            const auto serve = [uploads, n](const lv::test::CommunityRequest&) {
                return n <= uploads->size() ? lv::test::FakeHttpResponse::bytes(uploads->at(n - 1), "image/jpeg")
                                            : lv::test::FakeHttpResponse::text("not found", 404);
            };
            server.on(QStringLiteral("/uploads/%1.jpg").arg(n), serve);
            for (int w = 1; w <= 1024; ++w) server.on(QStringLiteral("/uploads/%1.jpg@%2w").arg(n).arg(w), serve);
        }
    }
    // Other files the replies may name (makeup templates): <replies>/files/<name> at /files/<name>.
    if (!folder.isEmpty()) {
        const QDir files(folder + "/files");
        for (const QString& name : files.entryList(QDir::Files)) {
            server.on("/files/" + name, [file = files.filePath(name)](const lv::test::CommunityRequest&) {
                QFile f(file);
                return lv::test::FakeHttpResponse::bytes(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(),
                                                         "text/plain");
            });
        }
    }
    // the pictures replies may name: /images/p0.png .. /images/p49.png
    for (int i = 0; i < 50; ++i) {
        const QString name = QStringLiteral("p%1.png").arg(i);
        const QByteArray png = picture(name);
        const auto serve = [png](const lv::test::CommunityRequest&) {
            return lv::test::FakeHttpResponse::bytes(png, "image/png");
        };
        server.on("/images/" + name, serve);
        // and at every width the image views ask for ("<address>@<w>w")
        for (int w = 1; w <= 1024; ++w) server.on(QStringLiteral("/images/%1@%2w").arg(name).arg(w), serve);
    }

    // The social services' web interfaces, on their own port as the real ones
    // live on their own hosts; profile pictures come from the community server.
    lv::test::FakeSocialServices social;
    social.setWechatCode(kSimulatedWechatCode, kWechatAppSecret);
    social.setWeiboToken(kSimulatedWeiboToken);
    const QByteArray avatar = (server.baseUrl() + "/images/p41.png").toUtf8();
    social.setReply("/sns/userinfo",
                    {200, R"({"nickname":"Lily","headimgurl":")" + avatar + R"(","sex":2,"unionid":"fake-union-1"})"});
    social.setReply("/2/users/show.json", {200, R"({"screen_name":"Lily","profile_image_url":")" + avatar +
                                                    R"(","gender":"f","location":"Shanghai"})"});

    const QString conf = QFileInfo(cli.value("conf")).absoluteFilePath();
    QSaveFile out(conf);
    if (!out.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "lumvi_fake_server: cannot write %s\n", qPrintable(conf));
        return 1;
    }
    out.write(QStringLiteral("[server]\napi_host=%1\nweb_host=%1\nsigning_secret=%2\n")
                  .arg(server.baseUrl(), kSecret)
                  .toUtf8());
    out.write(QStringLiteral("\n[social]\nwechat_api=%1\nwechat_app_id=%2\nwechat_app_secret=%3\n"
                             "weibo_api=%1\nweibo_upload=%1\n")
                  .arg(social.baseUrl(), kWechatAppId, kWechatAppSecret)
                  .toUtf8());
    const QString simulate = cli.value("simulate");
    if (!simulate.isEmpty()) out.write(QStringLiteral("simulate=%1\n").arg(simulate).toUtf8());
    out.commit();
    std::printf("%s\n", qPrintable(server.baseUrl()));
    std::printf("LUMVI_CONF=%s build/default/app/lumvi --lang en\n", qPrintable(conf));
    std::fflush(stdout);
    std::signal(SIGINT, quit);
    std::signal(SIGTERM, quit);
    return app.exec();
}
