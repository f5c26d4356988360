#pragma once
// The text-message composer: a desktop has no messaging service, so the
// program's composer shows the message in a sheet of its own with Send and
// Cancel, and reports what the user chose. Tests use a recording one.
#include <QString>
#include <QWidget>

#include <functional>

namespace lv {

class SmsComposer {
public:
    enum Result { Cancelled = 0, Sent = 1, Failed = 2 };
    virtual ~SmsComposer() = default;
    virtual bool canSendText() const { return true; }
    // Shows the composer over `host` with `body`; `done` gets the result.
    virtual void compose(QWidget* host, const QString& body, std::function<void(int result)> done) = 0;
};

// The sheet over the program's window, with its title and button texts.
class DesktopSmsComposer : public SmsComposer {
public:
    DesktopSmsComposer(QString title = QStringLiteral("新信息"), QString cancel = QStringLiteral("取消"),
                       QString send = QStringLiteral("发送"))
        : title_(std::move(title)), cancel_(std::move(cancel)), send_(std::move(send))
    {
    }
    void compose(QWidget* host, const QString& body, std::function<void(int result)> done) override;

private:
    QString title_, cancel_, send_;
};

}  // namespace lv
