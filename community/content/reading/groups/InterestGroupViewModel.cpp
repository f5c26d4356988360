/*
 * Builds the interest-group sections from a built-in JSON table and fetches the banners above them
 * from the server. load() parses the table and then starts the banner request, whose id is held in
 * task_; onTask() matches the answer to that id and emits bannerChanged and refreshEnded. The
 * first section is the banner's by position: row counts, heights and taps rely on index 0, not on
 * its title. Selections are checked against the current lists, recorded as events and passed on as
 * signals.
 */
#include "InterestGroupViewModel.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace lv::community {

using namespace lv::server;

namespace {

QByteArray chineseGroupsTable()
{
    // The banner entry has to stay first, and it has no list, which gives a section without
    // groups. The types are the keys used by groupEvent and articleGroupByType.
    return QByteArrayLiteral(R"json([
  {"section": "banner"},
  {"section": "聊聊 Talk", "list": [
    {"type": 201, "title": "闲聊吧", "description": "美妆心得、日常趣事，想聊就聊", "detail": "在这里分享你的美妆心得和日常生活。", "icon": "group_talk"},
    {"type": 202, "title": "晒美照", "description": "晒出你的美照，让大家看看你的新妆容", "detail": "晒出用澜朵拍的美照。", "icon": "group_show"}
  ]},
  {"section": "变美 Beauty", "list": [
    {"type": 203, "title": "化妆技巧", "description": "从底妆到眼妆，一步一步学化妆", "detail": "化妆达人分享的技巧和妆容。", "icon": "group_makeup"},
    {"type": 204, "title": "护肤心得", "description": "保湿、防晒、祛痘，护肤经验大家谈", "detail": "护肤经验与产品交流。", "icon": "group_skin"},
    {"type": 205, "title": "美体塑形", "description": "健身、饮食和穿搭，让身材更好看", "detail": "美体塑形经验分享。", "icon": "group_body"}
  ]}
])json");
}

QByteArray englishGroupsTable()
{
    // Carries the same types and icons in the same order as the Chinese table, so a type finds the
    // same group in either language.
    return QByteArrayLiteral(R"json([
  {"section": "banner"},
  {"section": "Talk", "list": [
    {"type": 201, "title": "Chat", "description": "Beauty tips, daily life, anything", "detail": "Share your beauty tips and everyday life here.", "icon": "group_talk"},
    {"type": 202, "title": "Show your look", "description": "Share photos of your new look", "detail": "Show the photos you took with Lumvi.", "icon": "group_show"}
  ]},
  {"section": "Beauty", "list": [
    {"type": 203, "title": "Makeup tips", "description": "Learn makeup step by step", "detail": "Tips and looks shared by makeup lovers.", "icon": "group_makeup"},
    {"type": 204, "title": "Skin care", "description": "Moisturiser, sun care, blemishes", "detail": "Skin care experience and product talk.", "icon": "group_skin"},
    {"type": 205, "title": "Body & style", "description": "Fitness, food and outfits", "detail": "Share how you shape and style your body.", "icon": "group_body"}
  ]}
])json");
}

}  // namespace

QByteArray interestGroupsTable(const QString& language)
{
    // One table per language, as a bundle holds one per localisation;
    // languages without their own table read the Chinese one.
    return language.startsWith(QLatin1String("en")) ? englishGroupsTable() : chineseGroupsTable();
}

std::vector<InterestSection> loadInterestSections(const QByteArray& table)
{
    std::vector<InterestSection> out;
    const QJsonDocument doc = QJsonDocument::fromJson(table);
    // A table that fails to parse gives a null document, which is not an array, so it ends here
    // with no sections.
    if (!doc.isArray()) return out;
    for (const QJsonValue& v : doc.array()) {
        if (!v.isObject()) continue;
        const QJsonObject o = v.toObject();
        InterestSection s;
        s.title = o.value(QStringLiteral("section")).toString();
        // A missing "list" reads as an empty array, so the section is kept with its title and no
        // groups.
        for (const QJsonValue& g : o.value(QStringLiteral("list")).toArray())
            if (g.isObject()) s.groups.push_back(LVSArticleGroup::withDictionary(g.toObject().toVariantMap()));
        out.push_back(std::move(s));
    }
    return out;
}

