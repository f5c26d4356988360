#pragma once
// The photo sheet of a post's makeup. With the post's makeup (try it on:
// type 8) it offers the camera, the album and the model photo; without one
// (design a makeup for a post: type 7) also the photos recently prepared for
// posts. Each choice hides the sheet, sets the workflow state (face type,
// photo source) and presents the next screen. The post's makeup is set into
// the workflow state as soon as the selector starts.
#include "PostMakeupPorts.h"
#include "kit/Assets.h"

#include "server/lvs_makeup_records.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class DataSourceController;
namespace lv::server {
class LVSManager;
}

namespace lv::makeup {

class LVSMakeupImageSourceSelector : public QObject {
    Q_OBJECT
public:
    enum Choice { Camera = 0, Album = 1, Model = 2 };
    struct Services {
        DataSourceController* workflow = nullptr;
        lv::server::LVSManager* manager = nullptr;  // recent photos of posts (may be null)
        // The recent names (the unsent-post table); runs on a worker thread.
        std::function<QStringList()> fetchRecentFiles;
        PostMakeupRoutes* routes = nullptr;
        // The model photo ("model.jpg").
        std::function<lv::Image()> modelPhoto;
    };
    static QString title() { return lv::kit::tr(QStringLiteral("makeup_source_title")); }
    static QString corruptText() { return lv::kit::tr(QStringLiteral("makeup_source_corrupt")); }

    explicit LVSMakeupImageSourceSelector(Services services, QObject* parent = nullptr);

    // Keeps the makeup (none: design), sets the workflow state's makeup, and
    // shows the sheet unless it is up already.
    void startWithTemplate(std::shared_ptr<LVSMakeupTemplate> makeup);
    bool sheetShown() const { return shown_; }
    int faceType() const { return faceType_; }
    std::shared_ptr<LVSMakeupTemplate> makeup() const { return makeup_; }
    QStringList recentNames() const { return recent_; }
    // The photo of a recent post (none when unreadable).
    std::optional<lv::Image> recentPhoto(const QString& name) const;

    void choose(Choice choice);
    void fileSelected(const QString& name);
    // The delete button of recent photo `index`.
    void removeRecentFile(int index);
    void close();

signals:
    void sheetChanged(bool shown);
    void recentChanged();

private:
    void hide();

    Services s_;
    std::shared_ptr<LVSMakeupTemplate> makeup_;
    int faceType_ = 7;
    bool shown_ = false;
    QStringList recent_;
};

// The model sheet of the post composer: three model faces whose points are
// stored with them, so the makeup page opens on the model without detection.
class LVSMakeupModelSelector : public QObject {
    Q_OBJECT
public:
    struct Model {
        const char* thumbnail;
        const char* label;  // a key of the string table
        const char* photo;
        const char* points;
    };
    static const std::array<Model, 3>& models();

    struct Services {
        DataSourceController* workflow = nullptr;
        PostMakeupRoutes* routes = nullptr;
        // The application's resource folder the model files are named under.
        QString resourceDir;
    };
    explicit LVSMakeupModelSelector(Services services, QObject* parent = nullptr);

    void start();
    bool sheetShown() const { return shown_; }
    void modelSelected(int tag);
    void close();
    // A points file (keyed archive of a list of [x, y] pairs); empty when missing or unreadable.
    static QList<QPointF> readPoints(const QString& path);

signals:
    void sheetChanged(bool shown);

private:
    Services s_;
    bool shown_ = false;
};

}  // namespace lv::makeup
