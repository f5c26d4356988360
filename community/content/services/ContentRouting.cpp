/*
 * Turns a content type, or a course or banner that carries one, into a route: a screen request, an
 * address for the system or the store opener, or an empty route when nothing fits. Courses and
 * banners are reduced to routeContent, which picks the screen or passes outside links on to the
 * scheme and address checks. A separate function chooses the text of an error alert.
 */
#include "content/services/ContentRouting.h"

#include "base/LinkRules.h"
#include "platform/url_opener.h"

namespace lv::community {

namespace {

ContentRoute screen(const char* name, const QString& id, const QString& url = {})
{
    ContentRoute r;
    r.kind = ContentRoute::Kind::Screen;
    r.request = shell::ScreenRequest(QString::fromLatin1(name));
    r.request.contentId = id;
    if (!url.isEmpty()) r.request.url = QUrl(url);
    return r;
}

// The app scheme is tried first and the address is the fallback, for instance when canOpen is
// unset or says no. An address that is neither a web link nor allowed outside ends in the default
// route.
ContentRoute outsideLink(const QString& url, const QString& scheme, const RoutingRules& rules)
{
    ContentRoute r;
    if (!scheme.isEmpty()) {
        const QUrl app(scheme);
        // Only allow-listed schemes leave the program.
        if (app.isValid() && UrlOpener::mayOpenOutside(app, shell::kStoreScheme) && rules.canOpen &&
            rules.canOpen(app)) {
            r.kind = ContentRoute::Kind::System;
            r.url = app;
            return r;
        }
    }
    if (url.isEmpty()) return r;
    const QUrl link(url);
    if (!shell::isWebUrl(link) && !UrlOpener::mayOpenOutside(link, shell::kStoreScheme)) return r;
    switch (shell::decideLinkWithoutNewWindow(link, rules.storeHost)) {
    case shell::LinkDecision::System:
        r.kind = ContentRoute::Kind::System;
        break;
    case shell::LinkDecision::StoreOpener:
        // A store decision for an address that isn't a web link gives None.
        r.kind = shell::isWebUrl(link) ? ContentRoute::Kind::StoreOpener : ContentRoute::Kind::None;
        break;
    default:
        return r;
    }
    r.url = link;
    return r;
}

}  // namespace

ContentRoute routeContent(int32_t type, const QString& id, const QString& url, const QString& scheme,
                          const RoutingRules& rules)
{
    switch (type) {
    case kContentWebCourse:
    case kContentWebCourse2:
        if (url.isEmpty()) return {};
        return screen("LVSWebrowserViewController", id, url);
    case kContentCourse:
    case kContentCoursePage:
        return screen("CourseDetailViewController", id);
    case kContentMemberTopic:
        return screen("InterestDetailController", id);
    case kContentOutsideLink:
        return outsideLink(url, scheme, rules);
    default:
        return {};
    }
}

ContentRoute routeCourse(const server::LVSCoursePtr& course, const RoutingRules& rules)
{
    if (!course) return {};
    // No scheme is passed for a course, so an outside link among courses is decided by its address
    // alone.
    return routeContent(course->contentType, course->cid, course->url, {}, rules);
}

ContentRoute routeBanner(const server::LVSBannerItem& item, const RoutingRules& rules)
{
    // Type 1 is an outside link and its cid isn't used. Type 2 opens as a web course whatever
    // ctype says, while type 3 goes by ctype.
    switch (item.type) {
    case 1:
        return routeContent(kContentOutsideLink, {}, item.url, item.urlScheme, rules);
    case 2:
        return routeContent(kContentWebCourse, item.cid, item.url, item.urlScheme, rules);
    case 3: {
        const int32_t type =
            (item.ctype == kContentWebCourse || item.ctype == kContentWebCourse2) ? kContentWebCourse : item.ctype;
        return routeContent(type, item.cid, item.url, item.urlScheme, rules);
    }
    default:
        return {};
    }
}

std::optional<QString> errorAlertText(const std::optional<server::LVError>& error, const QString& defaultMsg,
                                      const QString& banContact)
{
    // No value means no alert. The ban text replaces the caller's message, and the network hint
    // fills in when the message is still empty.
    if (!error || error->code == 0) return std::nullopt;
    QString message = defaultMsg;
    if (error->is(server::kBrisoltRequestErrorDomain, kServerCodeBanned))
        message = QString::fromUtf8(kBanText) + banContact;
    if (message.isEmpty()) message = QString::fromUtf8(kNetworkHintText);
    return message;
}

}  // namespace lv::community
