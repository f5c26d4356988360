/*
 * Lays a web page, a star and a close button over the host and connects the page to its view
 * model. The web view asks the model about each navigation, and the model asks back for the page's
 * current address. The view takes ownership of the model and follows the host's size through an
 * event filter. While an upload or a download is shown, the page is closed to the mouse.
 */
#include "PromotionView.h"

#include "MakeupArt.h"
#include "kit/Assets.h"
#include "kit/Hud.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

namespace lv::makeup {

PromotionView::PromotionView(PromotionViewModel* model, const lv::WebViewFactory& makeWebView, QWidget* host)
    : QWidget(host), vm_(model)
{
    vm_->setParent(this);
    // The factory may be empty or return nothing; a blank white page then takes the web view's
    // place, so layout and the busy displays work the same.
    if (makeWebView) web_ = makeWebView(this);
    if (web_) {
        web_->setNavigationFilter([vm = vm_](const QUrl& url) { return vm->acceptNavigation(url); });
        // The model keeps this callback, so it holds a guarded pointer and gives an empty address
        // once the web view is gone.
        vm_->setCurrentPage([web = QPointer<lv::WebView>(web_)] { return web ? web->url() : QUrl(); });
        page_ = web_->widget();
        page_->setParent(this);
    } else {
        page_ = new QWidget(this);
        page_->setStyleSheet("background:white");
    }
    star_ = new QLabel(this);
    star_->setPixmap(starPixmap(StarKind::Full, QSize(28, 28)));
    star_->setScaledContents(true);
    close_ = new QPushButton(this);
    close_->setFlat(true);
    close_->setIcon(QIcon(namedOrGlyph("share_promotion_off", QSize(34, 34), QStringLiteral("✕"), QColor("#ffffff"))));
    close_->setIconSize(QSize(34, 34));
    close_->setStyleSheet("QPushButton{border:none;background:transparent}");
    connect(close_, &QPushButton::clicked, vm_, &PromotionViewModel::closeRequested);
    if (host) host->installEventFilter(this);
    relayout();
}

// The upload box sits on the window, not on the overlay: it goes with it.
PromotionView::~PromotionView()
{
    if (uploadBox_) uploadBox_->deleteLater();
}

// The promotion page is recorded before loading, because the navigation filter compares hosts
// against it. An address that is not http or https changes nothing.
void PromotionView::load(const QUrl& url)
{
    const QUrl page = PromotionViewModel::pageUrl(url);
    if (!page.isEmpty()) vm_->setPromotionPage(page);
    if (web_ && !page.isEmpty()) web_->load(page);
}

// Leaves the recorded promotion page as it is, so commands from a follow-up page on another host
// are still refused.
void PromotionView::loadRequest(const QUrl& url, bool post, const QByteArray& body, const lv::HttpHeaders& headers)
{
    if (!web_ || PromotionViewModel::pageUrl(url).isEmpty()) return;
    if (post)
        web_->post(url, body, headers);
    else
        web_->load(url);
}

void PromotionView::showUploadBox(bool shown)
{
    // An earlier box is dropped first, so repeated calls never stack two. Deletion is deferred
    // because a handler of uploadCancelled can get here from inside the box's own button click.
    if (uploadBox_) uploadBox_->deleteLater();
    uploadBox_ = nullptr;
    // Qt applies this attribute to the page's children too; the box is a child of the window, so
    // its cancel button still takes clicks.
    page_->setAttribute(Qt::WA_TransparentForMouseEvents, shown);
    if (!shown) return;
    QWidget* host = window() ? window() : this;
    auto* box = new QWidget(host);
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet("background: rgba(0, 0, 0, 204); border-radius: 10px;");
    box->setGeometry((host->width() - 100) / 2, (host->height() - 100) / 2, 100, 100);
    auto* cancel = new QPushButton(box);
    cancel->setFlat(true);
    cancel->setIcon(
        QIcon(namedOrGlyph("share_btn_cancel_upload", QSize(12, 12), QStringLiteral("✕"), QColor("#cccccc"))));
    cancel->setIconSize(QSize(12, 12));
    cancel->setStyleSheet("QPushButton{border:none;background:transparent}");
    cancel->setGeometry(80, 8, 12, 12);
    connect(cancel, &QPushButton::clicked, this, &PromotionView::uploadCancelled);
    auto* spinner = new lv::kit::Hud(box, {}, lv::kit::Hud::Mode::Indicator, -12, QSize(40, 40));
    spinner->setStyleSheet("background: transparent;");
    auto* text = new QLabel(lv::kit::tr(QStringLiteral("upload_loading")), box);
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet("color: white; background: transparent; font-size: 16px;");
    text->setGeometry(0, 66, 100, 20);
    box->show();
    box->raise();
    uploadBox_ = box;
}

void PromotionView::showDownloading(bool shown)
{
    page_->setAttribute(Qt::WA_TransparentForMouseEvents, shown);
    if (progress_) progress_->deleteLater();
    progress_ = nullptr;
    if (shown) {
        progress_ = new lv::kit::Hud(page_, lv::kit::tr(QStringLiteral("upload_loading")));
        progress_->show();
        progress_->raise();
    }
}

// For a 375 x 667 host the container starts at y 83 and the page at (62, 120). The star goes to
// (54, 109), and the close button to (295, 103), which centres its 34 x 34 on the page's corner at
// (312, 120).
void PromotionView::relayout()
{
    if (parentWidget()) setGeometry(parentWidget()->rect());
    const int W = width(), H = height();
    const QRect container((W - W) / 2, (H - 500) / 2, W, 500);
    const QRect web(container.x() + (W - 250) / 2, container.y() + (500 - 425) / 2, 250, 425);
    page_->setGeometry(web);
    star_->setGeometry(web.x() - 8, web.y() - 11, 28, 28);
    close_->setGeometry(web.right() + 1 - 17, web.y() - 17, 34, 34);
    // Both overlap the page and would be partly hidden beneath it if not raised.
    star_->raise();
    close_->raise();
}

bool PromotionView::eventFilter(QObject* o, QEvent* e)
{
    if (o == parentWidget() && e->type() == QEvent::Resize) relayout();
    return QWidget::eventFilter(o, e);
}

void PromotionView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, int(0.8 * 255)));
}

}  // namespace lv::makeup
