#pragma once
// One-tap beautify of one photo in three strengths (0 weak, 1 middle,
// 2 strong). The first appearance checks the photo for a face: with one, the
// beauty preset of the strength is rendered on the faces; without, the
// whole-image quick beautify runs, its results cached per strength until
// memory runs short. Every strength change takes a new request token; a
// result whose token is no longer the newest is dropped, on the worker and
// again on the main thread, so an old render never replaces a newer one.
#include "platform/newest_wins.h"
#include "services/FaceBeautyManager.h"
#include "services/PhotoFaceBridge.h"
#include "services/ShellPorts.h"

#include "common/DataSourceController.h"

#include <QObject>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

namespace lv::photo {

class FaceBeautyViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int beautyIntensity READ beautyIntensity NOTIFY beautyIntensityChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    // The whole-image beautify (photo, level); runs on a worker thread.
    using QuickBeauty = std::function<lv::Image(const lv::Image&, int)>;
    enum class HandOn { CropAvatar, ImageSelected, SaveAndShare };
    enum class FaceState { Unchecked = 0, Found = 1, None = 2 };

    struct Services {
        PhotoFaceBridge* bridge = nullptr;  // not owned
        QuickBeauty quick;                  // empty: FaceBeautyManager
        DataSourceController* workflow = nullptr;
        shell::Analytics* analytics = nullptr;  // may be null
    };
    // The photo is shrunk into the 1280 x 960 box when either side exceeds it.
    FaceBeautyViewModel(const lv::Image& photo, Services services, QObject* parent = nullptr);

    // No photo or an empty one: the screen shows "Warning_lowmemory" and closes.
    bool isPhotoUsable() const;
    const lv::Image& photoForBeauty() const { return photo_; }
    const lv::Image& effectBeautyPhoto() const { return effect_; }
    // What the photo view shows now (the original while compare is held).
    const lv::Image& shownImage() const { return comparing_ ? photo_ : (effect_.isNull() ? photo_ : effect_); }
    int beautyIntensity() const { return intensity_; }
    bool busy() const { return busy_; }
    FaceState detectFaceState() const { return state_; }
    int lastEffectReference() const { return int(token_->newest()); }
    bool isImgSaved() const { return isImgSaved_; }
    bool hasCached(int level) const { return level >= 0 && level < 3 && !cache_[size_t(level)].isNull(); }

    // Actions.
    void viewWillAppear();
    void effectTouchAction(int strength);
    void displayOriginImage();
    void displayBeautyImage();
    void flickerFinished();
    void didReceiveMemoryWarning();
    // The tick button: where the result goes, by the workflow's face type
    // (the saved flag is only meaningful for SaveAndShare).
    HandOn turnToSaveView();
    void saveAndShareDataUpdateWithSave(bool saved);

signals:
    void beautyIntensityChanged(int strength);
    void busyChanged(bool busy);
    void shownImageChanged();
    void starFlickerRequested();
    void handOnRequested(lv::photo::FaceBeautyViewModel::HandOn where, const lv::Image& image, bool saved);

private:
    void faceCheckingForBeauty();
    using Ticket = lv::NewestWins::Ticket;
    void beautyImageWithSpecifyIntensity(Ticket token);
    void entireImageBeautyWithSpecifyIntensity(Ticket token);
    void show(const lv::Image& image);
    void finish();
    void setBusy(bool b);
    using QObject::event;  // keeps the base class event(QEvent*) in view beside this one
    void event(const QString& name, const QString& label = {});
    bool current(Ticket token) const { return token_->isNewest(token); }

    lv::Image photo_, effect_;
    Services s_;
    std::shared_ptr<lv::NewestWins> token_ = std::make_shared<lv::NewestWins>();
    int intensity_ = 1, modeAfterSave_ = 1;
    bool everSaved_ = false, isImgSaved_ = false, showAnimation_ = true, busy_ = false, comparing_ = false;
    bool checking_ = false;
    FaceState state_ = FaceState::Unchecked;
    QStringList names_;
    std::array<lv::Image, 3> cache_;
};

}  // namespace lv::photo
