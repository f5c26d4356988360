/*
 * Keeps the working copy of the part's edit together with what is open, and computes the palette
 * and strip layout. The constructor reads the look, fills gaps from the defaults and applies the
 * result if it had to fill any. After that a chosen template or colour changes the working copy,
 * goes to the page through saveCustomNivolaParam and is announced with changed, while opening,
 * paging and switching category only alter what is shown. undo and save both finish in
 * resetLayout, which sets closed_ for good.
 */
#include "CustomPanelViewModel.h"

#include "MakeupColorFiles.h"
#include "ResourceUtility.h"
#include "common/BeautyHelper.h"

#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace lv::makeup {

namespace {

constexpr int kSwatchesPerPage = 16;
constexpr double kSwatch = 28;

// The template lists hold .ini names while the edit holds .cng names; this and cngName convert
// between them. The argument is a copy, so replace leaves the caller's string alone.
QString iniName(QString cng)
{
    return cng.replace(".cng", ".ini");
}
QString cngName(QString ini)
{
    return ini.replace(".ini", ".cng");
}

QStringList names(const QVariant& list)
{
    QStringList out;
    for (const QVariant& v : list.toList()) out << v.toString();
    return out;
}

}  // namespace

PaletteGeometry paletteGeometry(const QVariantList& colorList, double width)
{
    PaletteGeometry g;
    const int declared = colorList.isEmpty() ? 0 : colorList[0].toMap().value("count").toInt();
    // Only the groups the file actually holds: a count above them is no group.
    const int G = std::clamp(declared, 0, std::max(0, int(colorList.size()) - 1));
    // The largest group sets the grid height and paging for all groups, so the palette keeps its
    // height when the category changes.
    int most = 0;
    for (int i = 0; i < G; ++i) {
        // Element 0 is the header with the count, so group i sits at i + 1.
        const QVariantMap m = colorList[i + 1].toMap();
        PaletteGeometry::Group group;
        group.name = m.value("name").toString();
        for (const QVariant& c : m.value("colors").toList())
            group.colors << BeautyHelper::hexStringWithColor(c.value<QColor>());
        most = std::max(most, int(group.colors.size()));
        g.groups << group;
    }
    g.categoryBar = G >= 2;
    if (g.categoryBar) {
        // Equal gaps around buttons 47 wide. For width 320 and three groups, s = (320 - 141) / 4 =
        // 44.75, and the buttons start at 44.75, 136.5 and 228.25.
        const double s = (width - 47.0 * G) / (G + 1);
        for (int i = 0; i < G; ++i) g.categoryButtons << QRectF(s + (s + 47) * i, 7.5, 47, 22.5);
        g.gridTop = 31;
    }
    // A row holds eight swatches, so the ninth colour needs a second row and the seventeenth a
    // second page.
    g.gridHeight = most >= 9 ? 86 : 48;
    g.pageControls = most >= 17;
    if (g.pageControls) g.gridHeight += PaletteGeometry::kPageControlHeight;
    const double c = (width - 8 * kSwatch) / 9;
    for (PaletteGeometry::Group& group : g.groups) {
        const int n = int(group.colors.size());
        // Rounds up: 16 colours give one page, 17 give two, and an empty group gives none.
        group.pages = (n + kSwatchesPerPage - 1) / kSwatchesPerPage;
        for (int i = 0; i < n; ++i) {
            const int page = i / kSwatchesPerPage, k = i % kSwatchesPerPage;
            // For width 320 the gap c is 96 / 9 = 10.67. Swatch 10 is in column 2 of the second
            // row, at x = 10.67 + 2 * 38.67 = 88 and y = 48.67; swatch 19 is in column 3 of page
            // 1, at x = 446.67 and y = 10.
            group.swatches << QRectF(page * width + c + (c + kSwatch) * (k % 8), 10 + (c + kSwatch) * (k / 8), kSwatch,
                                     kSwatch);
        }
    }
    return g;
}

// Puts the selected template at the left edge but never scrolls past the end, then backs off by
// half a button for all but the last template, so its neighbour peeks in. With 10 templates in a
// width of 320, index 3 gives 164 - 22 = 142 and index 9 gives 520 - 320 = 200. Content narrower
// than the strip gives 0.
double stripScrollOffset(int index, int count, double width)
{
    const double left = 8 + 52.0 * index, contentWidth = 52.0 * count;
    double x = std::min(left, contentWidth - width);
    if (left + 1.5 * 44 < contentWidth) x -= 22;
    return std::max(0.0, x);
}

