#pragma once
// The new-template popup: a window over the whole screen that dims it (black
// at 0.7) and holds a 245 x 335 web page with a close button, above every
// other window. Shown and closed with a short zoom.
#include "pushtemplate/PushNewTemplateViewModel.h"

#include "platform/web_view.h"

#include <QPointer>
#include <QWidget>

class QPushButton;
class QVariantAnimation;

namespace lv::makeup {

class PushNewTemplate : public QWidget {
    Q_OBJECT
public:
    // `screen`: the screen's bounds; `makeWebView`: the browser engine (a fake in tests).
    PushNewTemplate(const QRect& screen, const WebViewFactory& makeWebView,
                    PushNewTemplateViewModel::CommandHandler commands, QWidget* parent = nullptr);

    // Loads the page; a text that makes no web address loads nothing.
    void setUrl(const QString& text);
    void show();
    void close();

    PushNewTemplateViewModel* viewModel() const { return model_; }
    WebView* webView() const { return web_; }
    QWidget* panel() const { return panel_; }
    QPushButton* closeButton() const { return close_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void animate(double from, double to, int ms, bool hideAtEnd);
    void layoutPanel(double scale);

    PushNewTemplateViewModel* model_;
    WebView* web_ = nullptr;
    QWidget* panel_;
    QPushButton* close_;
    QPointer<QVariantAnimation> animation_;
    double progress_ = 1.0;  // 0.1 .. 1: scale; alpha follows
};

}  // namespace lv::makeup
