// Writes the hair engine's built-in data and a sample hairstyle model:
//   lumvi_hair_data <out folder>
// gives hair_colour_names.dat (32768 class bytes), hair_template_head.dat
// (3353 little-endian int32 x, y pairs), and a sample model:
// hair_sample.rgba (1000 x 1100 R, G, B, A), hair_sample_mask.gray,
// hair_sample.param (hair parameter file) and hair_colours.blob (the nine
// chooser colours as colour templates).
#include <cstdio>
#include <string>
#include <vector>

#include "hair_model.h"

namespace {

bool Write(const std::string& path, const std::vector<uint8_t>& data)
{
    FILE* f = std::fopen((path + ".tmp").c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    if (std::fclose(f) != 0 || !ok) return false;
    return std::rename((path + ".tmp").c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <out folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    std::vector<uint8_t> outline;
    for (const hairdata::Pt& p : hairdata::TemplateOutline()) {
        hairdata::PutI32(outline, p.x);
        hairdata::PutI32(outline, p.y);
    }
    const hairdata::Model m = hairdata::HairModel();
    bool ok = Write(dir + "/hair_colour_names.dat", hairdata::ColourNameTable()) &&
              Write(dir + "/hair_template_head.dat", outline) && Write(dir + "/hair_sample.rgba", m.rgba) &&
              Write(dir + "/hair_sample_mask.gray", m.mask) &&
              Write(dir + "/hair_sample.param", hairdata::ParameterFile(m)) &&
              Write(dir + "/hair_colours.blob", hairdata::TemplateBlob(hairdata::kHairKeys, 9));
    if (!ok) {
        std::fprintf(stderr, "cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
