// The post flows over stand-ins: a community facade without a server (the
// card shows its default picture and stars), a plain photo, a fake browser.
#include "PostFlowsShots.h"

#include "kit/NavigationController.h"
#include "kit/ViewController.h"
#include "makeupcard/UIMakeupView.h"
#include "makeupconfirm/DIYMakeupConfirmViewController.h"
#include "platform/fake_web_view.h"
#include "postpickers/PostMakeupSheets.h"
#include "promotion/PromotionView.h"
#include "server/lv_image_cache.h"
#include "server/lvs_manager.h"
#include "templaterating/LVSScore.h"
#include "templaterating/PostTemplateBar.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>

namespace {

// A screen showing the photo under the navigation bar, as the page's content.
lv::kit::ViewController* photoScreen(const QImage& photo, const QString& title)
{
    // The screen has no parent yet; the caller gives it to a navigation controller or to a host
    // widget.
    auto* vc = new lv::kit::ViewController;
    vc->setNavigationTitle(title);
    auto* label = new QLabel(vc);
    // Leaves 44 at the top for the navigation bar and 50 at the bottom, where the template bar
    // goes. The 474 between them is also the height limit for the scaled photo, so a square one
    // becomes 320 x 320, centred on the dark ground.
    label->setGeometry(0, 44, 320, 568 - 44 - 50);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet("background:#202020");
    label->setPixmap(QPixmap::fromImage(photo.scaled(320, 474, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    return vc;
}

}  // namespace

void postFlowShots(const QImage& photo, const std::function<void(QWidget*, const QString&)>& shoot)
{
    // Declared first so that the folder is removed last, after the manager and the image cache
    // that were given paths in it.
    QTemporaryDir scratch;
    lv::server::LVSTaskSchedule schedule;
    lv::server::LVSManager::Services ms;
    // The manager gets a bare pointer to the schedule, which must therefore be declared before it.
    ms.schedule = &schedule;
    ms.diskImageCache = lv::server::LVImageCache::createAt(scratch.path() + "/cache");
    ms.libraryFolder = scratch.path();
    lv::server::LVSManager manager(ms);
    lv::server::UIImageCache memory;

    {  // the post's makeup bar and the rating popup over it
        auto* page = photoScreen(photo, lv::kit::tr("makeup_title_tryon"));
        lv::kit::NavigationController nav(page);
        nav.resize(320, 568);
        nav.show();
        auto post = std::make_shared<LVSMakeupTemplate>();
        post->mid = "m1";
        lv::makeup::PostTemplateBarViewModel::Services s;
        s.manager = &manager;
        s.postTemplate = [post] { return post; };
        auto* bar = new lv::makeup::PostTemplateBar(new lv::makeup::PostTemplateBarViewModel(s), page);
        // Lets the navigation controller lay out the page first, since the bar's position is
        // worked out from the page's height.
        QApplication::processEvents();
        bar->setGeometry(0, page->height() - 50, 320, 50);
        bar->show();
        shoot(&nav, "60_post_template_bar");
        bar->rateButton()->click();
        // The score exists only if the click brought it up, hence the check; the shot is taken
        // either way.
        if (auto* score = bar->model()->score()) score->setRating(4);
        shoot(&nav, "61_post_template_rating");
    }
    {  // the makeup card in a post
        QWidget post;
        post.resize(320, 568);
        post.setStyleSheet("background:white");
        auto part = std::make_shared<lv::server::LVSCourseSecionContentMakeupPart>();
        part->score = 3.5f;
        part->actors = 128;
        part->mid = "m1";
        auto* card = new lv::makeup::UIMakeupView(
            &manager, &memory, nullptr, part, [](const lv::makeup::MakeupPartPtr&, const QByteArray&) {}, &post);
        card->setGeometry(10, 60, 300, 300);
        card->relayout();
        // The post's picture from a local file (no server here).
        const QString picture = scratch.path() + "/post.jpg";
        // The file must exist, and the local flag must be set, before the card is handed the path.
        photo.save(picture);
        card->setIsLocalFile(true);
        card->setImageUrl(picture);
        post.show();
        // The picture may arrive later through events, so up to 50 rounds wait for it. The sleep
        // matters because processEvents returns at once when nothing is pending. If no picture
        // comes, the card is shot as it is.
        for (int i = 0; i < 50 && card->shownImage().isNull(); ++i) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(10);
        }
        shoot(&post, "62_post_makeup_card");
    }
    {  // the photo sheet (try a post's makeup) and the model sheet (design)
        QWidget host;
        host.resize(320, 568);
        auto* page = photoScreen(photo, QStringLiteral("课程"));
        // Parented before the host is shown, so it appears along with it; a child added to a
        // visible widget would stay hidden until shown itself. The host then also deletes it.
        page->setParent(&host);
        page->setGeometry(0, 0, 320, 568);
        host.show();
        // Declared before the sheet that points to it, so it is destroyed after the sheet. The
        // same holds for the model selector below.
        lv::makeup::LVSMakeupImageSourceSelector source({});
        lv::makeup::ImageSourceSheet sourceSheet(&source, &host);
        source.startWithTemplate(std::make_shared<LVSMakeupTemplate>());
        shoot(&host, "63_post_makeup_photo_sheet");
        // Both sheets lie on the same host, so the first is closed before the second is opened and
        // shot.
        source.close();
        lv::makeup::LVSMakeupModelSelector models({});
        lv::makeup::ModelSheet modelSheet(&models, &host);
        models.start();
        shoot(&host, "64_post_makeup_model_sheet");
        models.close();
    }
    {  // the confirm screen of a designed look, turned once
        // An empty root gives the confirm screen something to be pushed on.
        auto* root = new lv::kit::ViewController;
        lv::kit::NavigationController nav(root);
        nav.resize(320, 568);
        nav.show();
        auto* confirm = new lv::makeup::DIYMakeupConfirmViewController(
            new lv::makeup::DIYMakeupConfirmViewModel(lv::Image(photo), "[Style]", {}));
        nav.push(confirm, false);
        shoot(&nav, "65_makeup_confirm");
        // A single click, so the two confirm shots differ by one turn.
        confirm->rotateButton()->click();
        shoot(&nav, "66_makeup_confirm_rotated");
    }
    {  // the locked template's promotion page
        auto* page = photoScreen(photo, lv::kit::tr("makeup_oneclick"));
        lv::kit::NavigationController nav(page);
        nav.resize(320, 568);
        nav.show();
        auto* view = new lv::makeup::PromotionView(
            new lv::makeup::PromotionViewModel({}, 9), [](QObject* p) { return new lv::FakeWebView(p); }, &nav);
        view->show();
        view->load(QUrl("http://127.0.0.1/promo/9"));
        shoot(&nav, "67_makeup_promotion");
        // Uses the page already loaded, so this shot shows the box over the same state as the one
        // before.
        view->showUploadBox(true);
        shoot(&nav, "68_makeup_promotion_upload");
    }
}
