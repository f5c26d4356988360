#pragma once
// The promotion overlay over the makeup page: black at 0.8 over the whole
// screen, a 250 x 425 web page with rounded corners centred in a 500-high
// container, a star at its top left and the close button centred on its top
// right corner.
#include "PromotionViewModel.h"

#include "platform/web_view.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace lv::makeup {

class PromotionView : public QWidget {
    Q_OBJECT
public:
    PromotionView(PromotionViewModel* model, const lv::WebViewFactory& makeWebView, QWidget* host);
    ~PromotionView() override;
    // Loads the page (only http and https).
    void load(const QUrl& url);
    // A follow-up page: a plain load, or the signed POST of the program's own
    // hosts.
    void loadRequest(const QUrl& url, bool post, const QByteArray& body, const lv::HttpHeaders& headers);
    // The upload box (100 x 100, its cancel button, a spinner and
    // "upload_loading") centred in the window; the page takes no touch while
    // it is up.
    void showUploadBox(bool shown);
    QWidget* uploadBox() const { return uploadBox_; }
    // A download of the page: the progress display over the page, which
    // takes no touch meanwhile.
    void showDownloading(bool shown);
    lv::WebView* webView() const { return web_; }
    QPushButton* closeButton() const { return close_; }
    QWidget* page() const { return page_; }

signals:
    void uploadCancelled();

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
    QPointer<QWidget> uploadBox_;
    QPointer<QWidget> progress_;
};

}  // namespace lv::makeup
