/*
 * Keeps one card per makeup part and turns the cards' reports into signals and a photo sheet. A
 * tap goes through prepare(), which makes the card on first use; the card then answers through two
 * hooks, one ending in setLoading() and one in openAddMakeupBar(). All cards share one sheet and
 * the count blocked_, which decides when touches are blocked.
 */
#include "MakeupTryOn.h"

#include <QPointer>

namespace lv::community {

MakeupTryOn::~MakeupTryOn()
{
    // The cards give their fetches up; nothing of that comes back here.
    ports_ = {};
    cards_.clear();
    if (sheet_) sheet_->close();
}

void MakeupTryOn::prepare(const MakeupPartPtr& part)
{
    if (!part || !ports_.makeCard || cards_.count(part)) return;
    QPointer<MakeupTryOn> self(this);
    // The hook holds the part weakly, so a card that outlives its entry doesn't keep the part
    // alive.
    std::weak_ptr<server::LVSCourseSecionContentMakeupPart> weak(part);
    MakeupCardHooks hooks;
    hooks.loadingChanged = [self, weak](bool on) {
        if (auto p = weak.lock(); self && p) self->setLoading(p, on);
    };
    hooks.completion = [self](const MakeupPartPtr& p, const QByteArray& data) {
        if (self) self->openAddMakeupBar(p, data);
    };
    // The entry exists before the card, so a card that reports at once finds it.
    Entry& e = cards_[part];
    e.card = ports_.makeCard(part, std::move(hooks));
}

void MakeupTryOn::tap(const MakeupPartPtr& part)
{
    prepare(part);
    const auto it = cards_.find(part);
    if (it != cards_.end() && it->second.card) it->second.card->tap();
}

bool MakeupTryOn::loading(const MakeupPartPtr& part) const
{
    const auto it = cards_.find(part);
    return it != cards_.end() && it->second.loading;
}

void MakeupTryOn::setLoading(const MakeupPartPtr& part, bool on)
{
    const auto it = cards_.find(part);
    if (it == cards_.end() || it->second.loading == on) return;
    it->second.loading = on;
    const bool was = blocked_ > 0;
    // Counts the loading cards, so the signal goes out only on leaving or reaching zero: two
    // overlapping fetches give 1, 2, 1, 0 and emit at the first and last step.
    blocked_ += on ? 1 : -1;
    if ((blocked_ > 0) != was) emit touchesBlocked(blocked_ > 0);
    emit cardChanged();
}

void MakeupTryOn::openAddMakeupBar(const MakeupPartPtr& part, const QByteArray& data)
{
    if (!part) return;
    auto makeup = std::make_shared<LVSMakeupTemplate>();
    makeup->mid = part->mid;
    makeup->score = part->score;
    makeup->templateData = data;
    last_ = makeup;
    if (!sheet_) {
        if (!ports_.makeSheet) return;
        sheet_ = ports_.makeSheet();
        if (!sheet_) return;
    }
    sheet_->startWithTemplate(makeup);
}

void MakeupTryOn::closeAddMakeupBar()
{
    if (!sheet_) return;
    // Emptied before close(), so sheetOpen() is already false while the sheet closes.
    auto sheet = std::move(sheet_);
    sheet->close();
}

void MakeupTryOn::clearCards()
{
    const bool was = blocked_ > 0;
    blocked_ = 0;
    // Taken out first: a card that reports while it goes finds no entry.
    auto old = std::move(cards_);
    cards_.clear();
    old.clear();
    if (was) emit touchesBlocked(false);
}

}  // namespace lv::community