LVSArticleGroupPtr articleGroupByType(int type)
{
    // Parses the table anew on each call, so the group returned is a separate object from the one
    // held in a view model's sections. Compare groups by type, not by pointer.
    for (const auto& s : loadInterestSections())
        for (const auto& g : s.groups)
            if (g && g->type == type) return g;
    return nullptr;
}

QString groupEvent(int type)
{
    switch (type) {
    case 201:
        return QStringLiteral("school_talk");
    case 202:
        return QStringLiteral("school_show");
    case 203:
        return QStringLiteral("school_makeup");
    case 204:
        return QStringLiteral("school_skin");
    case 205:
        return QStringLiteral("school_body");
    default:
        return {};
    }
}

InterestGroupViewModel::InterestGroupViewModel(CommunityEnv env, QObject* parent)
    : QObject(parent), env_(std::move(env))
{
    observeTasks(env_.manager, this, [this](const TaskNotice& n) { onTask(n); });
}

InterestGroupViewModel::~InterestGroupViewModel()
{
    if (task_ >= 1 && env_.manager) {
        const int32_t id = task_;
        // Cleared before removeTask, so a Removed notice arriving during the call is not taken for
        // a live request.
        task_ = -1;
        env_.manager->removeTask(id);
    }
}

void InterestGroupViewModel::load()
{
    sections_ = loadInterestSections();
    loadBannerView();
}

void InterestGroupViewModel::loadBannerView()
{
    // A refresh during a pending request starts no second one; the answer to the first ends both
    // with a single refreshEnded.
    if (task_ >= 1 || !env_.manager) return;
    const auto r = env_.manager->bannerOfInterestGroup();
    // The id is held only when the request was accepted with result 0; otherwise task_ stays at -1
    // and a later refresh can try again.
    if (r && r->result == 0) task_ = r->taskId;
}

void InterestGroupViewModel::onTask(const TaskNotice& n)
{
    if (n.kind == TaskNotice::Starting || task_ < 1 || n.tid() != task_) return;
    // Released before the signals, so a slot may ask for the banners again straight away.
    task_ = -1;
    if (n.kind == TaskNotice::Removed || responseFailed(n.response)) {
        emit refreshEnded(false);
        return;
    }
    std::vector<LVSBannerItemPtr> items;
    if (n.response->result)
        for (qsizetype i = 0; i < n.response->result->size(); ++i)
            if (auto b = modelAt<LVSBannerItem>(*n.response->result, i)) items.push_back(b);
    // An empty banner reply keeps the earlier banners.
    if (!items.empty()) {
        banners_ = std::move(items);
        // Must be set before bannerChanged, whose slot collects it through takeBannerRebuild.
        bannerRebuild_ = true;
        emit bannerChanged();
    }
    emit refreshEnded(true);
}

bool InterestGroupViewModel::takeBannerRebuild()
{
    const bool b = bannerRebuild_;
    bannerRebuild_ = false;
    return b;
}

int InterestGroupViewModel::rowCount(int section) const
{
    if (section < 0 || section >= int(sections_.size())) return 0;
    const auto& s = sections_[size_t(section)];
    // A section without groups still counts one row, which is the banner's own row in section 0.
    return s.groups.empty() ? 1 : int(s.groups.size());
}

QString InterestGroupViewModel::footerTitle(int section) const
{
    // The last section has nothing after it and so no title; with 3 sections, section 1 gives the
    // title of section 2 and section 2 gives an empty string.
    if (section < 0 || section + 1 >= int(sections_.size())) return {};
    return sections_[size_t(section + 1)].title;
}

void InterestGroupViewModel::selectRow(int section, int row)
{
    // Section 0 is refused here because banner taps go through bannerSelected.
    if (section <= 0 || section >= int(sections_.size())) return;
    const auto& groups = sections_[size_t(section)].groups;
    if (row < 0 || row >= int(groups.size()) || !groups[size_t(row)]) return;
    const auto& g = groups[size_t(row)];
    const QString e = groupEvent(g->type);
    // A group of a type without an event name still opens, just without being recorded.
    if (!e.isEmpty()) env_.event(e);
    emit openGroup(g);
}

void InterestGroupViewModel::bannerSelected(int index)
{
    // Also covers a tap before any banner has arrived, when the list is empty and every index is
    // out of range.
    if (index < 0 || index >= int(banners_.size())) return;
    env_.event(QStringLiteral("school_banner_gup"), banners_[size_t(index)]->bid);
    emit openBanner(banners_[size_t(index)]);
}

}  // namespace lv::community
