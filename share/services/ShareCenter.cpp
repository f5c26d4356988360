#include "services/ShareCenter.h"

#include "kit/Assets.h"

namespace lv::share {

bool ShareCenter::isInstalled(int shareType) const
{
    Q_UNUSED(shareType);
    return false;
}

ShareResponse ShareCenter::notInstalled(int shareType) const
{
    return {kit::tr(QStringLiteral("share_not_installed")), shareType, -1};
}

void ShareCenter::shareImage(int shareType, const lv::Image& image)
{
    Q_UNUSED(image);
    if (delegate_) delegate_->messageUploadDone(notInstalled(shareType));
}

bool ShareCenter::checkQQApi()
{
    if (isInstalled(ShareQQHeadPicture)) return true;
    emit alertRequested(kit::tr(QStringLiteral("share_not_installed")));
    return false;
}

void ShareCenter::setUserHeadpic(const lv::Image& image)
{
    Q_UNUSED(image);
    if (delegate_) delegate_->setHeadPicDone(notInstalled(ShareQQHeadPicture));
}

void ShareCenter::sendAuthorizeRequest(int shareType)
{
    if (delegate_) delegate_->getUserInfoDone(notInstalled(shareType));
}

}  // namespace lv::share
