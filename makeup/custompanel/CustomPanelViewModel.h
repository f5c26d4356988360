#pragma once
// The custom template and colour panel of a part with a custom entry (blush,
// eye liner, eye shadow, iris, eyelashes): the template model of each row
// (one row, or upper and lower) and up to three colours from the part's
// palette of recommended colours. Every choice is applied to the face at
// once through the makeup page; undo puts back the look the panel opened
// on, save keeps the choices and marks the custom entry as the part's
// selection. At most one of the template strip and the colour palette is
// open.
#include "bridge/NivolaParam.h"
#include "makeuppage/MakeupPageViewModel.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <array>

namespace lv::makeup {

// Where the palette's views go for a recommended-colour list (element 0 holds
// the group count) on a palette `width` wide.
struct PaletteGeometry {
    static constexpr double kPageControlHeight = 20;
    bool categoryBar = false;
    QVector<QRectF> categoryButtons;  // in the category bar
    double gridTop = 1;
    double gridHeight = 48;
    bool pageControls = false;  // every group has one (hidden for a single page)
    struct Group {
        QString name;
        int pages = 0;
        QStringList colors;        // six hex digits each
        QVector<QRectF> swatches;  // in the group's paging view (pages side by side)
    };
    QVector<Group> groups;
    double height() const { return gridTop + gridHeight; }
};
PaletteGeometry paletteGeometry(const QVariantList& colorList, double width);

// Left edge of the template strip's view for the selected template `index`
// of `count` (44 wide at a 52 pitch from 8) in a strip `width` wide.
double stripScrollOffset(int index, int count, double width);

class CustomPanelViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxColorButtons = 3;
    enum class Open { None, TemplateStrip, ColorPalette };

    struct Row {
        int modeType = 0;
        QStringList templates;  // model INI names
        int selected = 0;       // the row's template
        QImage icon;            // of the row's current model
    };
    struct Strip {
        int row = -1;
        QStringList templates;
        QVector<QImage> icons;
        int selected = 0;
    };

    // Opens the panel for the page's open part with the custom entry at
    // template-bar position `entryPosition`, and applies at once when the
    // part had no strength or took anything from the defaults.
    CustomPanelViewModel(MakeupPageViewModel* page, int entryPosition, QObject* parent = nullptr);

    int partId() const { return partId_; }
    int entryPosition() const { return entryPosition_; }
    bool startedFromDefaults() const { return fromDefaults_; }
    bool isHaveCustomDIY() const { return isHaveCustomDIY_; }
    const NivolaParam& snapshot() const { return snapshot_; }

    const QVector<Row>& rows() const { return rows_; }
    // The colours of the colour buttons (six hex digits); only the first
    // three have a button.
    const QStringList& colorList() const { return colorList_; }
    int colorButtonCount() const { return std::min<int>(int(colorList_.size()), kMaxColorButtons); }
    // The palette swatch last chosen for a colour button (-1 none).
    int rememberedSwatch(int button) const;

    Open open() const { return open_; }
    int openIndex() const { return openIndex_; }  // row or colour button
    // The page's strength slider shows while no strip or palette is open.
    bool sliderShown() const { return open_ == Open::None; }

    // ---- the template strip ----
    void toggleTemplateStrip(int row);
    Strip strip() const;
    void selectTemplate(int index);

    // ---- the colour palette ----
    // The palette is as wide as the page (320 until told).
    void setPaletteWidth(double width) { paletteWidth_ = width; }
    void toggleColorPalette(int button);
    const PaletteGeometry& palette() const { return palette_; }
    // The palette's open category and the page of each group's paging view.
    int category() const { return category_; }
    int groupPage(int group) const { return group >= 0 && group < pages_.size() ? pages_[group] : 0; }
    void selectCategory(int group);
    void selectPage(int group, int page);
    void selectColor(int group, int index);
    static int swatchTag(int group, int index) { return 35358 + 100 * (group + 1) + index; }

    // ---- closing ----
    void undo();
    void save();
    bool closed() const { return closed_; }

signals:
    void changed();
    void closedChanged();

private:
    QString rowModel(int row) const;
    void setRowModel(int row, const QString& cng);
    void saveCustomNivolaParam();
    void showCurrentCategoryAndPage();
    void resetLayout();

    QPointer<MakeupPageViewModel> page_;
    int partId_;
    int entryPosition_;
    NivolaDefaultParam defaults_;
    MakeupPageViewModel::PartEdit edit_;
    NivolaParam snapshot_;
    QVector<Row> rows_;
    QStringList colorList_;
    std::array<int, kMaxColorButtons> swatches_{-1, -1, -1};
    PaletteGeometry palette_;
    QVector<int> pages_;
    int category_ = 0;
    double paletteWidth_ = 320;
    Open open_ = Open::None;
    int openIndex_ = -1;
    bool fromDefaults_ = false;
    bool isHaveCustomDIY_ = false;
    bool closed_ = false;
};

}  // namespace lv::makeup