CustomPanelViewModel::CustomPanelViewModel(MakeupPageViewModel* page, int entryPosition, QObject* parent)
    : QObject(parent), page_(page), partId_(page ? page->openPart() : -1), entryPosition_(entryPosition)
{
    if (!page_) return;
    // The undo snapshot is the whole look (hair included).
    snapshot_ = page_->param();
    edit_ = page_->partEdit();
    QList<int> modelIndexes;
    defaults_ = customDefaultParam(partId_, snapshot_, &modelIndexes);
    if (defaults_.templateList.isEmpty()) {
        // A part without a custom entry: no panel, the look untouched.
        closed_ = true;
        return;
    }
    // Comes after the check for a missing custom entry, so such a part leaves the page's view as
    // it was.
    page_->setCurrentView(MakeupPageViewModel::CustomPanel);

    const int R = int(defaults_.templateList.size());
    for (int r = 0; r < R; ++r) {
        Row row;
        row.modeType = defaults_.modeTypeList.value(r).toInt();
        row.templates = names(defaults_.templateList[r]);
        row.selected = modelIndexes.value(r);
        rows_ << row;
    }
    // Colours: the part's own, else those of row 0's first template.
    if (!edit_.colors.isEmpty()) {
        for (const QColor& c : edit_.colors) colorList_ << BeautyHelper::hexStringWithColor(c);
    } else {
        const QString first = R > 0 ? rows_[0].templates.value(0) : QString();
        colorList_ = getDefaultColors(first, R > 0 ? rows_[0].modeType : 0, defaults_.colorList);
        fromDefaults_ = true;
    }
    // A second pass, because rowModel and setRowModel look at the number of rows to pick the
    // field; all rows must be in place first.
    for (int r = 0; r < R; ++r) {
        Row& row = rows_[r];
        const QString model = rowModel(r);
        if (!model.isEmpty()) {
            row.icon = ResourceUtility::GetModelIcon(iniName(model), row.modeType);
        } else if (!row.templates.isEmpty()) {
            // An empty row keeps its empty model.
            row.icon = ResourceUtility::GetModelIcon(row.templates[0], row.modeType);
            setRowModel(r, cngName(row.templates[0]));
            fromDefaults_ = true;
        }
    }
    const bool noStrength = edit_.intensity < 1;
    if (noStrength) edit_.intensity = 80;
    palette_ = paletteGeometry(defaults_.colorList, paletteWidth_);
    page_->setIntensitySliderShown(true);
    // A part that already had strength, colours and models is not applied again, so opening the
    // panel leaves its look unchanged.
    if (noStrength || fromDefaults_) saveCustomNivolaParam();
}

// A single row uses the part's one model; with two rows, row 0 is the upper model and the other
// the lower. setRowModel must follow the same choice.
QString CustomPanelViewModel::rowModel(int row) const
{
    if (rows_.size() == 1) return edit_.model;
    return row == 0 ? edit_.upperModel : edit_.lowerModel;
}

void CustomPanelViewModel::setRowModel(int row, const QString& cng)
{
    if (rows_.size() == 1)
        edit_.model = cng;
    else if (row == 0)
        edit_.upperModel = cng;
    else
        edit_.lowerModel = cng;
}

int CustomPanelViewModel::rememberedSwatch(int button) const
{
    return button >= 0 && button < kMaxColorButtons ? swatches_[button] : -1;
}

// Tapping the open row closes the strip; tapping another switches to it. As open_ and openIndex_
// are shared with the palette, opening a strip also closes the palette.
void CustomPanelViewModel::toggleTemplateStrip(int row)
{
    if (closed_ || row < 0 || row >= rows_.size()) return;
    if (open_ == Open::TemplateStrip && openIndex_ == row) {
        open_ = Open::None;
        openIndex_ = -1;
    } else {
        open_ = Open::TemplateStrip;
        openIndex_ = row;
    }
    if (page_) page_->setIntensitySliderShown(sliderShown());
    emit changed();
}

CustomPanelViewModel::Strip CustomPanelViewModel::strip() const
{
    Strip s;
    if (open_ != Open::TemplateStrip) return s;
    // openIndex_ was checked against rows_ when the strip was opened, and the rows keep their
    // number after construction.
    const Row& row = rows_[openIndex_];
    s.row = openIndex_;
    s.templates = row.templates;
    s.selected = row.selected;
    for (const QString& t : row.templates) s.icons << ResourceUtility::GetModelIcon(t, row.modeType);
    return s;
}

void CustomPanelViewModel::selectTemplate(int index)
{
    if (closed_ || open_ != Open::TemplateStrip) return;
    Row& row = rows_[openIndex_];
    if (index < 0 || index >= row.templates.size() || index == row.selected) return;
    row.selected = index;
    row.icon = ResourceUtility::GetModelIcon(row.templates[index], row.modeType);
    if (defaults_.isColorChanged) {
        // Blush and eye shadow take the chosen template's own colours.
        colorList_ =
            getDefaultColors(rows_[0].templates.value(rows_[0].selected), rows_[0].modeType, defaults_.colorList);
        // The remembered swatches belonged to the replaced colours; -1 makes the next opening of a
        // palette search again.
        swatches_.fill(-1);
    }
    setRowModel(openIndex_, cngName(row.templates[index]));
    saveCustomNivolaParam();
    emit changed();
}

