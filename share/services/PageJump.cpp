/*
 * Turns the query of a page-jump command into a plan of plain data; no screen is touched here.
 * planPageJump compares the lower-cased action word with a fixed chain of words, and the matching
 * branch fills the plan fields its feature needs. photoFlow and settingsPage serve the words that
 * share a pattern. What depends on the running program, such as a source picture or a settings
 * entry, arrives ready in the context.
 */
#include "PageJump.h"

namespace lv::share {

namespace {

QString trimmedOrNone(const QVariant& v)
{
    return v.toString().trimmed();
}

bool leavesAsLink(const QUrl& url, const QString& storeScheme)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) return !url.host().isEmpty();
    return !storeScheme.isEmpty() && scheme == storeScheme.toLower();
}

// With a picture the stack goes back to the root and one screen is pushed; without one the album
// opens. changeSourceWithout tells whether the second case also sets photoSource to 0 ("mlcz") or
// leaves the optional unset ("mfmy").
void photoFlow(PageJumpPlan& p, const PageJumpContext& c, bool changeSourceWithout)
{
    if (c.hasSourceImage) {
        p.popToRoot = true;
        p.photoSource = 3;
        if (c.sourceIsEngineResult) {
            p.replaceEngineImage = true;
            p.push = {"MakeupPageViewController"};
        } else {
            p.push = {"FaceDetectViewController"};
        }
    } else {
        if (changeSourceWithout) p.photoSource = 0;
        p.openAlbum = true;
    }
}

void settingsPage(PageJumpPlan& p, const PageJumpContext& c, const QString& storeScheme, const char* endpoint,
                  const char* titleKey)
{
    if (!c.settingEntry.isEmpty()) {
        const QUrl url(c.settingEntry.value("url").toString());
        // A redirect entry does not fall back to the in-app browser: when leavesAsLink refuses the
        // address, the plan keeps its word but opens nothing.
        if (c.settingEntry.value("redirect").toInt() == 1) {
            if (leavesAsLink(url, storeScheme)) p.openOutside = url;
            return;
        }
        p.browserUrl = url;
        p.browserTitle = c.settingEntry.value("title").toString();
        p.browserFlags = 1;
        p.browserButtonFlags = 8;
        return;
    }
    p.browserEndpoint = QLatin1String(endpoint);
    p.browserTitle = QLatin1String(titleKey);  // a localisation key
    p.browserFlags = 8;
    p.browserButtonFlags = 8;
}

}  // namespace

PageJumpPlan planPageJump(const QVariantMap& query, const PageJumpContext& c, const QString& storeScheme)
{
    PageJumpPlan p;
    const QString word = query.value("action").toString().toLower();
    if (word == "mlcz") {
        p.dismissFirst = true;
        p.event = "overall_makeup";
        p.faceType = 0;
        photoFlow(p, c, true);
    } else if (word == "mlzp") {
        p.dismissFirst = true;
        p.popToRoot = true;
        p.event = "overall_selfcapture";
        p.faceType = 1;
        p.push = {"CameraViewController"};
    } else if (word == "mfmy") {
        p.dismissFirst = true;
        p.event = "overall_beautify";
        p.faceType = 2;
        photoFlow(p, c, false);
    } else if (word == "pt") {
        p.dismissFirst = true;
        p.event = "overall_pintu";
        p.faceType = 3;
        p.resetTray = true;
        p.addImageToTray = c.hasSourceImage;
        p.openAlbum = true;
    } else if (word == "tjghy") {
        p.dismissFirst = true;
        p.push = {"InvitationViewController"};
        p.pushAnimated = true;
        const QString title = trimmedOrNone(query.value("title"));
        const QString message = trimmedOrNone(query.value("description"));
        // Text of blanks trims to nothing and its key is left out, so a reader of params meets no
        // empty title or message.
        if (!title.isEmpty()) p.params.insert("rmdTitle", title);
        if (!message.isEmpty()) p.params.insert("rmdMessage", message);
    } else if (word == "xksl") {
        settingsPage(p, c, storeScheme, "DefaultFavouriteUrl", "module_favourite");
    } else if (word == "xktj") {
        settingsPage(p, c, storeScheme, "AppRmd", "application_recommend_title");
    } else if (word == "nsxy") {
        p.dismissFirst = true;
        p.popToRoot = true;
        p.push = {"SocialEntranceViewController"};
    } else if (word == "mypage") {
        p.dismissFirst = true;
        p.setStack = {"SocialEntranceViewController", "SocialAccountViewController"};
    } else if (word == "dhxk") {
        p.dismissFirst = true;
        if (c.feedbackInStack)
            p.backToFeedback = true;
        else
            p.push = {"FeedbackViewController"};
    } else if (word == "article") {
        p.dismissFirst = true;
        p.setStack = {"SocialEntranceViewController"};
        const int ctype = query.value("ctype").toString().toInt();
        const QString cid = query.value("cid").toString();
        const QString url = query.value("url").toString();
        // A ctype that is missing or not a number converts to 0 and matches no case, which leaves
        // the entrance screen alone in the stack; 100 or 102 without a url ends the same way.
        if (ctype == 100 || ctype == 102) {
            if (!url.isEmpty()) {
                p.setStack << "LVSWebrowserViewController";
                p.params = {{"cid", cid}, {"url", url}};
            }
        } else if (ctype == 101 || ctype == 200) {
            p.setStack << "CourseDetailViewController";
            p.params = {{"cid", cid}};
        } else if (ctype == 201) {
            p.setStack << "InterestDetailController";
            p.params = {{"cid", cid}};
        }
    } else {
        return {};
    }
    // Set last, on the recognised path alone: ShareApi::handlePageJump takes an empty word as the
    // sign to do nothing.
    p.word = word;
    return p;
}

}  // namespace lv::share
