/*
 * Fills a RecommendMakeupItem from a decoded server dictionary, copying its text fields by key and
 * building the author from a nested dictionary.
 */
#include "server/lvs_makeup_records.h"

namespace lv::server {

std::shared_ptr<RecommendMakeupItem> RecommendMakeupItem::makeupItemWithDictionary(const QVariantMap& d)
{
    auto item = std::make_shared<RecommendMakeupItem>();
    item->initWithDictionary(d);
    return item;
}

void RecommendMakeupItem::initWithDictionary(const QVariantMap& d)
{
    mid = conv::text(d, "mid");
    name = conv::text(d, "name");
    icon = conv::text(d, "icon");
    shareUrl = conv::text(d, "shareurl");
    makeupDescription = conv::text(d, "description");
    makeupUrl = conv::text(d, "makeupurl");
    thumbUrl = conv::text(d, "thumburl");
    // Without an "author" dictionary the field keeps its earlier value, which matters if an item
    // is filled twice.
    if (auto a = conv::dict(d, "author")) author = LVSAuthor::authorWithDictionary(*a);
}

}  // namespace lv::server
