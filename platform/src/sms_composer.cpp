/*
 * Shows a message sheet over the host's whole window, with the body in an editable field between a
 * title bar and the space below. The cancel and send buttons both go through finish, which closes
 * the sheet and hands the result to done. Without a host there is no window to cover, and done
 * gets Failed at once.
 */
#include "platform/sms_composer.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace lv {

void DesktopSmsComposer::compose(QWidget* host, const QString& body, std::function<void(int)> done)
{
    QWidget* top = host ? host->window() : nullptr;
    if (!top) {
        if (done) done(Failed);
        return;
    }
    auto* sheet = new QWidget(top);
    sheet->setObjectName("smsComposer");
    sheet->setAttribute(Qt::WA_StyledBackground);
    sheet->setStyleSheet("#smsComposer { background: #f7f7f7; }");
    sheet->setGeometry(top->rect());
    auto* title = new QLabel(title_, sheet);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet("font-size: 17px; color: #000000;");
    // The title leaves 60 pixels on each side for the buttons: in a window 400 wide it is 280.
    title->setGeometry(60, 0, top->width() - 120, 44);
    auto* text = new QPlainTextEdit(body, sheet);
    text->setStyleSheet("background: white; border: 1px solid #d9d9d9; border-radius: 6px; font-size: 15px;");
    text->setGeometry(10, 54, top->width() - 20, 160);
    auto finish = [sheet, text, done](int result) {
        Q_UNUSED(text);
        // The sheet owns the button whose click is being handled, so its deletion has to wait for
        // the event loop.
        sheet->deleteLater();
        if (done) done(result);
    };
    auto* cancel = new QPushButton(cancel_, sheet);
    cancel->setGeometry(0, 0, 60, 44);
    cancel->setStyleSheet("border: none; color: #007aff; font-size: 15px; background: transparent;");
    QObject::connect(cancel, &QPushButton::clicked, sheet, [finish] { finish(SmsComposer::Cancelled); });
    auto* send = new QPushButton(send_, sheet);
    send->setGeometry(top->width() - 60, 0, 60, 44);
    send->setStyleSheet("border: none; color: #007aff; font-size: 15px; font-weight: bold; background: transparent;");
    QObject::connect(send, &QPushButton::clicked, sheet, [finish] { finish(SmsComposer::Sent); });
    sheet->show();
    sheet->raise();
}

}  // namespace lv
