#pragma once
// The promotion page of a locked template: which links load in it. A link of
// the command scheme never loads: the unlock command ("/unlock" with no "id"
// or the locked template's id) unlocks the template, any other command goes
// to the share commands. Commands count only while the page shown is the
// promotion page itself (the host it was opened on): a page the user followed
// elsewhere cannot unlock. A store link (its host is configuration, http or
// https) remembers the unlock attempt and opens outside; other links go
// through the link rules first and load only when those do not take them: a
// store sheet ("ep=opennewwindow"), which has no in-program form here, opens
// outside as a store link does and remembers the attempt too; an install
// link opens outside. Only http and https pages load.
#include "base/LinkRules.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

namespace lv::makeup {

class PromotionViewModel : public QObject {
    Q_OBJECT
public:
    struct Services {
        QString commandScheme = QStringLiteral("lumvi");
        // The store's web host (the program's one unless told another; empty: no store links).
        QString storeHost = lv::shell::storeHost();
        std::function<bool(const QUrl&)> handleCommand;  // share commands
        std::function<void(const QUrl&)> openExternal;
        std::function<void()> tryUnlock;    // remembers a store attempt
        std::function<QUrl()> currentPage;  // the page shown now (empty before the first)
    };
    PromotionViewModel(Services services, qint64 lockedTemplateId, QObject* parent = nullptr);

    // The first page: empty unless http or https.
    static QUrl pageUrl(const QUrl& url);
    // The navigation rule: false when the page must not load the link.
    bool acceptNavigation(const QUrl& url);
    // The promotion page the overlay opened; commands come only from its host.
    void setPromotionPage(const QUrl& page) { promotionPage_ = page; }
    void setCurrentPage(std::function<QUrl()> current) { s_.currentPage = std::move(current); }
    void setCommandHandler(std::function<bool(const QUrl&)> handle) { s_.handleCommand = std::move(handle); }

signals:
    void unlockRequested();
    void closeRequested();

private:
    Services s_;
    const qint64 lockedId_;
    QUrl promotionPage_;
};

}  // namespace lv::makeup
