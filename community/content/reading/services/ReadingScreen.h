#pragma once
// What the reading screens share on screen: the services they are handed,
// the waiting animation, the retry view after a failed first load, the
// bottom bar of the detail screens and opening content by its type.
#include "CommunityCommon.h"
#include "MakeupTryOn.h"

#include "services/ShellPorts.h"
#include "social/SocialBaseViewController.h"

#include "platform/web_view.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace lv::shell {
class ScreenRouter;
}
namespace lv::server {
class UIImageCache;
}

namespace lv::community {

class MakeupTryOn;
class ReadingTable;
class RowImages;

// A course or topic as the share sheet shares it: a web page with a thumbnail.
struct SharePage {
    QString title;
    QString description;
    QString thumbnailUrl;
    QString shareUrl;
};
SharePage sharePageOf(const server::LVSCourseDetail& course);

// A signed request for a web page: the address, the body and the headers.
struct SignedPage {
    QUrl url;
    QByteArray body;
    lv::HttpHeaders headers;
};

struct ReadingServices {
    CommunityServices community;  // the community base screen's (router, opener, sign-in sheet)
    CommunityEnv env;             // its signIn is set by each screen to its own sign-in sheet
    QString cacheFolder;          // the community folder (the feed's cache)
    WebViewFactory webViews;      // the web course's page (null: no page)
    // The share layer of a web page (commands and the callback page), made for
    // `owner` and living no longer; `succeeded` runs after a successful share
    // of one of its commands. Empty: commands are refused.
    std::function<shell::ShareHandler*(QObject* owner, std::function<void()> succeeded)> makeShareHandler;
    // The server client's signed request for a page (no parameters), which a
    // web view posts; empty: pages load as plain requests.
    std::function<SignedPage(const QUrl&)> signPage;
    // Makes the share sheet over `host` (a child of it), showing `page`; `waiting` shows
    // or hides the owner's waiting view while the thumbnail is fetched. Empty: the
    // router's "ShareActivity" screen opens instead.
    std::function<QWidget*(QWidget* host, const SharePage& page, std::function<void(bool shown)> waiting)>
        makeShareSheet;
    // The makeup studio's card logic and photo sheet for trying a makeup on
    // over `host`; empty: makeup cards have no try-on button.
    std::function<MakeupTryOnPorts(QWidget* host)> makeupTryOn;
};

// Gives the navigation bar's sort button its text (with the drop-down mark)
// and centres it, wide enough for the text in the user's language.
void setNavSortText(QPushButton* button, const QString& text);
// A sort button on the navigation bar of `nav` (its title's place), white
// with a pink frame; the screen that asked owns it.
QPushButton* makeNavSortButton(kit::NavigationController* nav);

// The program's in-memory picture cache (none without a context).
server::UIImageCache* memoryImageCache(const ReadingServices& services);

// Shows the favourite icon (its picture, or a star when the picture is missing).
void setFavoriteIcon(QLabel* label, const QString& name);

class ReadingScreen : public SocialBaseViewController {
    Q_OBJECT

public:
    explicit ReadingScreen(ReadingServices services, QWidget* parent = nullptr);
    // The share centre's answer to a share from this screen's share sheet
    // (the sheet is already hidden and the answer shown).
    virtual void shareAnswered(int shareType, int statusCode)
    {
        Q_UNUSED(shareType);
        Q_UNUSED(statusCode);
    }

    const ReadingServices& reading() const { return s_; }
    void startWaiting() { startSoicalWaiting(); }
    void stopWaiting() { stopSoicalWaiting(); }
    // The retry view over the area under the bar: "加载失败" / "点击重试".
    void showRetryView(std::function<void()> retry);
    void hideRetryView();
    bool retryViewShown() const { return retry_ != nullptr; }
    // Opens a screen of the router by name (composer and user pages).
    void openScreen(const shell::ScreenRequest& request);
    // The share sheet over this screen with the course (none: nothing happens);
    // it replaces the sheet opened before.
    void openShareSheet(const server::LVSCourseDetailPtr& course);
    QWidget* shareView() const { return shareView_; }
    void networkAlert();
    // The report popup over this screen (section -1: the whole article; empty comment: none).
    void openReportPopup(const QString& cid, int32_t sectionId, const QString& commentId);
    // The sort popup over this screen; `chosen` gets the entry's value, or the
    // number of entries for a tap beside them.
    void openSortPopup(bool sections, int current, std::function<void(int)> chosen);
    // The picture viewer grown from `rect` (screen coordinates) over the shown
    // picture, fetching `url` (the full size) when it is given.
    void openPicture(const QPixmap& shown, const QRect& rect, const QString& url);
    // The like button `button` (in the coordinates of row (section, row) of
    // `table`) was tapped: a "+1" rises 25 points from beside it when the
    // floor is now liked, a "-1" sinks back to it when not, over half a second.
    void animateLike(ReadingTable* table, int section, int row, const QRectF& button, bool liked);
    // A tap at `pos` on the content part row (section, row) of `table`: the
    // try-on button of a makeup card tries the makeup on; elsewhere on a
    // picture (or a card) the picture opens in the viewer once it is shown.
    void tapContentPart(ReadingTable* table, const RowImages* images, int section, int row,
                        const server::LVSContentPartPtr& part, double offset, QPointF pos, MakeupTryOn* tryOn);
    // Makes `tryOn` try makeups on over this screen (when the program can),
    // blocks touches while a card fetches and closes its sheet when the
    // screen leaves.
    void attachMakeupTryOn(MakeupTryOn* tryOn, QWidget* repaint);
    void viewWillDisappear(bool animated) override;

protected:
    // A white bar of 44 points at the bottom: comment (title), share and
    // favourite buttons; returns the favourite icon label.
    QLabel* addBottomBar(const QString& commentTitle, std::function<void()> comment, std::function<void()> share,
                         std::function<void()> favorite);
    void resizeEvent(QResizeEvent* e) override;

private:
    ReadingServices s_;
    QPointer<QPushButton> retry_;
    QPointer<QWidget> shareView_;
    QPointer<MakeupTryOn> tryOn_;
};

}  // namespace lv::community
