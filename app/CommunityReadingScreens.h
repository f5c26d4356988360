#pragma once
// The community's reading screens and entrance as the program wires them:
// the home screen's Community tile opens the entrance, whose tabs are the
// course feed and the interest groups; courses, topics, web courses and group
// lists open from there. Screens of the member pages not built yet
// (composer, user pages, me tab) stay placeholders with a way back.
#include "CommunityScreens.h"

#include "services/ShareApi.h"
#include "services/ShareCenter.h"

#include "platform/web_view.h"

#include <functional>

class NivolaManager;

namespace lv::shell {
class ShareHandler;
}

namespace lv::app {

struct CommunityReadingWiring {
    CommunityWiring community;    // the community's services (sign-in sheet included)
    lv::WebViewFactory webViews;  // the web course pages
    std::function<shell::ShareHandler*(QObject* owner)> shareHandler;  // the pages' commands; may be empty
    // The share sheet's actions and thumbnail fetches (worker thread); empty: no sheet.
    std::function<share::ShareApi*(const lv::Image& image, QObject* parent)> makeShareApi;
    std::function<QByteArray(const QUrl&)> download;
    share::ShareCenter* shareCenter = nullptr;  // its results hide the sheet; may be null
    NivolaManager* engine = nullptr;            // the face engine a post's makeup is tried on with; null: none
};

void registerCommunityReadingScreens(const CommunityReadingWiring& wiring);

}  // namespace lv::app
