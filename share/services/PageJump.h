#pragma once
// Page jumps of promotion pages, pushes and the home screen ("/go" commands):
// the action word picks a feature; the plan says what the workflow state and
// the navigation stack become, which analytics event is logged and which
// screens open. The share action's host carries the plan out.
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <optional>

namespace lv::share {

struct PageJumpContext {
    bool hasSourceImage = false;
    // The engine manager's current result image is the share action's picture.
    bool sourceIsEngineResult = false;
    // The settings entry of "xksl" (55) or "xktj" (63); empty when missing.
    QVariantMap settingEntry;
    bool feedbackInStack = false;
};

struct PageJumpPlan {
    QString word;  // the action word in lower case; empty: nothing to do
    bool dismissFirst = false;
    QString event;
    std::optional<int> faceType;
    std::optional<int> photoSource;
    bool popToRoot = false;  // without animation, before the rest
    bool resetTray = false;
    bool addImageToTray = false;
    bool replaceEngineImage = false;  // the picture becomes the engine manager's image
    // Screens pushed in order by class name, or the stack set (animated) to
    // the root and these screens.
    QStringList push;
    bool pushAnimated = false;
    QStringList setStack;
    bool openAlbum = false;
    bool backToFeedback = false;  // go back to the feedback screen and refresh it
    QVariantMap params;           // "rmdTitle", "rmdMessage", "cid", "url"
    // Settings pages: a store or web address opened outside, or the in-app browser.
    QUrl openOutside;
    QUrl browserUrl;
    QString browserTitle;
    QString browserEndpoint;  // the endpoint whose signed address the browser loads
    int browserFlags = 0;
    int browserButtonFlags = 0;
};

// The plan of a "/go" command's query. Outside addresses of settings pages
// leave the program only as web or store links (`storeScheme`).
PageJumpPlan planPageJump(const QVariantMap& query, const PageJumpContext& context,
                          const QString& storeScheme = QStringLiteral("itms-services"));

}  // namespace lv::share
