/*
 * Holds the state behind the album list: the loaded albums, whether access is refused, and whether
 * the model-photo panel is up. A library change or an appearance leads to loadAlbum, whose answer
 * fills the list model or signals the refusal. Changes that arrive while the screen is covered
 * only set needReload_, which the next viewWillAppear uses up. User actions end in signals, and
 * the screen does the navigating.
 */
#include "list/AlbumViewModel.h"

#include "services/AlbumRules.h"

#include "common/GlobalConfig.h"

namespace lv::albums {

AlbumViewModel::AlbumViewModel(Services services, QObject* parent) : QObject(parent), s_(std::move(services)) {}

AlbumViewModel::~AlbumViewModel()
{
    // The observer's callback captures this model, so it must be gone before the model is.
    if (s_.library) s_.library->removeObserver({}, this);
}

int AlbumViewModel::faceType() const
{
    return s_.workflow ? int(s_.workflow->nivolaFaceType()) : 0;
}

int AlbumViewModel::selectMode() const
{
    return s_.workflow ? s_.workflow->puzzlePhotoSelectMode() : 0;
}

void AlbumViewModel::viewDidLoad()
{
    if (s_.library) {
        // Deferred: the library may be telling other observers at the time.
        s_.library->addObserver({}, this, [this](const QString&, int, const lv::PhotoGroup&) {
            // The model is the context of the queued call, so Qt drops the call if the model is
            // deleted first. With no query set, the screen counts as top.
            QMetaObject::invokeMethod(
                this, [this] { onUpdated(isOnTop_ ? isOnTop_() : true); }, Qt::QueuedConnection);
        });
    }
    // Nothing is loaded yet; the first viewWillAppear does that.
    needReload_ = true;
}

void AlbumViewModel::viewWillAppear()
{
    const bool due = modelPanelDue();
    // This clears panel_ and signals by itself, so the comparison below then finds no difference
    // and signals only a panel that has become due.
    if (!due) removeModelPanel(false);
    if (due != panel_) {
        panel_ = due;
        emit modelPanelChanged(panel_);
    }
    if (needReload_) {
        needReload_ = false;
        loadAlbum();
    }
}

void AlbumViewModel::onUpdated(bool onTop)
{
    if (!onTop) {
        needReload_ = true;
        return;
    }
    needReload_ = false;
    loadAlbum();
}

void AlbumViewModel::loadAlbum()
{
    if (!s_.library) return;
    // Only the latest load may answer. If load 2 starts while load 1 is running, the answer to 1
    // finds loadToken_ at 2 and is dropped.
    const int token = ++loadToken_;
    s_.library->enumerateGroups(
        this,
        [this, token](QList<lv::PhotoGroup> groups) {
            if (token != loadToken_) return;  // a newer load is under way
            loaded_ = true;
            albums_.setGroups(std::move(groups));
            if (denied_) {
                denied_ = false;
                emit accessDeniedChanged(false);
            }
        },
        [this, token] {
            if (token != loadToken_) return;
            loaded_ = true;
            albums_.setGroups({});
            denied_ = true;
            emit accessDeniedChanged(true);
        });
}

bool AlbumViewModel::showsCloseItem() const
{
    return closesPicker(faceType(), selectMode());
}

bool AlbumViewModel::showsTray() const
{
    return albums::showsTray(faceType(), selectMode());
}

bool AlbumViewModel::showsCameraButton() const
{
    return faceType() == 0 && s_.camera != nullptr;
}

bool AlbumViewModel::modelPanelDue() const
{
    return s_.modelPhoto && s_.workflow && showsModelPanel(faceType(), int(s_.workflow->nivolaPhotoSource()));
}

void AlbumViewModel::chooseAlbum(int row)
{
    const lv::PhotoGroup g = albums_.groupAt(row);
    // For a row out of range groupAt gives a default-constructed group, and only a valid group
    // opens a grid.
    if (!g.isValid()) return;
    emit openGrid(g.url, g.name);
}

AlbumViewModel::Leave AlbumViewModel::backAction()
{
    // Read first, because the answer depends on the select mode that the next line sets to 0.
    const bool dismiss = showsCloseItem();
    if (s_.workflow) s_.workflow->setPuzzlePhotoSelectMode(0);
    return dismiss ? Leave::Dismiss : Leave::Home;
}

void AlbumViewModel::cameraClicked()
{
    emit openScreen(cameraRequest(s_.camera));
}

void AlbumViewModel::useModelPhoto()
{
    event(QStringLiteral("makeup_usexiaoduo"), QStringLiteral("1"));
    if (s_.settings) {
        s_.settings->setValue<kMakeupGuide>(false);
        s_.settings->synchronous();
    }
    shell::ScreenRequest r(QStringLiteral("FaceDetectViewController"));
    r.photo = s_.modelPhoto ? s_.modelPhoto() : lv::Image();
    r.fileName = QStringLiteral("model");
    emit openScreen(r);
}

void AlbumViewModel::removeModelPanel(bool fromButton)
{
    // The source and the setting change only if a panel is up, so the silent call at each
    // appearance does nothing otherwise. The button's report and signal do not depend on it.
    if (panel_) {
        if (s_.workflow) s_.workflow->setNivolaPhotoSource(DataSourceController::PhotoSource::Album);
        if (s_.settings) {
            s_.settings->setValue<kMakeupGuide>(false);
            s_.settings->synchronous();
        }
        panel_ = false;
        emit modelPanelChanged(false);
    }
    if (fromButton) {
        event(QStringLiteral("makeup_usexiaoduo"), QStringLiteral("0"));
        emit openCameraRoll();
    }
}

void AlbumViewModel::event(const QString& name, const QString& label)
{
    if (!s_.analytics) return;
    QVariantMap attributes;
    if (!label.isEmpty()) attributes.insert(QStringLiteral("label"), label);
    s_.analytics->event(name, attributes);
}

}  // namespace lv::albums
