/*
 * Turns taps and slider moves into edits of the shown face's look, then has a render queue paint
 * that look onto the photo. A template tap goes from selectTemplate through applyVariant into the
 * look, a slider release goes through saveNivolaParam, and both end in refreshImage; the picture
 * comes back later in onRendered, which signals the view. The open part decides which fields of
 * the look are read and written, so it has to be set before the edit fields are read. Beside the
 * look, the page keeps a chosen bar position and variant number per part, and swaps these when
 * another face is shown.
 */
#include "MakeupPageViewModel.h"
#include "kit/Assets.h"

#include "MakeupPartValues.h"
#include "MakeupStyleIni.h"
#include "MakeupTemplateManager.h"

#include <algorithm>

namespace lv::makeup {

namespace {

constexpr int kParts = kMakeupPartCount;
constexpr int kBrows = makeupPartIndex(part::kEyeBrow);

// An absent list and an empty one both come out empty here. saveNivolaParam makes the opposite
// trip and writes an empty list back as absent.
QList<QColor> colorsOf(const ColorList& list)
{
    return list ? *list : QList<QColor>();
}
// An invalid colour becomes an empty list, so an empty colors_ means no colour for single-colour
// and many-colour parts alike. first() reverses this when the part is saved.
QList<QColor> single(const QColor& c)
{
    return c.isValid() ? QList<QColor>{c} : QList<QColor>();
}
QColor first(const QList<QColor>& l)
{
    return l.isEmpty() ? QColor() : l.first();
}

// The intensity of a part in a look (0 for a part without one).
int partIntensity(const NivolaParam& p, int id)
{
    const lv::bridge::LookFeature* look = makeupPartLook(id);
    return look ? (p.*look->intensity)() : 0;
}

void setPartIntensity(NivolaParam& p, int id, int value)
{
    // An id without a look entry, such as no open part, is passed over silently, which lets
    // callers hand in the open part unchecked.
    if (const lv::bridge::LookFeature* look = makeupPartLook(id)) (p.*look->setIntensity)(value);
}

}  // namespace

// A row fills either the level pair or the switch pair and leaves the other pair null; readers and
// writers test the pointers, not isSwitch. The tags must agree with the starting values in
// beautyIndexes_ (21002 and 21005), or a menu would open with no item found.
const std::array<MakeupPageViewModel::BeautyItem, 10>& MakeupPageViewModel::beautyItems()
{
    using P = NivolaParam;
    static const std::array<BeautyItem, 10> items{{
        {21001, "skin_white", false, &P::skinToneBrighteningIntensity, &P::setSkinToneBrighteningIntensity},
        {21002, "skin_soften", false, &P::skinSoftenIntensity, &P::setSkinSoftenIntensity},
        {21003, "skin_deblemish", true, nullptr, nullptr, &P::deblemishEnable, &P::setDeblemishEnable},
        {21004, "skin_depouch", true, nullptr, nullptr, &P::dePouchEnable, &P::setDePouchEnable},
        {21005, "face_tzone", false, &P::noseHighIntensity, &P::setNoseHighIntensity},
        {21006, "face_slender", false, &P::slenderFaceIntensity, &P::setSlenderFaceIntensity},
        {21007, "eye_enlarger", false, &P::eyeEnlargementIntensity, &P::setEyeEnlargementIntensity},
        {21008, "eye_brighten", false, &P::eyeBrightenIntensity, &P::setEyeBrightenIntensity},
        {21009, "mouth_smile", false, &P::smileIntensity, &P::setSmileIntensity},
        {21010, "mouth_teethwhiten", false, &P::teethWhitenIntensity, &P::setTeethWhitenIntensity},
    }};
    return items;
}

// Null when no item is open (beautyItem_ is -1) or the tag is unknown. The pointer goes into a
// static table, so it stays valid after the call.
const MakeupPageViewModel::BeautyItem* MakeupPageViewModel::openBeautyItem() const
{
    for (const BeautyItem& item : beautyItems())
        if (item.tag == beautyItem_) return &item;
    return nullptr;
}

MakeupPageViewModel::MakeupPageViewModel(Services services, QObject* parent) : QObject(parent), s_(std::move(services))
{
    // What the page reads of the faces, read once: the page's thread never
    // calls the faces while a render may hold the engine.
    faceModel_ = new FaceListModel(this);
    if (s_.faces) {
        faceIndex_ = s_.faces->faceIndex();
        faceCount_ = s_.faces->faceCount();
        QList<QImage> thumbnails;
        for (const lv::Image& thumb : s_.faces->faceThumbnails())
            thumbnails << (thumb.isNull() ? QImage() : thumb.uprightPixels());
        faceModel_->setFaces(faceCount_, thumbnails, faceIndex_);
        photo_ = s_.faces->photo();
        // Faces with no stored look get no entry, which is how changeFaceIndex later recognises a
        // face that has not been dressed yet.
        for (int i = 0; i < faceCount_; ++i)
            if (auto stored = s_.faces->storedParam(i)) looks_[i] = *stored;
    }
    // param() reads with at(), which throws on a missing key; operator[] here creates a default
    // look when nothing was stored.
    looks_[faceIndex_];  // the face shown always has a look
    // In both arrays -1 means nothing chosen. sample_ holds a position in the part's bar and
    // template_ a variant number counted from 1.
    sample_.fill(-1);
    template_.fill(-1);
    MakeupFaces* faces = s_.faces;
    // The callback captures the faces pointer rather than the page, so rendering does not reach
    // into page state. The faces object must outlive the queue's work. Without one the result is a
    // null image, which onRendered does not store.
    queue_ = new MakeupRenderQueue(
        [faces](const NivolaParam& p, int face) { return faces ? faces->render(p, face) : lv::Image(); }, this);
    connect(queue_, &MakeupRenderQueue::rendered, this, [this](quint64, const lv::Image& image) { onRendered(image); });
    connect(queue_, &MakeupRenderQueue::idle, this, [this] { emit renderingChanged(false); });
    partModel_ = new MakeupPartListModel(this);
    // The models are refilled by signals, so a method that changes a selection or the open part
    // must emit partsChanged or templateBarChanged, or the lists go stale.
    connect(this, &MakeupPageViewModel::partsChanged, this, [this] { partModel_->setParts(partItems()); });
    templateModel_ = new MakeupTemplateListModel(this);
    connect(this, &MakeupPageViewModel::partsChanged, this, &MakeupPageViewModel::syncTemplateModel);
    connect(this, &MakeupPageViewModel::templateBarChanged, this, &MakeupPageViewModel::syncTemplateModel);
}

void MakeupPageViewModel::syncTemplateModel()
{
    // With no part open the name is empty and templateItems() returns no rows, so closing the bar
    // also empties the model.
    templateModel_->setTemplates(openK() < 0 ? QString() : partName(currentItemIndex_), templateItems());
}

MakeupPageViewModel::~MakeupPageViewModel() = default;

QString MakeupPageViewModel::partName(int id) const
{
    return makeupPartName(id);
}

// ---------------------------------------------------------------- lifecycle

void MakeupPageViewModel::viewDidLoad()
{
    if (s_.faceType == PostMakeup && !s_.postLook.isEmpty()) {
        // A post look that cannot be parsed leaves the present look in place, and the page still
        // renders it.
        if (auto p = NivolaParam::nivolaParamWithIni(BeautyHelper::iniWithContentsOfData(s_.postLook))) look() = *p;
        // refreshImage marks the look as edited, so the flag has to be cleared after this call,
        // not before it.
        refreshImage();
        changedSinceSave_ = false;  // the post's own look, not an edit
    } else if (s_.faceType != Beautify && wholeLookBarOpensAtStart()) {
        openPart(kEntire);
    }
    // Filled directly because neither branch above need have emitted a signal, and the menu must
    // have rows even when no part opens.
    partModel_->setParts(partItems());
    syncTemplateModel();
}

bool MakeupPageViewModel::takeMakeupGuide()
{
    // The conditions are tested before the flag is touched, so a visit that cannot show the guide
    // does not use it up.
    if (s_.photoSource == 1 || s_.faceType == Design || s_.faceType == Beautify || !s_.settings) return false;
    if (!s_.settings->flag(kMakeupGuideKey)) return false;
    // Showing this guide retires the model-photo guide too; a set flag means the guide is still
    // due.
    s_.settings->setFlag(kModelPhotoGuideKey, false);
    s_.settings->setFlag(kMakeupGuideKey, false);
    return true;
}

// ---------------------------------------------------------------- part menu

bool MakeupPageViewModel::partOn(int k) const
{
    // Index 0 is the whole look, which is never marked as on; the marks belong to single parts.
    if (!inRange(k) || k == 0) return false;
    const MakeupPartValues& row = kMakeupPartValues[size_t(k)];
    // A part with a thickness (the brows) is on with the thickness alone.
    if (row.look->setThickness && thickness_ > 0) return true;
    // Both a choice past position 0 and a strength above 0 are needed: position 0 at strength 50
    // is off, and so is position 3 at strength 0.
    return sample_[k] >= 1 && partIntensity(param(), row.id) > 0;
}

QVector<MakeupPageViewModel::PartItem> MakeupPageViewModel::partItems() const
{
    QVector<PartItem> out;
    for (const MakeupPart& part : makeupPartTypes()) {
        const QString name = QString::fromLatin1(part.folder);
        const int k = part.id - kEntire;
        const bool badge = s_.templates && s_.templates->newTemplateCount(name) > 0;
        out.push_back({part.id, name, partOn(k), currentItemIndex_ == part.id, badge});
    }
    return out;
}

void MakeupPageViewModel::openPart(int partId)
{
    // kNoPart is refused here as well; closing the bar goes through closeTemplateBar.
    if (partId < kEntire || partId >= kEntire + kParts) return;
    currentItemIndex_ = partId;
    faceModel_->setOpen(false);  // the face box moves up, closed, over the bar
    // Must follow the change of currentItemIndex_, which selects the fields to read. It emits
    // sliderChanged before the slider's visibility is settled, so that signal is sent again at the
    // end.
    readNivolaParam();
    const int k = openK();
    // The strength slider shows for a single part with a template applied
    // (the first template of a list included: only "nothing chosen" has none).
    sliderVisible_ = k > 0 && template_[k] > 0 && !(partId == part::kEyeBrow && !eyebrowState_);
    emit templateBarChanged();
    emit partsChanged();
    emit sliderChanged();
}

// The selections in sample_ and template_ are kept, so reopening a part shows the same template as
// chosen.
void MakeupPageViewModel::closeTemplateBar()
{
    currentItemIndex_ = kNoPart;
    faceModel_->setOpen(false);
    sliderVisible_ = false;
    emit templateBarChanged();
    emit partsChanged();
    emit sliderChanged();
}

int MakeupPageViewModel::positionOf(int n) const
{
    // Recommended looks take the positions right after 0 in the whole-look bar. With 4 of them,
    // row 0 stays 0, row 1 becomes 5 and row 3 becomes 7, leaving 1 to 4 free for the recommended
    // ones.
    if (openK() == 0 && s_.recommendedCount > 0) return n < 1 ? 0 : n + s_.recommendedCount;
    return n;
}

QVector<MakeupPageViewModel::TemplateItem> MakeupPageViewModel::templateItems() const
{
    QVector<TemplateItem> out;
    const int k = openK();
    if (k < 0 || !s_.templates) return out;
    const QVariantList list = s_.templates->templates(partName(currentItemIndex_));
    for (int n = 0; n < list.size(); ++n) {
        const QVariantMap node = list[n].toMap();
        // Compared as a position, not as a row number, because sample_ also counts the recommended
        // looks.
        const bool selected = positionOf(n) == sample_[k];
        const int variants = int(MakeupTemplateManager::subItems(node).size());
        out.push_back({n, node, MakeupTemplateManager::localizedNodeName(node), node.value("custom").toBool(),
                       MakeupTemplateManager::locked(node), MakeupTemplateManager::isNew(node), selected,
                       selected ? std::max(template_[k], 0) : 0, variants});
    }
    return out;
}

// The checks run from least to most binding: a custom entry, a locked one and one without variants
// each return before sample_ or template_ changes, so these taps leave the current selection and
// look alone.
MakeupPageViewModel::TapResult MakeupPageViewModel::selectTemplate(int n)
{
    const int k = openK();
    if (k < 0 || !s_.templates) return TapResult::Ignored;
    const QString part = partName(currentItemIndex_);
    const QVariantList list = s_.templates->templates(part);
    if (n < 0 || n >= list.size()) return TapResult::Ignored;
    const QVariantMap node = list[n].toMap();
    if (node.value("custom").toBool()) {
        emit customPanelRequested(n);
        return TapResult::CustomPanel;
    }
    // A true answer makes the part menu ask for its new-template counts again through partItems().
    if (s_.templates->selectTemplate(part, n)) emit partsChanged();
    if (MakeupTemplateManager::locked(node)) {
        // Missing settings count as having no network, so the promotion page is not opened.
        if (!s_.settings || !s_.settings->networkAvailable()) return TapResult::NoNetwork;
        // Remembered because the unlock arrives later, from a share or a command, and has to find
        // this template again by id.
        lockedTemplateId_ = MakeupTemplateManager::nodeid(node).toLongLong();
        if (s_.analytics) s_.analytics->event("makeup_lockclick", QString::number(lockedTemplateId_));
        // While the promotion page is open, a tap on another locked template changes the
        // remembered id but does not open a second page.
        if (!promotionOpen_ && s_.routes) s_.routes->openPromotion(QUrl(MakeupTemplateManager::url(node)));
        promotionOpen_ = true;
        return TapResult::PromotionOpened;
    }
    const QStringList variants = MakeupTemplateManager::subItems(node);
    if (variants.isEmpty()) {
        emit templateBarChanged();
        return TapResult::NoVariants;
    }
    const int p = positionOf(n);
    if (p == sample_[k]) {
        // Tapping the chosen template again steps through its variants and wraps. With 3 variants
        // it goes 1, 2, 3, then 3 + 1 exceeds 3 and gives 1; an unset -1 also gives 1.
        template_[k] = template_[k] + 1 > variants.size() || template_[k] < 1 ? 1 : template_[k] + 1;
    } else {
        sample_[k] = p;
        template_[k] = 1;
    }
    // The guide is of use only when a second tap would bring another variant; clearing the flag
    // keeps it from being raised again.
    if (variants.size() > 1 && s_.settings && s_.settings->flag(kVariantGuideKey)) {
        s_.settings->setFlag(kVariantGuideKey, false);
        variantGuide_ = true;
    }
    // template_ counts from 1 and the list from 0, hence the minus one. The step above keeps the
    // number between 1 and the list size.
    applyVariant(k, node, variants[template_[k] - 1]);
    emit templateBarChanged();
    return TapResult::Applied;
}

void MakeupPageViewModel::applyVariant(int k, const QVariantMap& node, const QString& subitem)
{
    const IniDictionary ini = s_.templates->variantIni(partName(currentItemIndex_), node, subitem);
    if (k == 0) {
        // A whole look replaces the makeup of every part, so earlier single-part choices would
        // mark templates the face no longer wears.
        for (int i = 1; i < kParts; ++i) sample_[i] = template_[i] = -1;
        thickness_ = 0;
        auto fresh = NivolaParam::nivolaParamWithIni(ini);
        // An unreadable whole look gives a default look rather than keeping the previous one.
        look() = fresh ? *fresh : NivolaParam();
        sliderVisible_ = false;
    } else {
        sliderVisible_ = !(currentItemIndex_ == part::kEyeBrow && !eyebrowState_);
        // A single part updates the existing look in place instead of replacing it. The edit
        // fields are then read again, since a later slider release writes them back and would
        // otherwise restore the old colours and models.
        NivolaParam::updateNivolaParam(look(), ini);
        readNivolaParam();
    }
    emit sliderChanged();
    refreshImage();
}

void MakeupPageViewModel::onShareSuccessful()
{
    if (s_.faceType == PostMakeup) return;
    if (s_.routes) s_.routes->followPromotionShare();
    if (s_.analytics) s_.analytics->event("makeup_lockrmd", QString::number(lockedTemplateId_));
    unlockTemplate(true);
}

void MakeupPageViewModel::shareAnswered(int shareType, int statusCode)
{
    // Status 0 is success. The share type decides just which event is logged; the unlock depends
    // on the mode and the status.
    if ((s_.faceType != TryOn && s_.faceType != Design) || statusCode != 0) return;
    if (s_.analytics && shareType == 1) s_.analytics->event("selfcapture_sharetosina", QString());
    if (s_.analytics && shareType == 3) s_.analytics->event("selfcapture_sharetoqzone", QString());
    onShareSuccessful();
}

void MakeupPageViewModel::tryUnlockTemplate()
{
    // Passes the request on and changes nothing on the page; a later unlock is reported through
    // makeupTemplateUnlocked.
    if (openK() >= 0 && s_.templates) s_.templates->tryUnlock(partName(currentItemIndex_), lockedTemplateId_);
}

void MakeupPageViewModel::unlockTemplate(bool)
{
    const int k = openK();
    if (k < 0 || !s_.templates) return;
    const QString part = partName(currentItemIndex_);
    // A refused unlock stops here, with the promotion page still open and the selection unchanged.
    if (!s_.templates->unlock(part, lockedTemplateId_)) return;
    const QVariantList list = s_.templates->templates(part);
    for (int i = 0; i < list.size(); ++i) {
        if (MakeupTemplateManager::nodeid(list[i].toMap()).toLongLong() != lockedTemplateId_) continue;
        // Closed before the template is selected, so promotionOpen_ is already false when
        // selectTemplate runs.
        closePromotion();
        if (s_.analytics) s_.analytics->event("makeup_unlocked", QString::number(lockedTemplateId_));
        // Goes through the ordinary tap path, so the unlocked template is worn at once and its
        // variant number is set as for a tap.
        selectTemplate(i);
        return;
    }
}

void MakeupPageViewModel::makeupTemplateUnlocked(const QString& part, qint64 templateId)
{
    // An unlock for a part other than the open one is ignored, because selectTemplate works on the
    // open part's list. Letter case does not matter in the part name.
    if (openK() < 0 || part.compare(partName(currentItemIndex_), Qt::CaseInsensitive) != 0 || !s_.templates) return;
    const QVariantList list = s_.templates->templates(partName(currentItemIndex_));
    for (int i = 0; i < list.size(); ++i) {
        if (MakeupTemplateManager::nodeid(list[i].toMap()).toLongLong() != templateId) continue;
        closePromotion();
        selectTemplate(i);
        return;
    }
}

void MakeupPageViewModel::closePromotion()
{
    if (!promotionOpen_) return;
    // Cleared before the route is called, so a call that comes back here during closing returns at
    // once.
    promotionOpen_ = false;
    if (s_.routes) s_.routes->closePromotion();
}

// ---------------------------------------------------------------- sliders

void MakeupPageViewModel::setEyebrowState(bool brows)
{
    eyebrowState_ = brows;
    // The brows' strength slider needs both this state and a chosen template. Other parts keep
    // their slider as it is.
    if (currentItemIndex_ == part::kEyeBrow) sliderVisible_ = brows && template_[kBrows] > 0;
    emit sliderChanged();
}

void MakeupPageViewModel::readNivolaParam()
{
    // Cleared first, because a part without some feature has a null getter for it and would
    // otherwise keep the previous part's value.
    colors_.clear();
    model_.clear();
    lowerModel_.clear();
    upperModel_.clear();
    if (const lv::bridge::LookFeature* f = makeupPartLook(currentItemIndex_)) {
        const NivolaParam& p = look();
        if (f->color) colors_ = single((p.*f->color)());
        // If a part offers both getters, the list wins over the single colour read just before.
        if (f->colors) colors_ = colorsOf((p.*f->colors)());
        if (f->model) model_ = (p.*f->model)();
        if (f->upperModel) upperModel_ = (p.*f->upperModel)();
        if (f->lowerModel) lowerModel_ = (p.*f->lowerModel)();
    }
    emit sliderChanged();
}

// Strength is not written here: setIntensity has already put it into the look. The other edit
// fields live on the page until this call, and a null setter marks a feature the part lacks.
void MakeupPageViewModel::saveNivolaParam()
{
    const MakeupPartValues* row = makeupPartValues(currentItemIndex_);
    if (const lv::bridge::LookFeature* f = row ? row->look : nullptr) {
        NivolaParam& p = look();
        if (f->setColor) (p.*f->setColor)(first(colors_));
        if (f->setColors) (p.*f->setColors)(colors_.isEmpty() ? ColorList(std::nullopt) : ColorList(colors_));
        if (f->setThickness) (p.*f->setThickness)(thickness_);
        // For parts with a modelWhenNone, an empty model is stored as that name instead of as an
        // empty string.
        if (f->setModel)
            (p.*f->setModel)(model_.isEmpty() && row->modelWhenNone ? QString::fromLatin1(row->modelWhenNone) : model_);
        if (f->setUpperModel) (p.*f->setUpperModel)(upperModel_);
        // The lower model works the other way round: the part's "none" name is stored as an empty
        // string.
        if (f->setLowerModel)
            (p.*f->setLowerModel)(
                row->lowerModelNone && lowerModel_ == QLatin1String(row->lowerModelNone) ? QString() : lowerModel_);
    }
    refreshImage();
}

int MakeupPageViewModel::intensity() const
{
    return partIntensity(param(), currentItemIndex_);
}

void MakeupPageViewModel::setIntensity(int value)
{
    setPartIntensity(look(), currentItemIndex_, value);
}

void MakeupPageViewModel::intensityReleased(double value)
{
    // The fraction is cut off before clamping, so 72.9 gives 72 and 130.0 gives 100. The look must
    // hold the new strength before saveNivolaParam starts the render.
    setIntensity(std::clamp(int(value), 0, 100));
    emit sliderChanged();
    saveNivolaParam();
}

void MakeupPageViewModel::thicknessReleased(double value)
{
    // Held on the page until saveNivolaParam writes it, and then only if the open part has a
    // thickness setter.
    thickness_ = std::clamp(int(value), 0, 100);
    emit sliderChanged();
    saveNivolaParam();
}

void MakeupPageViewModel::improveFundation(NivolaParam& p)
{
    const int f = p.foundationIntensity();
    p.setDeblemishEnable(f >= 1);
    p.setDePouchEnable(f >= 1);
    // Skin smoothing and brightening follow the foundation up to 60: strength 35 gives 35, 80
    // gives 60 and 0 gives 0 with both switches off. Earlier values of these four settings are
    // overwritten.
    const int level = f < 1 ? 0 : std::min(f, 60);
    p.setSkinSoftenIntensity(level);
    p.setSkinToneBrighteningIntensity(level);
}

// ---------------------------------------------------------------- beautify

bool MakeupPageViewModel::skinPreset()
{
    NivolaParam& p = look();
    // One setting already in use is enough to skip the preset, so it does not override choices.
    // The result tells openBeautyMenu whether a render is needed.
    if (p.deblemishEnable() || p.dePouchEnable() || p.skinToneBrighteningIntensity() != 0 ||
        p.skinSoftenIntensity() != 0)
        return false;
    // In-app photos start gentler: 10 and 10 instead of brightening 20 and softening 40.
    const bool inApp = s_.photoSource == 3;
    p.setSkinToneBrighteningIntensity(inApp ? 10 : 20);
    p.setSkinSoftenIntensity(inApp ? 10 : 40);
    p.setDeblemishEnable(true);
    p.setDePouchEnable(false);
    return true;
}

bool MakeupPageViewModel::facePreset()
{
    NivolaParam& p = look();
    // Smile and teeth are tested but not set: a smile of 5 alone blocks the preset, while the
    // preset itself leaves both at 0.
    if (p.noseHighIntensity() || p.slenderFaceIntensity() || p.eyeEnlargementIntensity() || p.eyeBrightenIntensity() ||
        p.smileIntensity() || p.teethWhitenIntensity())
        return false;
    p.setNoseHighIntensity(20);
    p.setSlenderFaceIntensity(30);
    p.setEyeEnlargementIntensity(30);
    p.setEyeBrightenIntensity(30);
    return true;
}

void MakeupPageViewModel::openBeautyMenu(int menuTag)
{
    if (menuTag != kSkinMenu && menuTag != kFaceMenu) return;
    makeupType_ = menuTag;
    // Copied before the preset is applied, so discarding the menu takes the preset back too.
    beautyCopy_ = look();
    const bool applied = menuTag == kSkinMenu ? skinPreset() : facePreset();
    // The two tags are consecutive, so the subtraction gives 0 for skin and 1 for face, each with
    // its own remembered item.
    beautyItem_ = beautyIndexes_[menuTag - kSkinMenu];
    readBeauty();
    if (applied) refreshImage();
    emit beautyChanged();
}

void MakeupPageViewModel::readBeauty()
{
    // -1 means the open item has no level, or no item is open; a real level of 0 stays distinct
    // from it.
    beautyIntensity_ = -1;
    beautySwitch_ = false;
    const NivolaParam& p = param();
    if (const BeautyItem* item = openBeautyItem()) {
        if (item->level) beautyIntensity_ = (p.*item->level)();
        if (item->on) beautySwitch_ = (p.*item->on)();
    }
}

void MakeupPageViewModel::selectBeautyItem(int tag)
{
    // A second tap on the open item closes it.
    beautyItem_ = tag == beautyItem_ ? -1 : tag;
    readBeauty();
    emit beautyChanged();
}

void MakeupPageViewModel::beautySliderReleased(double value)
{
    const int v = std::clamp(int(value), 0, 100);
    beautyIntensity_ = v;
    // An item without a level setter leaves the look unchanged, though a render is still
    // requested.
    if (const BeautyItem* item = openBeautyItem(); item && item->setLevel) (look().*item->setLevel)(v);
    refreshImage();
}

void MakeupPageViewModel::beautySwitchChanged(bool on)
{
    beautySwitch_ = on;
    if (const BeautyItem* item = openBeautyItem(); item && item->setOn) (look().*item->setOn)(on);
    refreshImage();
}

void MakeupPageViewModel::discardBeautyMenu()
{
    if (makeupType_ == 0) return;
    // Stored before makeupType_ is reset, because the index is computed from it.
    beautyIndexes_[makeupType_ - kSkinMenu] = beautyItem_;
    look() = beautyCopy_;
    makeupType_ = 0;
    refreshImage();
    emit beautyChanged();
}

// The sliders and switches have already written into the look, so keeping the edits needs no copy
// and no render.
void MakeupPageViewModel::saveBeautyMenu()
{
    if (makeupType_ == 0) return;
    beautyIndexes_[makeupType_ - kSkinMenu] = beautyItem_;
    makeupType_ = 0;
    emit beautyChanged();
}

// ---------------------------------------------------------------- rendering

void MakeupPageViewModel::refreshImage()
{
    // The foundation rule writes the page's own set before the snapshot, so the
    // worker never touches state the page edits.
    if (currentItemIndex_ == part::kFoundation) improveFundation(look());
    changedSinceSave_ = true;
    // Read before the request, which can itself make the queue busy. The view is told once when
    // work starts, and the queue's idle signal reports the end.
    const bool wasBusy = queue_->busy();
    queue_->request(look(), faceIndex());
    if (!wasBusy) emit renderingChanged(true);
}

namespace {

// The engine paints colour only: a photo's transparent parts keep their
// transparency in the result (they came back black).
lv::Image withPhotoAlpha(const lv::Image& result, const lv::Image& photo)
{
    const QImage& from = photo.pixels();
    // Pixels are matched by stored row and column, so a different size or orientation would put
    // transparency in the wrong place; such a result is returned as it came.
    if (result.isNull() || !from.hasAlphaChannel() || result.pixels().size() != from.size() ||
        result.orientation() != photo.orientation())
        return result;
    // This format keeps colour unmultiplied by alpha, so the alpha byte can be replaced without
    // rescaling the colour. Its 32-bit pixels also match the QRgb casts below.
    QImage out = result.pixels().convertToFormat(QImage::Format_ARGB32);
    const QImage alpha = from.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        const auto* a = reinterpret_cast<const QRgb*>(alpha.constScanLine(y));
        // Colour comes from the result and alpha from the photo: 0xff804020 over a photo pixel
        // 0x00ffffff gives 0x00804020.
        for (int x = 0; x < out.width(); ++x) line[x] = (line[x] & 0x00ffffffu) | (a[x] & 0xff000000u);
    }
    return lv::Image(out, result.orientation(), result.scale());
}

}  // namespace

