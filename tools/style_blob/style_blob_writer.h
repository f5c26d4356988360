// Writer of style blobs (".cng" files): tagged feature blocks with statuses,
// levels, colour lists, anchor points and model images, in the layout the
// engine's style loader reads (docs/STYLE_BLOB.md). Used by the .cng tool
// and the engine API tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace styleblob {

struct Point {
    int32_t x = 0, y = 0;
};

// The model part of a block.
struct Model {
    enum Kind : int32_t { kNone = 0, kRawPlanes = 1, kEncoded = 2, kRawData = 3 };
    std::vector<Point> anchors;
    int32_t kind = kNone;
    // kRawPlanes: format 51 (one 24-bit plane) or 17..20 (one to four 8-bit planes);
    // each plane holds height x pitch bytes.
    int32_t format = 0, width = 0, height = 0;
    std::vector<int32_t> pitch;
    std::vector<std::vector<uint8_t>> planes;
    // kEncoded: image files handed to the engine's decoder; scrambled ones carry the tag.
    std::vector<std::vector<uint8_t>> images;
    bool scramble = false;
    // kRawData
    std::vector<uint8_t> data;
};

struct Block {
    int32_t tag = 0;     // 1..QFF_MaxStyleTag()
    int32_t status = 1;  // 1 on, 2 off
    int32_t level = 0;
    Model model;                // written only for tags that carry a model
    std::vector<int32_t> list;  // colours (at most 4), only for tags that take a list
    std::string name;           // model name (the loader keeps 32 bytes)
};

// Tags whose block carries a model part / a value list.
bool TagHasModel(int32_t tag);
bool TagHasList(int32_t tag);

// Reversible scrambling of tagged images (the same as the engine's).
void Scramble(uint8_t* bytes, size_t n);

class Writer {
public:
    // Appends a feature block; false for a tag outside the feature blocks' (1..QFF_MaxStyleTag()), a list on a tag
    // without one, more than four list values, or a model whose planes do not match its size.
    bool Add(const Block& b);
    // Appends the style name entry (at most 255 bytes).
    bool AddStyleName(const std::string& name);
    const std::vector<uint8_t>& Bytes() const { return out_; }

private:
    void I32(int32_t v);
    void Padded(const uint8_t* p, size_t n);
    bool WriteModel(const Model& m);
    std::vector<uint8_t> out_;
};

// Writes bytes to path atomically (temporary file, then rename); false on failure.
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace styleblob
