/*
 * Connects a detail view model to its screen and table, and packs the composer's arguments into a
 * screen request. Control mostly runs one way, from the view model's signals to the screen; the
 * table's pull-down is the connection that calls back into the view model. The lambdas capture raw
 * pointers, so the icon, table and hit areas must live as long as the screen and view model do.
 */
#include "DetailScreen.h"

#include "kit/Assets.h"

namespace lv::community {

using namespace lv::server;

// Call it once per screen: a second call would double each connection, and so each toast and
// opened page.
void wireDetailScreen(ReadingScreen* screen, DetailViewModel* vm, ReadingTable* table, RowImages* images,
                      QLabel* favoriteIcon, const RowHits* hits)
{
    // The signal reports changes only, so the present icon is set here first.
    setFavoriteIcon(favoriteIcon, vm->favoriteIconName());
    QObject::connect(images, &RowImages::arrived, table->viewport(), qOverload<>(&QWidget::update));
    QObject::connect(vm, &DetailViewModel::waitingChanged, screen,
                     [screen](bool on) { on ? screen->startWaiting() : screen->stopWaiting(); });
    QObject::connect(vm, &DetailViewModel::refreshEnded, table, [table](bool) { table->endRefreshing(); });
    QObject::connect(vm, &DetailViewModel::favoriteIconChanged, screen,
                     [favoriteIcon](const QString& n) { setFavoriteIcon(favoriteIcon, n); });
    QObject::connect(vm, &DetailViewModel::toast, screen,
                     [screen](const QString& t) { screen->showToast(kit::tr(t)); });
    QObject::connect(vm, &DetailViewModel::networkAlert, screen, &ReadingScreen::networkAlert);
    QObject::connect(vm, &DetailViewModel::openUserPage, screen, [screen](LVSAuthorPtr a) {
        shell::ScreenRequest r(QStringLiteral("AccountViewController"));
        r.contentId = a ? a->aid : QString();
        screen->openScreen(r);
    });
    QObject::connect(vm, &DetailViewModel::openShare, screen,
                     [screen](LVSCourseDetailPtr detail) { screen->openShareSheet(detail); });
    QObject::connect(vm, &DetailViewModel::openReport, screen, &ReadingScreen::openReportPopup);
    // During the first load a pull-down starts no request, so the table's refresh state is ended
    // here at once.
    QObject::connect(table, &kit::ListView::refreshRequested, vm, [vm, table] {
        if (vm->canRefresh())
            vm->refresh(true);
        else
            table->endRefreshing();
    });
    screen->attachMakeupTryOn(vm->makeupTryOn(), table->viewport());
    // The heart's rectangle is looked up when the signal fires, from the hit areas of that painted
    // row; a row without an entry yields an empty rectangle.
    QObject::connect(
        vm, &DetailViewModel::likeAnimated, screen, [screen, table, hits](int section, int row, bool liked) {
            screen->animateLike(table, section, row, hits->value({section, row}).value(QStringLiteral("like")), liked);
        });
}

// The section id travels in `flags`, and `comment` stays unset when no comment is being answered.
shell::ScreenRequest composerRequest(int mode, int32_t sectionId, const QString& cid, const LVSCommentPtr& atComment,
                                     bool makeupSupported)
{
    shell::ScreenRequest r(QStringLiteral("SocialSendToViewController"));
    r.type = mode;
    r.contentId = cid;
    r.flags = sectionId;
    if (atComment) r.comment = QVariant::fromValue(atComment);
    r.makeupSupported = makeupSupported;
    return r;
}

}  // namespace lv::community