void MakeupPageViewModel::onRendered(const lv::Image& image)
{
    // A failed render keeps the last good picture, but the signals below are still sent.
    if (!image.isNull()) result_ = withPhotoAlpha(image, photo_);
    if (s_.faceType != Beautify) isSaved_ = false;
    emit imageChanged();
    emit partsChanged();
}

lv::Image MakeupPageViewModel::shownImage() const
{
    // The compare state affects display alone; saving uses shownImageForSave(), which ignores it.
    // Before the first result both fall back to the photo.
    if (showingOriginal_ || result_.isNull()) return photo_;
    return result_;
}

// ---------------------------------------------------------------- faces

int MakeupPageViewModel::faceCount() const
{
    return faceCount_;
}
int MakeupPageViewModel::faceIndex() const
{
    return faceIndex_;
}

void MakeupPageViewModel::changeFaceIndex(int index)
{
    if (!s_.faces || index < 0 || index >= faceCount()) return;
    faceModel_->setOpen(false);  // choosing a face (the current one too) closes the column
    const int old = faceIndex();
    if (index == old) return;
    // True in every mode but beautify, which has no template selections to swap.
    if (makeupType()) {
        QVector<int> oldSample, oldTemplate;
        // value() returns an empty list for a face not visited yet, so its parts all start at -1.
        // Going from face 0 to 2 stores 0's choices, and going back restores them.
        const QVector<int> newSample = sampleCopy_.value(index), newTemplate = templateCopy_.value(index);
        for (int i = 0; i < kParts; ++i) {
            oldSample << sample_[i];
            oldTemplate << template_[i];
            sample_[i] = i < newSample.size() ? newSample[i] : -1;
            template_[i] = i < newTemplate.size() ? newTemplate[i] : -1;
        }
        sampleCopy_[old] = oldSample;
        templateCopy_[old] = oldTemplate;
    }
    if (!looks_.contains(index)) {
        // A face without a look of its own yet: a post's makeup wears the post's look.
        NivolaParam& fresh = looks_[index];
        if (s_.faceType == PostMakeup && !s_.postLook.isEmpty())
            if (auto p = NivolaParam::nivolaParamWithIni(BeautyHelper::iniWithContentsOfData(s_.postLook))) fresh = *p;
    }
    // Changed after the look entry exists, since param() would throw for a face without one. The
    // calls below read through this index.
    faceIndex_ = index;
    faceModel_->setCurrent(index);
    s_.faces->setFaceIndex(index);
    readNivolaParam();
    if (currentItemIndex_ >= kEntire) {
        const int k = openK();
        sliderVisible_ = k > 0 && template_[k] > 0 && !(currentItemIndex_ == part::kEyeBrow && !eyebrowState_);
    }
    emit partsChanged();
    emit templateBarChanged();
    emit sliderChanged();
    // The engine switches to the face on the worker, in this render; the page
    // never waits for it. Another face shown is no edit.
    const bool changed = changedSinceSave_;
    refreshImage();
    changedSinceSave_ = changed;
}

