#pragma once
// Where a piece of community content opens, by its content type ("ctype")
// or by a banner's type, and the one alert text of a failed server task.
// Pure decisions: the community base screen carries them out.
#include "server/lvs_models.h"
#include "server/lvs_task.h"
#include "services/ShellPorts.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace lv::community {

// LVSCourseContentType
enum ContentType : int32_t {
    kContentWebCourse = 100,
    kContentCourse = 101,
    kContentWebCourse2 = 102,
    kContentCoursePage = 200,
    kContentMemberTopic = 201,
    kContentOutsideLink = 300,
};

struct ContentRoute {
    enum class Kind {
        None,         // nothing opens
        Screen,       // push `request`
        System,       // the system opens `url` (a web address, a store link)
        StoreOpener,  // the store page opener follows `url` (a web address)
    };
    Kind kind = Kind::None;
    shell::ScreenRequest request;
    QUrl url;
};

struct RoutingRules {
    // Whether the system has an application for an app-scheme URL.
    std::function<bool(const QUrl&)> canOpen;
    QString storeHost;
};

// Content type 100/102: the web course (needs a URL); 101/200: the course
// page; 201: the member topic; 300: an outside link: its app scheme when the
// system can open it and the scheme may leave the program (web addresses and
// the store's scheme only), else its web address through the link rules; any
// other type, nothing.
ContentRoute routeContent(int32_t type, const QString& id, const QString& url, const QString& scheme,
                          const RoutingRules& rules);
ContentRoute routeCourse(const server::LVSCoursePtr& course, const RoutingRules& rules);
// Banner type 1: outside link; 2, and 3 with ctype 100 or 102: web course;
// other type-3 banners by their ctype; other types nothing.
ContentRoute routeBanner(const server::LVSBannerItem& item, const RoutingRules& rules);

// The text of the community's alert for a failed server task, or none (no
// error, or an error whose code is 0). A banned member (-213 of the server's
// result domain) gets the ban text ending in `banContact`; an empty message
// becomes the network hint. The error's own description is never shown.
std::optional<QString> errorAlertText(const std::optional<server::LVError>& error, const QString& defaultMsg,
                                      const QString& banContact);

inline constexpr const char* kBanText = "由于多次张贴小广告，违反社区规则，此ID已被禁止。如果有异议，请联系小朵，QQ：";
inline constexpr const char* kNetworkHintText = "骚年，请检查网络链接，然后重试一下！";
inline constexpr int32_t kServerCodeBanned = -213;

}  // namespace lv::community
