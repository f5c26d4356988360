#pragma once
// The makeup page's state: its mode (try-on 0, beautify 2, design 7, a
// post's makeup 8), the part menu and template bar over the template lists,
// template selection (variants, whole look versus one part, locked templates
// and the promotion page), the intensity and thickness sliders that write the
// open part into the face's look, the beautify menus, several faces with
// their own selections and looks, the before/after compare, and save,
// continue and back. Every change of the look ends in one render through the
// page's serial render queue; only the newest look's image is shown.
#include "FaceListModel.h"
#include "MakeupPagePorts.h"
#include "MakeupPartListModel.h"
#include "MakeupRenderQueue.h"
#include "MakeupTemplateListModel.h"
#include "services/MakeupParts.h"

#include <QColor>
#include <QMap>
#include <QObject>
#include <QVector>

#include <array>
#include <functional>
#include <map>
#include <set>

namespace lv::makeup {

class MakeupPageViewModel : public QObject {
    Q_OBJECT
public:
    enum FaceType { TryOn = 0, Beautify = 2, Design = 7, PostMakeup = 8 };
    enum View { Menus = 0, PointAdjusting = 2, CustomPanel = 4 };
    static constexpr int kNoPart = -1;
    static constexpr int kEntire = part::kEntire;
    static constexpr int kSkinMenu = 50001;
    static constexpr int kFaceMenu = 50002;
    // Guide settings.
    static constexpr int kMakeupGuideKey = 15;
    static constexpr int kVariantGuideKey = 16;
    static constexpr int kModelPhotoGuideKey = 38;  // the album's model-photo panel

    struct Services {
        int faceType = TryOn;
        int photoSource = 0;       // 0 album, 1 model, 2 camera, 3 in-app, 4 own album
        int faceDetectType = 1;    // 1 automatic, 0 by hand
        int recommendedCount = 0;  // recommended makeups ahead of the whole looks
        QByteArray postLook;       // type 8: the post's look as INI text
        QString imageFileName;     // the working photo's name (design look text)
        // Keeps the working photo's name among the recent post photos.
        std::function<void(const QString& name)> recordRecentFile;
        MakeupTemplateSource* templates = nullptr;
        MakeupFaces* faces = nullptr;
        MakeupPageRoutes* routes = nullptr;
        MakeupAnalytics* analytics = nullptr;
        MakeupPageSettings* settings = nullptr;
    };

    // One button of the part menu (the whole look and every part of kMakeupParts).
    using PartItem = MakeupPartListModel::Part;
    // One button of the open template bar.
    using TemplateItem = MakeupTemplateListModel::Template;
    // One beautify item: its button, and the look's level or switch it reads and writes.
    struct BeautyItem {
        int tag;
        const char* key;
        bool isSwitch;
        int32_t (NivolaParam::*level)() const = nullptr;
        void (NivolaParam::*setLevel)(const int32_t&) = nullptr;
        bool (NivolaParam::*on)() const = nullptr;
        void (NivolaParam::*setOn)(const bool&) = nullptr;
    };
    static const std::array<BeautyItem, 10>& beautyItems();

    enum class TapResult { Ignored, Applied, CustomPanel, PromotionOpened, NoNetwork, NoVariants };

    explicit MakeupPageViewModel(Services services, QObject* parent = nullptr);
    ~MakeupPageViewModel() override;

    // ---- lifecycle ----
    // First display: the first look (type 8: the post's look), the bars.
    void viewDidLoad();
    int faceType() const { return s_.faceType; }
    int currentView() const { return currentView_; }
    bool wholeLookBarOpensAtStart() const { return s_.photoSource == 1 || s_.recommendedCount > 0; }
    // The makeup guide shows once (not for model photos nor in design).
    bool takeMakeupGuide();

    // ---- part menu and template bar ----
    QVector<PartItem> partItems() const;
    // The part menu's rows, kept in step with partsChanged().
    MakeupPartListModel* partModel() const { return partModel_; }
    // The open template bar's rows, kept in step with templateBarChanged() and partsChanged().
    MakeupTemplateListModel* templateModel() const { return templateModel_; }
    void openPart(int partId);
    void closeTemplateBar();
    int openPart() const { return currentItemIndex_; }
    QVector<TemplateItem> templateItems() const;
    TapResult selectTemplate(int n);
    int sampleIndex(int k) const { return inRange(k) ? sample_[k] : -1; }
    int templateIndex(int k) const { return inRange(k) ? template_[k] : -1; }
    bool partOn(int k) const;
    bool variantGuideShowing() const { return variantGuide_; }
    void dismissVariantGuide() { variantGuide_ = false; }
    qint64 lockedTemplateId() const { return lockedTemplateId_; }
    void onShareSuccessful();
    // The share centre's answer to a share of the promotion page: in try-on
    // and design a successful Weibo or QZone share counts as the promotion's
    // share.
    void shareAnswered(int shareType, int statusCode);
    // The promotion page's unlock command, or its store sheet closed.
    void unlockTemplateByCommand() { unlockTemplate(false); }
    // The store link of the promotion page was followed.
    void tryUnlockTemplate();
    // A template of `part` unlocked outside the page (coming back from the store).
    void makeupTemplateUnlocked(const QString& part, qint64 templateId);
    void closePromotion();