void CustomPanelViewModel::toggleColorPalette(int button)
{
    if (closed_ || button < 0 || button >= colorButtonCount()) return;
    if (open_ == Open::ColorPalette && openIndex_ == button) {
        open_ = Open::None;
        openIndex_ = -1;
    } else {
        open_ = Open::ColorPalette;
        openIndex_ = button;
        // Laid out again on opening, to take in the latest width, with each group back on its
        // first page.
        palette_ = paletteGeometry(defaults_.colorList, paletteWidth_);
        pages_ = QVector<int>(palette_.groups.size(), 0);
        // The break leaves only the inner loop; the outer condition then ends the search. A colour
        // that is not in the palette leaves the value at -1, so no swatch is marked.
        if (swatches_[button] < 0) {
            // The first swatch of the button's colour becomes its remembered one.
            for (int g = 0; g < palette_.groups.size() && swatches_[button] < 0; ++g)
                for (int k = 0; k < palette_.groups[g].colors.size(); ++k)
                    if (palette_.groups[g].colors[k].compare(colorList_[button], Qt::CaseInsensitive) == 0) {
                        swatches_[button] = swatchTag(g, k);
                        break;
                    }
        }
        showCurrentCategoryAndPage();
    }
    if (page_) page_->setIntensitySliderShown(sliderShown());
    emit changed();
}

void CustomPanelViewModel::showCurrentCategoryAndPage()
{
    category_ = 0;
    if (!palette_.categoryBar) return;
    const int tag = swatches_[openIndex_];
    if (tag < 0) return;
    // Undoes swatchTag, which works while the index is below 100. Group 2, index 19 has tag 35677:
    // 319 / 100 - 1 = 2 and 319 % 100 = 19, which is on page 1.
    const int group = (tag - 35358) / 100 - 1, index = (tag - 35358) % 100;
    if (group < 0 || group >= palette_.groups.size()) return;
    category_ = group;
    if (palette_.groups[group].pages > 1) pages_[group] = index / kSwatchesPerPage;
}

void CustomPanelViewModel::selectCategory(int group)
{
    if (group < 0 || group >= palette_.groups.size()) return;
    category_ = group;
    emit changed();
}

void CustomPanelViewModel::selectPage(int group, int page)
{
    if (group < 0 || group >= palette_.groups.size() || page < 0 || page >= palette_.groups[group].pages) return;
    // pages_ gets its entries when a colour button opens the palette, so that has to come first.
    pages_[group] = page;
    emit changed();
}

void CustomPanelViewModel::selectColor(int group, int index)
{
    // Only with a colour button's palette open (its colour is the one replaced).
    if (closed_ || open_ != Open::ColorPalette || openIndex_ < 0 || openIndex_ >= colorList_.size()) return;
    if (group < 0 || group >= palette_.groups.size() || index < 0 || index >= palette_.groups[group].colors.size())
        return;
    swatches_[openIndex_] = swatchTag(group, index);
    colorList_[openIndex_] = palette_.groups[group].colors[index];
    saveCustomNivolaParam();
    emit changed();
}

void CustomPanelViewModel::saveCustomNivolaParam()
{
    if (!page_) return;
    edit_.colors.clear();
    // A string of five characters or fewer can't hold six hex digits and becomes white.
    for (const QString& c : colorList_)
        edit_.colors << (c.size() > 5 ? BeautyHelper::getColorWith(c) : QColor(Qt::white));
    isHaveCustomDIY_ = true;
    // The strength may have moved on the page's slider meanwhile.
    if (page_->partEdit().intensity > 0) edit_.intensity = page_->partEdit().intensity;
    page_->applyPartEdit(edit_);
}

void CustomPanelViewModel::undo()
{
    if (closed_) return;
    // Comes before resetLayout, which reads the page's sample index to decide on the slider; save
    // keeps the same order.
    if (page_) page_->restoreLook(snapshot_);
    resetLayout();
}

void CustomPanelViewModel::save()
{
    if (closed_) return;
    if (page_) page_->keepCustomEntry(entryPosition_);
    resetLayout();
}

void CustomPanelViewModel::resetLayout()
{
    open_ = Open::None;
    openIndex_ = -1;
    // Set before the signals, so that slots already see the panel as closed.
    closed_ = true;
    if (page_) {
        page_->setCurrentView(MakeupPageViewModel::Menus);
        const int k = partId_ - MakeupPageViewModel::kEntire;
        page_->setIntensitySliderShown(page_->sampleIndex(k) > 0);
    }
    emit changed();
    emit closedChanged();
}

}  // namespace lv::makeup
