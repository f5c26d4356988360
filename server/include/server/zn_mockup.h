#pragma once
// The endpoint table: 41 addresses of the maker's server reached by index,
// each overridable by key through Documents/"mockup.json".
#include "server/server_config.h"

#include <QString>
#include <QVariantMap>

#include <memory>
#include <mutex>

#include <cstdint>
#include <optional>

namespace lv::server {

enum ZNEndpoint : int32_t {
    kEndpointFeedback = 0,
    kEndpointUpdateDeviceToken = 1,
    kEndpointClearmsgbadge = 2,
    kEndpointGetreplylist = 3,
    kEndpointCheckReply = 4,
    kEndpointGetTemplates = 5,
    kEndpointGetDynamicContent = 6,
    kEndpointAppRmd = 7,
    kEndpointDefaultModuleUrl = 8,
    kEndpointQuestions = 9,
    kEndpointGetActionResource = 10,
    kEndpointUploadFile = 11,
    kEndpointGetMakeupTemplates = 12,
    kEndpointDefaultFavouriteUrl = 13,
    kEndpointAutoReplyNotify = 14,
    kEndpointCourseList = 15,
    kEndpointCourseInfo = 16,
    kEndpointSectionInfo = 17,
    kEndpointCommentList = 18,
    kEndpointWriteComment = 19,
    kEndpointDelComment = 20,
    kEndpointAccountSync = 21,
    kEndpointUpdateUserProfile = 22,
    kEndpointUploadUserIcon = 23,
    kEndpointUserProfile = 24,
    kEndpointMyFollowing = 25,
    kEndpointMyTopics = 26,
    kEndpointMyMessages = 27,
    kEndpointDoLike = 28,
    kEndpointDoFavorite = 29,
    kEndpointDoFollowing = 30,
    kEndpointTrackLog = 31,
    kEndpointBannerList = 32,
    kEndpointArticleList = 33,
    kEndpointWriteArticle = 34,
    kEndpointDelArticle = 35,
    kEndpointUploadImg = 36,
    kEndpointUploadCallback = 37,
    kEndpointMakeupList = 38,
    kEndpointMakeupScore = 39,
    kEndpointDoReport = 40,
    kEndpointCount = 41,
};

class ZNMockup {
public:
    // A table over a configuration (its hosts) and an override file, read on
    // first use (only a regular file of at most 1 MiB, without blocking).
    ZNMockup(ServerConfig config, QString overrideFile);

    // The URL of entry `index` (0..40): the override when the file names its
    // key with a text, else the built-in address. An index outside the table
    // gives the empty text.
    QString url(int32_t index) const;
    // The parsed override file, or none.
    std::optional<QVariantMap> overrides() const;
    // The built-in URL of an entry (configured host + fixed path).
    QString builtIn(int32_t index) const;
    const ServerConfig& config() const { return config_; }

    // `table` when given, else a table of the built-in addresses of the
    // deployment's configuration (no override file). The program builds its
    // one table and hands it down; this serves code handed none.
    static std::shared_ptr<const ZNMockup> orBuiltIn(std::shared_ptr<const ZNMockup> table);

    // The key and the fixed path of an entry, and whether it is on the web host.
    static QString keyAt(int32_t index);
    static QString pathAt(int32_t index);
    static bool isWebPage(int32_t index);

private:
    ServerConfig config_;
    QString overrideFile_;
    mutable std::once_flag read_;
    mutable std::optional<QVariantMap> overrides_;
};

}  // namespace lv::server
