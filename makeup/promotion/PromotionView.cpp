#include "PromotionView.h"

#include "MakeupArt.h"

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
    if (makeWebView) web_ = makeWebView(this);
    if (web_) {
        web_->setNavigationFilter([vm = vm_](const QUrl& url) { return vm->acceptNavigation(url); });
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

void PromotionView::load(const QUrl& url)
{
    const QUrl page = PromotionViewModel::pageUrl(url);
    if (!page.isEmpty()) vm_->setPromotionPage(page);
    if (web_ && !page.isEmpty()) web_->load(page);
}

void PromotionView::relayout()
{
    if (parentWidget()) setGeometry(parentWidget()->rect());
    const int W = width(), H = height();
    const QRect container((W - W) / 2, (H - 500) / 2, W, 500);
    const QRect web(container.x() + (W - 250) / 2, container.y() + (500 - 425) / 2, 250, 425);
    page_->setGeometry(web);
    star_->setGeometry(web.x() - 8, web.y() - 11, 28, 28);
    close_->setGeometry(web.right() + 1 - 17, web.y() - 17, 34, 34);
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
