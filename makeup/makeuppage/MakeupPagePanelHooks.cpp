// The page's side of the panels plugged into it: the custom template and
// colour panel edits the open part through these, the recommended looks
// wear a whole look.
#include "MakeupPageViewModel.h"

#include <algorithm>

namespace lv::makeup {

MakeupPageViewModel::PartEdit MakeupPageViewModel::partEdit() const
{
    return {colors_, intensity(), model_, upperModel_, lowerModel_};
}

void MakeupPageViewModel::applyPartEdit(const PartEdit& edit)
{
    colors_ = edit.colors;
    setIntensity(std::clamp(edit.intensity, 0, 100));
    model_ = edit.model;
    upperModel_ = edit.upperModel;
    lowerModel_ = edit.lowerModel;
    emit sliderChanged();
    saveNivolaParam();
}

void MakeupPageViewModel::restoreLook(const NivolaParam& look)
{
    this->look() = look;
    readNivolaParam();
    refreshImage();
}

void MakeupPageViewModel::keepCustomEntry(int position)
{
    const int k = openK();
    if (k < 1) return;
    sample_[k] = position;
    template_[k] = 1;
    emit templateBarChanged();
    emit partsChanged();
}

void MakeupPageViewModel::setCurrentView(int view)
{
    currentView_ = view;
}

void MakeupPageViewModel::setIntensitySliderShown(bool shown)
{
    sliderVisible_ = shown;
    emit sliderChanged();
}

void MakeupPageViewModel::applyWholeLook(const NivolaParam& look, int position)
{
    sample_[0] = position;
    template_[0] = 1;
    for (int i = 1; i < kMakeupPartCount; ++i) sample_[i] = template_[i] = -1;
    thickness_ = 0;
    this->look() = look;
    readNivolaParam();
    sliderVisible_ = false;
    emit templateBarChanged();
    emit sliderChanged();
    refreshImage();
}

}  // namespace lv::makeup
