#pragma once
// A web course (content types 100 and 102) or a plain web page: the start
// address, the link policy of its navigations, the course record behind a
// course page and its favourite and share bar.
#include "CommunityCommon.h"
#include "WebCourseLinks.h"

#include <QObject>
#include <QUrl>

namespace lv::shell {
class ShareHandler;
}

namespace lv::community {

class WebCourseViewModel : public QObject {
    Q_OBJECT
public:
    // Bottom bar: 0 share and favourite (a course id is given), 1 none, 2 the
    // more-makeup-tips bar.
    enum Mode { CourseBar = 0, NoBar = 1, MakeupTipsBar = 2 };

    WebCourseViewModel(CommunityEnv env, QString courseId, QString requestUrl, int mode = -1, QString title = {},
                       QObject* parent = nullptr);
    ~WebCourseViewModel() override;

    int mode() const { return mode_; }
    int barHeight() const { return mode_ == CourseBar ? 44 : mode_ == MakeupTipsBar ? 50 : 0; }
    bool showsCourseButtons() const { return mode_ != MakeupTipsBar && !courseId_.isEmpty(); }
    QString title() const { return title_; }
    const QString& courseId() const { return courseId_; }
    // The start address when it is an http or https address, else empty.
    QUrl startUrl() const;
    const server::LVSCourseDetailPtr& course() const { return course_; }
    int32_t detailTask() const { return detailTask_; }
    int32_t favoriteTask() const { return favoriteTask_; }

    void setHosts(WebCourseHosts hosts) { hosts_ = std::move(hosts); }
    // The share layer of the page (may be null: commands are then refused).
    void setShareHandler(shell::ShareHandler* share) { share_ = share; }
    shell::ShareHandler* shareHandler() const { return share_; }
    WebCourseLink decide(const QUrl& url) const;

    void load();
    void reloadCourseFromServer();
    void retry();
    void favorite();
    void doFavorite();
    void share();
    QString favoriteIconName() const;
    void loginChanged();
    // The more-makeup-tips button (mode 2): the makeup group's topics open
    // above the community entrance on the main stack.
    void lookupMore();
    // The share layer reports a successful share of the page's command: the
    // success is counted with the command's action, and its callback page
    // loads, signed when it lies on the product's own hosts.
    void shareSucceeded();
    // The share centre's answer to a share from the page's share sheet.
    void shareAnswered(int shareType, int statusCode);
    // The more-tips button's text.
    static QString lookupMoreText() { return QStringLiteral("查看更多化妆技巧"); }

signals:
    void loadingChanged(bool on);
    void retryViewChanged(bool shown);
    // A later record failed: the alert, then back.
    void failedAlert();
    void favoriteIconChanged(const QString& image);
    void toast(const QString& text);
    void networkAlert();
    void openShare(lv::server::LVSCourseDetailPtr course);
    void openMakeupGroup();
    // The page to load after a successful share: `sign` asks for the signed
    // request of the server client (only for the product's own hosts).
    void loadCallback(const QUrl& url, bool sign);

private:
    void onTask(const TaskNotice& n);

    CommunityEnv env_;
    QString courseId_;
    QString requestUrl_;
    int mode_ = NoBar;
    QString title_;
    WebCourseHosts hosts_;
    shell::ShareHandler* share_ = nullptr;
    server::LVSCourseDetailPtr course_;
    int32_t detailTask_ = -1;
    int32_t favoriteTask_ = -1;
    bool retryShown_ = false;
};

}  // namespace lv::community