void MakeupPageViewModel::showOriginImage()
{
    showingOriginal_ = true;
    emit imageChanged();
}

void MakeupPageViewModel::showResultImage()
{
    showingOriginal_ = false;
    emit imageChanged();
}

// ---------------------------------------------------------------- leaving

void MakeupPageViewModel::saveToSandBox()
{
    if (!s_.routes) return;
    // A post's makeup is not saved from here; the page just closes.
    if (s_.faceType == PostMakeup) {
        s_.routes->dismiss();
        return;
    }
    const QString label = s_.faceDetectType == 1 ? QStringLiteral("1") : QStringLiteral("0");
    if (s_.analytics) {
        if (s_.faceType == TryOn) {
            s_.analytics->event("makeup_savephoto", label);
        } else if (s_.faceType == Beautify) {
            const NivolaParam& p = look();
            // "slim_face" reports the slimming slider's value (slenderFaceIntensity),
            // the value this mode's "face_slender" item sets.
            s_.analytics->eventWithAttributes("beautify_savephoto", {{"whiten", p.skinToneBrighteningIntensity() > 0},
                                                                     {"soften", p.skinSoftenIntensity() > 0},
                                                                     {"remove_spot", p.deblemishEnable()},
                                                                     {"remove_pouch", p.dePouchEnable()},
                                                                     {"nose", p.noseHighIntensity() > 0},
                                                                     {"slim_face", p.slenderFaceIntensity() > 0},
                                                                     {"enlarge_eye", p.eyeEnlargementIntensity() > 0},
                                                                     {"brighten_eye", p.eyeBrightenIntensity() > 0},
                                                                     {"enhance_smile", p.smileIntensity() > 0},
                                                                     {"whiten_teenth", p.teethWhitenIntensity() > 0}});
            s_.analytics->event("beautify_savephoto2", label);
        }
    }
    s_.routes->openSaveAndShare(shownImageForSave(), isSaved_);
}

