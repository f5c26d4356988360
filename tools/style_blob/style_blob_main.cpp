// Writes the .cng style files the application's makeup templates name, from
// the default makeup models (resources/models/makeup_basic.dat):
//   lumvi_style_blob resources/models/makeup_basic.dat <output folder>
// One file per model kind (eyebrow.cng, blush_default.cng, ...), plus
// lip_default.cng (lipstick colour) and look_default.cng (a whole look).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "style_blob_writer.h"

namespace {

// The values stay apart from the model because only the blocks whose file entry asks for colours
// take them over.
struct BasicModel {
    std::vector<styleblob::Point> anchors;
    std::vector<int32_t> values;
    styleblob::Model model;
};

// Joins four bytes, lowest first, so the result does not depend on the machine's byte order. It
// checks no bounds, so callers must have tested that pos + 4 bytes exist. The bytes are widened to
// unsigned before the shift, which keeps a top byte of 0x80 or more out of a signed shift.
int32_t I32(const std::vector<uint8_t>& b, size_t pos)
{
    return (int32_t)((uint32_t)b[pos] | (uint32_t)b[pos + 1] << 8 | (uint32_t)b[pos + 2] << 16 |
                     (uint32_t)b[pos + 3] << 24);
}

// Reads the default-model file: records of kind, anchors, values, size, format, planes.
bool ReadBasic(const std::vector<uint8_t>& b, std::map<int32_t, BasicModel>& out)
{
    size_t pos = 0;
    auto need = [&](size_t n) { return pos + n <= b.size(); };
    while (pos < b.size()) {
        if (!need(8)) return false;
        const int32_t kind = I32(b, pos), n = I32(b, pos + 4);
        pos += 8;
        // Tests the anchors and the value count after them in one go, 8 bytes an anchor plus 4:
        // two anchors need 20 bytes. The sign test must come first, as a negative n would turn
        // into a huge size.
        if (n < 0 || n > 64 || !need(8 * (size_t)n + 4)) return false;
        BasicModel m;
        for (int32_t i = 0; i < n; ++i, pos += 8) m.model.anchors.push_back({I32(b, pos), I32(b, pos + 4)});
        const int32_t vc = I32(b, pos);
        pos += 4;
        // At most four values, the same limit Writer::Add sets for a list. The extra 12 bytes are
        // the width, height and format read below.
        if (vc < 0 || vc > 4 || !need(4 * (size_t)vc + 12)) return false;
        for (int32_t i = 0; i < vc; ++i, pos += 4) m.values.push_back(I32(b, pos));
        m.model.kind = styleblob::Model::kRawPlanes;
        m.model.width = I32(b, pos);
        m.model.height = I32(b, pos + 4);
        m.model.format = I32(b, pos + 8);
        pos += 12;
        // Format 51 is one plane and 17 to 20 are one to four; format 16 gives 0 and 21 gives 5,
        // and both are refused.
        const int planes = m.model.format == 51 ? 1 : m.model.format - 16;
        if (planes < 1 || planes > 4 || m.model.height < 1) return false;
        for (int i = 0; i < planes; ++i) {
            if (!need(4)) return false;
            const int32_t pitch = I32(b, pos);
            pos += 4;
            const size_t bytes = (size_t)pitch * m.model.height;
            // The pitch test stands before the size test because a pitch below 1 makes the product
            // above meaningless.
            if (pitch < 1 || !need(bytes)) return false;
            m.model.pitch.push_back(pitch);
            m.model.planes.emplace_back(b.begin() + pos, b.begin() + pos + bytes);
            pos += bytes;
        }
        // A later record of the same kind replaces the earlier one. When a later record fails,
        // those already stored stay in the map, so the result counts only if the function returns
        // true.
        out[kind] = m;
    }
    // Empty input also ends here with true; main tests for it separately.
    return true;
}

// One output file and the block it holds. The order of the table is also the order of the blocks
// in the whole look.
struct FileSpec {
    const char* file;
    int32_t kind;  // makeup model kind, or -1 for none
    int32_t tag;
    int32_t level;
    bool colours;  // carry the model's colour values
};

// Kinds as the makeup module numbers them: 0 blush, 1 lens, 2 iris, 3/4 upper/lower lash,
// 5/6 upper/lower line, 7 shadow, 11 lip tattoo, 12 catch light, 13 eyebrow.
const FileSpec kFiles[] = {
    {"eyebrow.cng", 13, 10, 50, false},
    {"blush_default.cng", 0, 20, 50, true},
    {"eyeshadow_default.cng", 7, 19, 50, true},
    {"iris_default.cng", 2, 12, 50, false},
    {"lens_default.cng", 1, 13, 50, false},
    {"catchlight_default.cng", 12, 14, 50, false},
    {"eyeline_upper.cng", 5, 15, 50, false},
    {"eyeline_lower.cng", 6, 16, 0, false},
    {"eyelash_upper.cng", 3, 17, 50, false},
    {"eyelash_lower.cng", 4, 18, 0, false},
    {"lip_tattoo_default.cng", 11, 23, 50, false},
};

// The values go along only where the entry asks for them, since Writer::Add refuses a list on a
// tag that takes none.
styleblob::Block BlockFor(const FileSpec& f, const BasicModel& m)
{
    styleblob::Block b;
    b.tag = f.tag;
    b.level = f.level;
    b.model = m.model;
    if (f.colours) b.list = m.values;
    // Cuts the four characters of ".cng": "eyebrow.cng" has 11, so the name is the first 7,
    // "eyebrow". Each file name in the table must therefore be at least four characters long.
    b.name = std::string(f.file, std::strlen(f.file) - 4);
    return b;
}

}  // namespace

// Returns 2 for wrong arguments, 1 for a failed read or write, and 0 otherwise. Files written
// before a failure stay in the output folder.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s makeup_basic.dat <output folder>\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration. A file that
    // cannot be opened yields no bytes and so ends in the same message as a malformed one.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::map<int32_t, BasicModel> models;
    if (bytes.empty() || !ReadBasic(bytes, models)) {
        std::fprintf(stderr, "%s: not a default-model file\n", argv[1]);
        return 1;
    }
    const std::string dir = argv[2];
    styleblob::Writer look;
    look.AddStyleName("look_default");
    for (const FileSpec& f : kFiles) {
        auto it = models.find(f.kind);
        // A kind the models file does not hold gets neither a file of its own nor a block in the
        // look.
        if (it == models.end()) continue;
        styleblob::Writer w;
        const styleblob::Block b = BlockFor(f, it->second);
        // The order matters: the file is written only once both writers have accepted the block.
        if (!w.Add(b) || !look.Add(b) || !styleblob::WriteFileAtomically(dir + "/" + f.file, w.Bytes())) {
            std::fprintf(stderr, "cannot write %s\n", f.file);
            return 1;
        }
    }
    styleblob::Writer lip;
    // Lipstick has no entry in the table and needs no model; its block carries just a level and
    // one list value.
    styleblob::Block lipstick;
    lipstick.tag = 21;
    lipstick.level = 50;
    lipstick.list = {0x6278DF};
    lip.Add(lipstick);
    look.Add(lipstick);
    if (!styleblob::WriteFileAtomically(dir + "/lip_default.cng", lip.Bytes()) ||
        !styleblob::WriteFileAtomically(dir + "/look_default.cng", look.Bytes())) {
        std::fprintf(stderr, "cannot write the lipstick or look file\n");
        return 1;
    }
    std::printf("wrote %zu files to %s\n", std::size(kFiles) + 2, dir.c_str());
    return 0;
}
