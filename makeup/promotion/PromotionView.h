#pragma once
// The promotion overlay over the makeup page: black at 0.8 over the whole
// screen, a 250 x 425 web page with rounded corners centred in a 500-high
// container, a star at its top left and the close button centred on its top
// right corner.
#include "PromotionViewModel.h"

#include "platform/web_view.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace lv::makeup {

class PromotionView : public QWidget {
    Q_OBJECT
public:
    PromotionView(PromotionViewModel* model, const lv::WebViewFactory& makeWebView, QWidget* host);
    // Loads the page (only http and https).
    void load(const QUrl& url);
    lv::WebView* webView() const { return web_; }
    QPushButton* closeButton() const { return close_; }
    QWidget* page() const { return page_; }

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void relayout();

    PromotionViewModel* vm_;
    lv::WebView* web_ = nullptr;
    QWidget* page_ = nullptr;
    QLabel* star_;
    QPushButton* close_;
};

}  // namespace lv::makeup