    // ---- sliders ----
    bool intensitySliderVisible() const { return sliderVisible_; }
    bool eyebrowShowsBrows() const { return eyebrowState_; }
    void setEyebrowState(bool brows);
    // The open part's intensity, as the look holds it (the look is its only owner).
    int intensity() const;
    int thickness() const { return thickness_; }
    QString sliderTip(double value) const { return QString::number(int(value)); }
    void intensityReleased(double value);
    void thicknessReleased(double value);
    // The shown face's look. The page owns the looks of the faces while it is
    // open (seeded with what the faces wore when it opened); a render gets a
    // copy, which the engine keeps as the face's look for the next opening.
    const NivolaParam& param() const { return looks_.at(faceIndex_); }
    // Writes the open part's edit fields back and renders.
    void saveNivolaParam();
    void readNivolaParam();
    static void improveFundation(NivolaParam& param);

    // ---- beautify ----
    void openBeautyMenu(int menuTag);
    int beautyMenu() const { return makeupType_; }
    int beautyItem() const { return beautyItem_; }
    void selectBeautyItem(int tag);
    int beautyIntensity() const { return beautyIntensity_; }
    bool beautySwitch() const { return beautySwitch_; }
    void beautySliderReleased(double value);
    void beautySwitchChanged(bool on);
    void discardBeautyMenu();
    void saveBeautyMenu();

    // ---- rendering ----
    void refreshImage();
    bool rendering() const { return queue_->busy(); }
    MakeupRenderQueue* renderQueue() const { return queue_; }
    lv::Image shownImage() const;
    lv::Image resultImage() const { return result_; }

    // ---- faces and compare ----
    int faceCount() const;
    int faceIndex() const;
    // The face column's rows: the faces' thumbnails (read once) and the current face.
    FaceListModel* faceModel() const { return faceModel_; }
    void changeFaceIndex(int index);
    void showOriginImage();
    void showResultImage();
    bool showingOriginal() const { return showingOriginal_; }

    // ---- leaving ----
    void saveToSandBox();
    void saveAndShareDataUpdateWithSave(bool saved);
    bool isSaved() const { return isSaved_; }
    void continuousDIYMakeup();
    // Back asks first when the look changed since opening or the last save;
    // the answer (0 OK, 1 Cancel) comes to quitAnswered.
    void backToHome();
    void quitAnswered(int button);
    void backForNivolaPhotoSource();

    // ---- hooks of the panels plugged into the page (custom panel, recommended looks) ----
    // The open part's colours, strength and template models.
    struct PartEdit {
        QList<QColor> colors;
        int intensity = 0;
        QString model, upperModel, lowerModel;
    };
    PartEdit partEdit() const;
    // Writes the open part into the look and renders.
    void applyPartEdit(const PartEdit& edit);
    // Puts a whole look back (the custom panel's undo) and renders it.
    void restoreLook(const NivolaParam& look);
    // The custom entry at `position` becomes the open part's selection.
    void keepCustomEntry(int position);
    void setCurrentView(int view);
    void setIntensitySliderShown(bool shown);
    // Wears a whole look (a recommended makeup at whole-look `position`):
    // every single part's choice is reset.
    void applyWholeLook(const NivolaParam& look, int position);
    int recommendedCount() const { return s_.recommendedCount; }

signals:
    void imageChanged();
    void partsChanged();
    void templateBarChanged();
    void sliderChanged();
    void beautyChanged();
    void renderingChanged(bool busy);
    void quitConfirmRequested();
    void customPanelRequested(int templateIndex);

private:
    NivolaParam& look() { return looks_[faceIndex_]; }
    // Into the look, for the open part.
    void setIntensity(int value);
    static bool inRange(int k) { return k >= 0 && k < kMakeupPartCount; }
    void syncTemplateModel();
    int openK() const { return currentItemIndex_ >= kEntire ? currentItemIndex_ - kEntire : -1; }
    QString partName(int id) const;
    int positionOf(int n) const;
    void applyVariant(int k, const QVariantMap& node, const QString& subitem);
    void unlockTemplate(bool cached);
    void onRendered(const lv::Image& image);
    lv::Image shownImageForSave() const { return result_.isNull() ? photo_ : result_; }
    bool makeupType() const { return s_.faceType != Beautify; }
    void readBeauty();
    const BeautyItem* openBeautyItem() const;
    bool skinPreset();
    bool facePreset();

    Services s_;
    MakeupRenderQueue* queue_;
    MakeupPartListModel* partModel_;
    MakeupTemplateListModel* templateModel_;
    FaceListModel* faceModel_;
    int currentView_ = Menus;
    int currentItemIndex_ = kNoPart;
    int faceIndex_ = 0;  // the face the page shows and edits (the page's own; renders carry it)
    int faceCount_ = 0;
    lv::Image photo_;  // the photo as loaded
    std::array<int, kMakeupPartCount> sample_;
    std::array<int, kMakeupPartCount> template_;
    QMap<int, QVector<int>> sampleCopy_, templateCopy_;
    std::map<int, NivolaParam> looks_;  // per face: the one owner of each face's look
    int thickness_ = 0;
    QList<QColor> colors_;
    QString model_, lowerModel_, upperModel_;
    bool eyebrowState_ = true;
    bool sliderVisible_ = false;
    bool variantGuide_ = false;
    qint64 lockedTemplateId_ = 0;
    bool promotionOpen_ = false;
    bool showingOriginal_ = false;
    bool isSaved_ = false;
    bool changedSinceSave_ = false;  // a look edited since opening or the last save
    bool renderClearsSaved_ = true;
    lv::Image result_;
    // beautify
    int makeupType_ = 0;
    std::array<int, 2> beautyIndexes_{21002, 21005};
    int beautyItem_ = -1;
    int beautyIntensity_ = -1;
    bool beautySwitch_ = false;
    NivolaParam beautyCopy_;
};

}  // namespace lv::makeup