void MakeupPageViewModel::continuousDIYMakeup()
{
    if (s_.faceType != Design || !s_.routes) return;
    // A design needs enough chosen to pass this check before it can be confirmed; otherwise the
    // user gets the alert and stays on the page.
    if (!MakeupStyleIni::checkModelTemplates(look())) {
        s_.routes->alert(lv::kit::tr(QStringLiteral("makeup_design_first")));
        return;
    }
    s_.routes->openDesignConfirm(shownImageForSave(),
                                 MakeupStyleIni::saveModelTemplates(look(), s_.imageFileName, [this] {
                                     // The name is read from the page's services when the callback
                                     // runs, so the page must still exist then.
                                     if (s_.recordRecentFile) s_.recordRecentFile(s_.imageFileName);
                                 }));
}

void MakeupPageViewModel::backToHome()
{
    // Only a look that would be lost is asked about: nothing changed since
    // the page opened or since the last save leaves at once.
    if (changedSinceSave_)
        emit quitConfirmRequested();
    else
        backForNivolaPhotoSource();
}

void MakeupPageViewModel::saveAndShareDataUpdateWithSave(bool saved)
{
    isSaved_ = saved;
    // A report of false clears the saved mark but not the edit flag, so leaving can still ask.
    if (saved) changedSinceSave_ = false;
}

void MakeupPageViewModel::quitAnswered(int button)
{
    if (button == 0) backForNivolaPhotoSource();
}

void MakeupPageViewModel::backForNivolaPhotoSource()
{
    MakeupPageRoutes* r = s_.routes;
    if (!r) return;
    if (s_.faceType == Design) {
        r->dismiss();
        return;
    }
    // Each source returns to the page it came from. When that page is not on the stack, cases 0, 2
    // and 4 fall through to the home page, where in-app photos go directly.
    switch (s_.photoSource) {
    case 0:
        if (r->popTo("PhotosInAlbumViewController")) return;
        break;
    case 1:
        // The model source is reset to the album first, and this case ends in the album either
        // way, never at the home page.
        r->setPhotoSource(0);
        if (!r->popTo("PhotosInAlbumViewController")) r->openAlbumClearingStack();
        return;
    case 2:
        if (r->popTo("CameraViewController")) return;
        break;
    case 4:
        if (r->popTo("TamAlbumViewController")) return;
        break;
    default:
        break;
    }
    r->backToHomePage();
}

}  // namespace lv::makeup
