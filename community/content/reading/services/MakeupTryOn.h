#pragma once
// Trying on the makeup of a course or topic. The makeup card behind a
// painted "makeup" part fetches the makeup's style text ahead of the tap and
// reports loading while a tap waits for it (the screen then takes no
// touches); once the text is there, the photo sheet opens with the makeup,
// or starts again with it when it is open already. The card's logic and the
// sheet belong to the makeup studio: the program hands them in as ports.
#include "server/lvs_makeup_records.h"
#include "server/lvs_models.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>

namespace lv::community {

using MakeupPartPtr = std::shared_ptr<server::LVSCourseSecionContentMakeupPart>;

// The photo sheet a makeup is tried on from (camera, album, model photo).
class MakeupSourceSheet {
public:
    virtual ~MakeupSourceSheet() = default;
    virtual void startWithTemplate(std::shared_ptr<LVSMakeupTemplate> makeup) = 0;
    virtual void close() = 0;
};

// The try-on button of one makeup card.
class MakeupCard {
public:
    virtual ~MakeupCard() = default;
    virtual void tap() = 0;
};

struct MakeupCardHooks {
    std::function<void(bool loading)> loadingChanged;
    // The card has the makeup's style text (after a tap).
    std::function<void(const MakeupPartPtr& part, const QByteArray& data)> completion;
};

struct MakeupTryOnPorts {
    // The card logic of `part`; it may start fetching at once.
    std::function<std::unique_ptr<MakeupCard>(const MakeupPartPtr& part, MakeupCardHooks hooks)> makeCard;
    // The photo sheet over the screen.
    std::function<std::unique_ptr<MakeupSourceSheet>()> makeSheet;
};

class MakeupTryOn : public QObject {
    Q_OBJECT
public:
    explicit MakeupTryOn(QObject* parent = nullptr) : QObject(parent) {}
    ~MakeupTryOn() override;

    void setPorts(MakeupTryOnPorts ports) { ports_ = std::move(ports); }
    // Whether makeups can be tried on (the program handed the card in).
    bool available() const { return bool(ports_.makeCard); }
    // Makes the card of `part` unless it exists (it starts its fetch).
    void prepare(const MakeupPartPtr& part);
    // The try-on button of the card of `part`.
    void tap(const MakeupPartPtr& part);
    bool loading(const MakeupPartPtr& part) const;
    // The card handed the style text over: the sheet opens with the makeup
    // (its id and rating from the part), or starts again when open.
    void openAddMakeupBar(const MakeupPartPtr& part, const QByteArray& data);
    // The screen leaves: the sheet closes and goes.
    void closeAddMakeupBar();
    bool sheetOpen() const { return bool(sheet_); }
    std::shared_ptr<LVSMakeupTemplate> lastTemplate() const { return last_; }
    // A new course or topic: the cards of the old one go.
    void clearCards();

signals:
    // True while a card fetches after a tap: the screen takes no touches.
    void touchesBlocked(bool blocked);
    // A card's loading state changed (its row is drawn again).
    void cardChanged();

private:
    struct Entry {
        std::unique_ptr<MakeupCard> card;
        bool loading = false;
    };
    void setLoading(const MakeupPartPtr& part, bool loading);

    MakeupTryOnPorts ports_;
    std::unique_ptr<MakeupSourceSheet> sheet_;
    std::shared_ptr<LVSMakeupTemplate> last_;
    std::map<MakeupPartPtr, Entry, std::owner_less<MakeupPartPtr>> cards_;
    int blocked_ = 0;
};

}  // namespace lv::community
