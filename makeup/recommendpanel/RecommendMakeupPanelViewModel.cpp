/*
 * Keeps track of which recommended look is worn and which info panel shows. A tap enters through
 * select(), which parses the look and hands it to the page; followPage(), run on the page's
 * signals, works out the worn look and whether a panel belongs in view. The show and close methods
 * set the panel state and emit panelChanged for the view to redraw. The preference for large or
 * small lives in the workflow state, so it outlasts this object.
 */
#include "RecommendMakeupPanelViewModel.h"

#include "common/BeautyHelper.h"
#include "common/DataSourceController.h"

namespace lv::makeup {

// Null pointers are dropped along with foreign entries, so the result has no gaps and its indexes
// can serve directly as button numbers.
RecommendMakeupPanelViewModel::Items RecommendMakeupPanelViewModel::itemsOf(const QVariantList& list)
{
    Items out;
    for (const QVariant& v : list)
        if (v.canConvert<lv::server::RecommendMakeupItemPtr>())
            if (auto item = v.value<lv::server::RecommendMakeupItemPtr>()) out << item;
    return out;
}

RecommendMakeupPanelViewModel::RecommendMakeupPanelViewModel(MakeupPageViewModel* page, Items items, Services services,
                                                             QObject* parent)
    : QObject(parent), page_(page), items_(std::move(items)), s_(std::move(services))
{
    if (!page_) return;
    connect(page_, &MakeupPageViewModel::templateBarChanged, this, &RecommendMakeupPanelViewModel::followPage);
    connect(page_, &MakeupPageViewModel::imageChanged, this, &RecommendMakeupPanelViewModel::followPage);
    // A recommended look may already be worn when this object is made, so the state is taken over
    // without waiting for a signal.
    followPage();
}

// False for an index out of range, an item without a mid, no lookData service, and data that is
// absent or empty.
bool RecommendMakeupPanelViewModel::hasData(int i) const
{
    const auto it = item(i);
    if (!it || it->mid.isEmpty() || !s_.lookData) return false;
    const std::optional<QByteArray> data = s_.lookData(it->mid);
    return data && !data->isEmpty();
}

QString RecommendMakeupPanelViewModel::iconUrl(int i) const
{
    return hasData(i) ? item(i)->icon : QString();
}

bool RecommendMakeupPanelViewModel::select(int i)
{
    if (!page_ || i < 0 || i >= count()) return false;
    // Counted before the checks below, so a tap on a look that has not arrived is recorded too.
    if (s_.analytics) s_.analytics->event("makeup_today", QString());
    const auto it = item(i);
    // The whole-look bar needs its own first template, because the position passed below counts it
    // as 0.
    if (it->mid.isEmpty() || !s_.lookData || !s_.templates || s_.templates->templates("entire").isEmpty()) return false;
    const std::optional<QByteArray> data = s_.lookData(it->mid);
    if (!data || data->isEmpty()) return false;
    // Data that yields no parameters does not stop the tap: a default NivolaParam is applied
    // instead.
    auto look = NivolaParam::nivolaParamWithIni(BeautyHelper::iniWithContentsOfData(*data));
    // Set before the page is called, so that whatever its signals trigger during the call already
    // sees the new index.
    current_ = i;
    // The look's button sits right after the whole-look bar's first template.
    page_->applyWholeLook(look ? *look : NivolaParam(), i + 1);
    return true;
}

// The panels follow the page: shown while a recommended look is worn and
// its bar is open on the menus with the rendered photo in view.
void RecommendMakeupPanelViewModel::followPage()
{
    if (!page_) return;
    // Position 0 is the bar's own first template. With three looks, positions 1 to 3 stand for
    // looks 0 to 2, so position 2 makes look 1 current.
    const int position = page_->sampleIndex(0);
    const bool worn = position >= 1 && position <= count();
    if (worn) current_ = position - 1;
    const bool inView = worn && page_->openPart() == MakeupPageViewModel::kEntire && !page_->showingOriginal() &&
                        page_->currentView() == MakeupPageViewModel::Menus;
    // An open small tab is left alone, since it shows nothing of the look itself. The preferred
    // panel is chosen only when none is open.
    if (!inView)
        closeAllPanels();
    else if (shown_ == Panel::None)
        resetPanel();
    else if (shown_ == Panel::Large)
        showLargePanel();  // another look's author and description
}

bool RecommendMakeupPanelViewModel::smallPreferred() const
{
    // Without a workflow state the large panel is preferred.
    return s_.workflow && s_.workflow->recommendMakeupSmallPanel();
}

void RecommendMakeupPanelViewModel::resetPanel()
{
    if (smallPreferred())
        showSmallPanel();
    else
        showLargePanel();
}

void RecommendMakeupPanelViewModel::showLargePanel()
{
    // The large panel shows the current look's data, so it needs a valid index. The signal goes
    // out even when the panel is already open, which is how its contents change to another look.
    if (current_ < 0 || current_ >= count()) return;
    shown_ = Panel::Large;
    emit panelChanged();
}

void RecommendMakeupPanelViewModel::showSmallPanel()
{
    if (current_ < 0 || count() == 0) return;
    shown_ = Panel::Small;
    emit panelChanged();
}

// The state is cleared first and the preference stored before the other panel opens. If
// showSmallPanel() declines, the state stays None and the last signal still gets the panel hidden;
// if it succeeds, listeners hear panelChanged twice with the same state.
void RecommendMakeupPanelViewModel::closeLargePanel(bool bySender)
{
    if (shown_ != Panel::Large) return;
    shown_ = Panel::None;
    if (bySender) {
        if (s_.workflow) s_.workflow->setRecommendMakeupSmallPanel(true);
        showSmallPanel();
    }
    emit panelChanged();
}

// The mirror of closeLargePanel(): the tab's own button stores the large panel as the preference
// and opens it.
void RecommendMakeupPanelViewModel::closeSmallPanel(bool bySender)
{
    if (shown_ != Panel::Small) return;
    shown_ = Panel::None;
    if (bySender) {
        if (s_.workflow) s_.workflow->setRecommendMakeupSmallPanel(false);
        showLargePanel();
    }
    emit panelChanged();
}

void RecommendMakeupPanelViewModel::closeAllPanels()
{
    // followPage() calls this on each page signal while no panel belongs in view; the check keeps
    // those calls silent.
    if (shown_ == Panel::None) return;
    shown_ = Panel::None;
    emit panelChanged();
}

void RecommendMakeupPanelViewModel::lookup()
{
    const auto it = item(current_);
    if (!it) return;
    // Recorded before the address is checked, so a look without a usable tutorial address counts
    // as well.
    if (s_.analytics) s_.analytics->event("makeup_viewtutorial", QString());
    // The address comes from the server: only web pages are opened.
    const QUrl url(it->shareUrl);
    if (url.scheme() != "http" && url.scheme() != "https") return;
    if (s_.openTutorial) s_.openTutorial(url, it->name);
}

}  // namespace lv::makeup
