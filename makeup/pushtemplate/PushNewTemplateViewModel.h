#pragma once
// The new-template popup's logic: which page it shows, which links it loads,
// and when it closes. A link the command layer takes closes the popup and is
// not loaded; every other link (the first page included) loads in the popup.
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace lv::makeup {

class PushNewTemplateViewModel : public QObject {
    Q_OBJECT
public:
    // Answers true when the command layer took the link (a share, a screen, a promotion).
    using CommandHandler = std::function<bool(const QUrl&)>;

    explicit PushNewTemplateViewModel(CommandHandler commands, QObject* parent = nullptr);

    // The page of a push message's "param" ("url|..."): the first field when
    // there are at least two; nothing otherwise.
    static std::optional<QString> pageOfPushParam(const QString& param);

    // The page to load, or an empty URL when the text makes no web address
    // (only http and https pages are shown).
    QUrl pageUrl(const QString& text) const;
    // The navigation rule: false when the popup must not load the link.
    bool acceptNavigation(const QUrl& url);

    bool shown() const { return shown_; }
    void setShown(bool shown);

signals:
    void closeRequested();
    void shownChanged(bool shown);

private:
    CommandHandler commands_;
    bool shown_ = false;
};

}  // namespace lv::makeup
