/*
 * Holds what is being shared, an image or a page, and routes the chosen target to a share API.
 * Showing one kind clears the other, so a click acts on current content only. Images and QQ pages
 * go out at once; other pages wait for a picture prepared in the background. Choosing a target
 * does not close the sheet: that takes a call to `hide`.
 */
#include "sheet/ShareActivityViewModel.h"

#include "platform/dispatch.h"
#include "platform/image.h"

namespace lv::share {

ShareActivityViewModel::ShareActivityViewModel(Services services, QObject* parent)
    : QObject(parent), s_(std::move(services))
{
}

QVector<ShareActivityViewModel::Target> ShareActivityViewModel::targets()
{
    return {
        {"icon_circle", "icon_circle_name", ShareTypeWechatMoments},
        {"icon_qzone", "icon_qzone_name", ShareTypeQZone},
        {"icon_sina", "icon_sina_name", ShareTypeSinaWeibo},
        {"icon_wechat", "icon_wechat_name", ShareTypeWechatChat},
        {"icon_qq", "icon_qq_name", ShareTypeQQFriend},
    };
}

QUrl ShareActivityViewModel::thumbnailAddress(const QString& thumbnailUrl)
{
    QUrl url(thumbnailUrl);
    if (!url.isValid() || thumbnailUrl.isEmpty()) return {};
    // The suffix joins the path, not the end of the text, so a query stays behind it: "/a.jpg?v=1"
    // becomes "/a.jpg@100w?v=1".
    url.setPath(url.path() + QStringLiteral("@100w"));
    return url;
}

void ShareActivityViewModel::showImage(const lv::Image& image)
{
    image_ = image;
    page_.reset();
    shown_ = true;
    emit shownChanged(true);
}

void ShareActivityViewModel::showPage(const SharedPage& page)
{
    image_ = {};
    page_ = page;
    shown_ = true;
    emit shownChanged(true);
}

void ShareActivityViewModel::hide()
{
    // A repeated call sends no second signal, so the view does not start another slide out.
    if (!shown_) return;
    shown_ = false;
    emit shownChanged(false);
}

void ShareActivityViewModel::shareButtonClicked(ShareType type)
{
    if (!s_.makeShareApi) return;
    if (!image_.isNull()) {
        ShareApi* api = s_.makeShareApi(image_, this);
        if (api) api->performSNS(type);
        return;
    }
    if (!page_) return;
    RecommendMessage m;
    m.title = page_->title;
    m.description = page_->description;
    m.imageUrl = page_->thumbnailUrl;
    m.url = page_->shareUrl;
    // The QQ targets get the thumbnail as an address in `imageUrl`, so nothing is downloaded for
    // them.
    if (type == ShareTypeQQFriend || type == ShareTypeQZone) {
        ShareApi* api = s_.makeShareApi({}, this);
        if (api) api->performSNSWithSocialMessage(type, m);
        return;
    }
    // Weibo and WeChat need a picture: the page's small thumbnail, else the
    // application's share picture.
    if (s_.waiting) s_.waiting(true);
    const QUrl address = thumbnailAddress(page_->thumbnailUrl);
    // Copied so that the background step need not touch this object's members.
    auto download = s_.download;
    lv::runInBackground(
        this,
        [address, download] {
            // No usable address or no download function gives empty data, which leads to the
            // application's share picture below.
            const QByteArray data = address.isValid() && download ? download(address) : QByteArray();
            return data.isEmpty() ? QImage() : lv::pictureFromData(data);
        },
        [this, type, m](QImage picture) mutable {
            m.picture = picture.isNull() ? (s_.sharePicture ? s_.sharePicture() : lv::Image()) : lv::Image(picture);
            ShareApi* api = s_.makeShareApi({}, this);
            if (api) api->performSNSWithSocialMessage(type, m);
            // Ends the waiting state even when no API could be made.
            if (s_.waiting) s_.waiting(false);
        });
}

}  // namespace lv::share
