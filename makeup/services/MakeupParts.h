#pragma once
// The makeup parts, one table: the part id (the page's and the index files'),
// the template folder under Documents/res/makeup (also the part's name), the
// string key of its title, the look's INI section (the parameter words of the
// part: read into NivolaParam, turned into the engine's record by the bridge),
// the panel the part opens and its recommended-colour file. The template manager, the resource upgrade, the
// makeup page and its panels read it; a new part is a row here, its renderer,
// its art and its test.
#include <array>
#include <string_view>

namespace lv::makeup {

// What a part's custom entry opens: none (the whole look, foundation,
// lipstick), the custom template and colour panel, or the brow bar.
enum class PartPanel { None, Custom, Brows };

struct MakeupPartInfo {
    int id;
    const char* folder;      // "lipstick"
    const char* nameKey;     // string key of the title
    const char* iniSection;  // the look's INI section, "Lipstick"
    PartPanel panel;         // what the part's custom entry opens
    const char* colorFile;   // recommended colours of the custom panel, or null
};

// Part ids by name; nothing else writes them as numbers.
namespace part {
inline constexpr int kEntire = 3000;
inline constexpr int kFoundation = 3001;
inline constexpr int kBlush = 3002;
inline constexpr int kEyeLiner = 3003;
inline constexpr int kEyeShadow = 3004;
inline constexpr int kEyeBrow = 3005;
inline constexpr int kIris = 3006;
inline constexpr int kEyeLash = 3007;
inline constexpr int kLipstick = 3008;
}  // namespace part

// In the page's order; the index of a row is the part's index (id - kEntire).
inline constexpr std::array<MakeupPartInfo, 9> kMakeupParts = {{
    {part::kEntire, "entire", "makeup_oneclick", "", PartPanel::None, nullptr},
    {part::kFoundation, "fundation", "fundation", "Fundation", PartPanel::None, nullptr},
    {part::kBlush, "blush", "blush", "Blush", PartPanel::Custom, "Blush.ini"},
    {part::kEyeLiner, "eye_liner", "eye_liner", "EyeLiner", PartPanel::Custom, "eyeLiner.ini"},
    {part::kEyeShadow, "eye_shadow", "eye_shadow", "EyeShadow", PartPanel::Custom, "eyeShadow.ini"},
    {part::kEyeBrow, "eye_brow", "eye_brow", "EyeBrow", PartPanel::Brows, nullptr},
    {part::kIris, "iris", "iris", "Iris", PartPanel::Custom, "IRIS.ini"},
    {part::kEyeLash, "eye_lash", "eye_lash", "EyeLash", PartPanel::Custom, "eyeLash.ini"},
    {part::kLipstick, "lipstick", "lipstick", "Lipstick", PartPanel::None, nullptr},
}};

inline constexpr int kMakeupPartCount = int(kMakeupParts.size());

constexpr bool partIdsInOrder()
{
    for (int i = 0; i < kMakeupPartCount; ++i)
        if (kMakeupParts[size_t(i)].id != part::kEntire + i) return false;
    return true;
}
static_assert(partIdsInOrder(), "the row of a part is its index, id - kEntire");

// The part's index (0 .. kMakeupPartCount - 1), or -1 for an id outside the table.
constexpr int makeupPartIndex(int id)
{
    return id >= part::kEntire && id < part::kEntire + kMakeupPartCount ? id - part::kEntire : -1;
}

// The row of a part id, or null.
constexpr const MakeupPartInfo* makeupPart(int id)
{
    const int k = makeupPartIndex(id);
    return k < 0 ? nullptr : &kMakeupParts[size_t(k)];
}

// The row of a part's folder name, or null.
constexpr const MakeupPartInfo* makeupPartByFolder(std::string_view folder)
{
    for (const MakeupPartInfo& p : kMakeupParts)
        if (folder == p.folder) return &p;
    return nullptr;
}

}  // namespace lv::makeup
