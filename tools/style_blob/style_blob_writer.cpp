// Style-blob writer; the layout is described in docs/STYLE_BLOB.md.
#include "style_blob_writer.h"

#include <cstdio>
#include <cstring>

#include "qff/internal/qff_features.h"
#include "qff/internal/qff_modules.h"

namespace styleblob {

// From the engine's feature table: the blocks with a model slot, the blocks with a list.
bool TagHasModel(int32_t tag)
{
    const QFF_STYLE_BLOCK* b = QFF_StyleBlockOfTag(tag);
    // An unknown tag gives a null block and so counts as having no model; a negative slot means
    // the same.
    return b && b->slot >= 0;
}

bool TagHasList(int32_t tag)
{
    const QFF_STYLE_BLOCK* b = QFF_StyleBlockOfTag(tag);
    return b && b->list != QFF_STYLE_NOLIST;
}

void Scramble(uint8_t* bytes, size_t n)
{
    QFF_Scramble(bytes, (int32_t)n);
}

// Writes the lowest byte first whatever the machine: 0x01020304 goes out as 04 03 02 01.
void Writer::I32(int32_t v)
{
    const uint32_t u = (uint32_t)v;
    for (int k = 0; k < 4; ++k) out_.push_back((uint8_t)(u >> (8 * k)));
}

// Fills up to a multiple of four counted from n: 5 bytes get 3 zeros, and 8 get none thanks to the
// outer modulo. Callers write the unpadded length beforehand.
void Writer::Padded(const uint8_t* p, size_t n)
{
    out_.insert(out_.end(), p, p + n);
    out_.insert(out_.end(), (4 - n % 4) % 4, 0);  // padding of this element, not of the blob
}

// Writes while it checks, so a false return leaves a partial model in out_, which Add has to cut
// off.
bool Writer::WriteModel(const Model& m)
{
    I32((int32_t)m.anchors.size());
    for (const Point& p : m.anchors) {
        I32(p.x);
        I32(p.y);
    }
    I32(m.kind);
    switch (m.kind) {
    case Model::kRawPlanes: {
        I32(m.format);
        // Format 0 ends the model part here, with no size and no planes after it.
        if (m.format == 0) return true;
        const int planes = m.format == 51 ? 1 : (m.format >= 17 && m.format <= 20 ? m.format - 16 : 0);
        if (planes == 0 || (int)m.planes.size() != planes || (int)m.pitch.size() != planes) return false;
        I32(m.width);
        I32(m.height);
        for (int i = 0; i < planes; ++i) {
            // Multiplied in 64 bits, so a large pitch and height cannot overflow and match by
            // accident.
            if ((int64_t)m.pitch[i] * m.height != (int64_t)m.planes[i].size()) return false;
            I32(m.pitch[i]);
            Padded(m.planes[i].data(), m.planes[i].size());
        }
        return true;
    }
    case Model::kEncoded:
        I32((int32_t)m.images.size());
        for (const auto& im : m.images) {
            // Works on a copy, so the caller's block stays unscrambled and can be added to another
            // writer.
            std::vector<uint8_t> bytes = im;
            if (m.scramble) {
                Scramble(bytes.data(), bytes.size());
                // Put in front after scrambling, so these three bytes stay readable. They count in
                // the length: a 10-byte image is written as 13, plus 3 of padding.
                bytes.insert(bytes.begin(), {'Q', 'y', 'v'});
            }
            I32((int32_t)bytes.size());
            Padded(bytes.data(), bytes.size());
        }
        return true;
    case Model::kRawData:
        I32((int32_t)m.data.size());
        Padded(m.data.data(), m.data.size());
        return true;
    default:
        // No model, or an unknown kind, leaves just the anchors and the kind number.
        return true;
    }
}

bool Writer::Add(const Block& b)
{
    // These tests run before anything is written, so a refusal here leaves the blob untouched.
    if (b.tag < 1 || b.tag > QFF_MaxStyleTag() || b.list.size() > 4 || (!TagHasList(b.tag) && !b.list.empty()))
        return false;
    const size_t start = out_.size();
    I32(b.tag);
    I32(b.status);
    I32(b.level);
    bool ok = true;
    if (TagHasModel(b.tag)) {
        ok = WriteModel(b.model);
    } else {
        // Two zeros stand for the anchor count and the kind, the same bytes an empty Model would
        // give.
        I32(0);
        I32(0);
    }
    I32((int32_t)b.list.size());
    for (int32_t v : b.list) I32(v);
    // The name part is always written, so that a following tag-4 entry is never taken
    // for it.
    I32(4);
    I32((int32_t)b.name.size());
    Padded((const uint8_t*)b.name.data(), b.name.size());
    // Drops the whole block, list and name included, so a failed call leaves the blob as it was.
    if (!ok) out_.resize(start);
    return ok;
}

bool Writer::AddStyleName(const std::string& name)
{
    if (name.size() > 255) return false;
    I32(29);
    // The length takes a single byte, hence the limit of 255, and three zeros fill it up to four.
    out_.push_back((uint8_t)name.size());
    out_.insert(out_.end(), 3, 0);
    out_.insert(out_.end(), name.begin(), name.end());  // no padding after the name
    return true;
}

bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes)
{
    const std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The close comes first so that the file is shut on every path, and because buffered data may
    // fail to reach the disk only then. The target is replaced only after both succeeded.
    if (std::fclose(f) != 0 || !ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace styleblob
