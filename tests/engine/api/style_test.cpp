// Style blobs: the loader's rules, blobs written by the writer loading back
// identically, encoded images, and broken blobs returning codes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api_fixture.h"
#include "recording_modules.h"
#include "style_blob_writer.h"

namespace {

using apitest::Engine;
using styleblob::Block;
using styleblob::Model;

// Builds a raw-plane model whose bytes run as seed + 7k + plane number, modulo 256. Neighbouring
// planes therefore differ in every byte, and a swapped or shifted plane shows up in a comparison.
Model Raw(int format, int w, int h, uint8_t seed, std::vector<styleblob::Point> anchors = {{1, 2}, {3, 4}, {5, 6}})
{
    Model m;
    m.kind = Model::kRawPlanes;
    m.format = format;
    m.width = w;
    m.height = h;
    m.anchors = anchors;
    // Format 51 is one plane of three bytes a pixel. The other formats used here, 17 to 20, are
    // one to four planes of one byte a pixel, so the plane count is the format less 16.
    const int planes = format == 51 ? 1 : format - 16, bpp = format == 51 ? 3 : 1;
    for (int i = 0; i < planes; ++i) {
        // Rounds the row up to four bytes: 6 pixels of three bytes are 18 bytes and give a pitch
        // of 20. The padding bytes are filled with the pattern as well.
        const int pitch = (w * bpp + 3) & ~3;
        m.pitch.push_back(pitch);
        std::vector<uint8_t> px((size_t)pitch * h);
        for (size_t k = 0; k < px.size(); ++k) px[k] = (uint8_t)(seed + k * 7 + i);
        m.planes.push_back(px);
    }
    return m;
}

Block B(int tag, int status, int level, Model m = {}, std::vector<int32_t> list = {}, std::string name = "")
{
    Block b;
    b.tag = tag;
    b.status = status;
    b.level = level;
    b.model = std::move(m);
    b.list = std::move(list);
    b.name = std::move(name);
    return b;
}

struct Loaded {
    int32_t rc;
    QFF_PARAM p;
};

Loaded Load(Engine& en, const std::vector<uint8_t>& blob)
{
    Loaded l;
    // The block is filled with 0x5A first, so a word that reads 0 after the load was really
    // cleared by the loader and did not just happen to be zero.
    std::memset(&l.p, 0x5A, sizeof l.p);
    l.rc = QFF_LoadParamFromConfig(en.e, &l.p, blob.data(), (int32_t)blob.size());
    return l;
}

std::vector<uint8_t> Blob(std::initializer_list<Block> blocks, const char* style = nullptr)
{
    styleblob::Writer w;
    if (style) w.AddStyleName(style);
    // A block the writer refuses fails the test here, so a later loader result is not put down to
    // a blob that was never complete.
    for (const Block& b : blocks) EXPECT_TRUE(w.Add(b));
    return w.Bytes();
}

TEST(ApiStyle, LoaderRules)
{
    rec::Scope s;
    Engine en(&s.table);
    // Tag 10 with status 1, level 40, a raw 24-bit model and one colour.
    Loaded a = Load(en, Blob({B(10, 1, 40, Raw(51, 6, 5, 1), {0x202020}, "brow")}));
    ASSERT_EQ(a.rc, 0);
    // The status digit comes back repeated through the word: 1 gives 0x11111111, and 2 gives
    // 0x22222222 for tag 20 below.
    EXPECT_EQ((uint32_t)a.p.w[21], 0x11111111u);
    EXPECT_EQ(a.p.w[23], 40);
    EXPECT_EQ(a.p.w[24], 0x202020);
    // Model words count from one: slot 1 is stored as 2, and the same number is what QFF_GetModel
    // takes. This leaves 0 free for no model.
    EXPECT_EQ(a.p.w[25], 2);  // slot 1
    EXPECT_EQ(QFF_GetModel(en.e, a.p.w[25])->stModel.i32Width, 6);
    EXPECT_EQ(a.p.w[0], 0);  // everything else zero
    // Two colours leave the colour word at 0.
    EXPECT_EQ(Load(en, Blob({B(10, 1, 40, Raw(51, 6, 5, 1), {1, 2})})).p.w[24], 0);
    // Tag 11 keeps its level only when the block is on.
    EXPECT_EQ(Load(en, Blob({B(11, 2, 70)})).p.w[22], 0);
    EXPECT_EQ(Load(en, Blob({B(11, 1, 70)})).p.w[22], 70);
    EXPECT_EQ(Load(en, Blob({B(22, 1, 33)})).p.w[82], 33);
    // Tag 19 without a list: colour count 0; intensities 2-4 cleared, count 1.
    Loaded sh = Load(en, Blob({B(19, 1, 60, Raw(17, 8, 4, 2))}));
    EXPECT_EQ(sh.p.w[43], 60);
    EXPECT_EQ(sh.p.w[44], 0);
    EXPECT_EQ(sh.p.w[47], 1);
    EXPECT_EQ(sh.p.w[52], 0);
    EXPECT_EQ(sh.p.w[53], 10);
    Loaded bl = Load(en, Blob({B(20, 2, 45, Raw(18, 8, 4, 3), {7, 8, 9})}));
    EXPECT_EQ((uint32_t)bl.p.w[68], 0x22222222u);
    // The third colour of the list lands in word 76, word 78 holds the number of colours, and word
    // 79 is slot 12 plus one.
    EXPECT_EQ(bl.p.w[76], 9);
    EXPECT_EQ(bl.p.w[78], 3);
    EXPECT_EQ(bl.p.w[79], 13);
    // A style name of 10 bytes followed directly by a block.
    Loaded named = Load(en, Blob({B(28, 1, 44)}, "ten bytes!"));
    EXPECT_EQ(named.rc, 0);
    EXPECT_STREQ(QFF_GetStyleName(en.e), "ten bytes!");
    EXPECT_EQ(named.p.w[96], 44);
    // A model part without an image keeps the slot's model; the word points at it.
    Model none;
    Loaded keep = Load(en, Blob({B(10, 1, 10, none)}));
    EXPECT_EQ(keep.p.w[25], 2);
    // The width of 6 comes from the tag 10 models loaded earlier in this test, so this check needs
    // the same engine and has to stay after those loads.
    EXPECT_EQ(QFF_GetModel(en.e, 2)->stModel.i32Width, 6);
    // Unknown tags are skipped; an empty blob changes nothing; no engine is -4.
    const std::vector<uint8_t> unknown = {77, 0, 0, 0, 0, 0, 1, 0};
    Loaded u = Load(en, unknown);
    EXPECT_EQ(u.rc, 0);
    // The loader clears the parameters even when it takes nothing from the blob, since Load had
    // filled them with 0x5A.
    for (int i = 0; i < QFF_PARAM_WORDS; ++i) EXPECT_EQ(u.p.w[i], 0);
    QFF_PARAM untouched;
    std::memset(&untouched, 0x5A, sizeof untouched);
    // A length of 0 is the exception to the clearing: it returns success and leaves the caller's
    // words as they were, which the 0x5A5A5A5A below proves.
    EXPECT_EQ(QFF_LoadParamFromConfig(en.e, &untouched, unknown.data(), 0), QFF_OK);
    EXPECT_EQ(untouched.w[0], 0x5A5A5A5A);
    EXPECT_EQ(QFF_LoadParamFromConfig(nullptr, &untouched, unknown.data(), 8), QFF_ERR_NULL_ENGINE);
}

TEST(ApiStyle, WrittenBlobsLoadBackIdentically)
{
    struct Case {
        int tag, slot, format;
    } cases[] = {{8, 0, 17},  {10, 1, 51}, {12, 2, 17}, {13, 3, 51}, {14, 4, 17},  {15, 5, 18},
                 {16, 6, 17}, {17, 7, 19}, {18, 8, 17}, {19, 9, 20}, {20, 12, 17}, {23, 13, 51}};
    // Each case gets its own engine, so a model found in a slot can only come from that case's
    // blob.
    for (const Case& c : cases) {
        rec::Scope s;
        Engine en(&s.table);
        // Size and anchors are derived from the tag and slot to make each case different: tag 10
        // in slot 1 gives 19 x 4 pixels and the anchors (10, 1) and (2, 1).
        Model m = Raw(c.format, 9 + c.tag, 3 + c.slot, (uint8_t)c.tag, {{c.tag, 1}, {2, c.slot}});
        const std::string name = "model_" + std::to_string(c.tag);
        ASSERT_EQ(Load(en, Blob({B(c.tag, 1, 50, m, {}, name)})).rc, 0) << c.tag;
        const QFF_MODEL* got = QFF_GetModel(en.e, c.slot + 1);
        ASSERT_TRUE(got);
        const QFM_MODEL& g = got->stModel;
        EXPECT_EQ((int)g.u32Format, c.format);
        EXPECT_EQ(g.i32Width, m.width);
        EXPECT_EQ(g.i32Height, m.height);
        ASSERT_EQ(g.i32AnchorCount, 2);
        EXPECT_EQ(g.pAnchors[1].y, c.slot);
        for (size_t i = 0; i < m.planes.size(); ++i) {
            EXPECT_EQ(g.pi32Pitch[i], m.pitch[i]);
            // Compares height times pitch bytes, padding included, so the loader has to keep whole
            // rows and not just the visible pixels.
            EXPECT_EQ(std::memcmp(g.ppu8Plane[i], m.planes[i].data(), m.planes[i].size()), 0)
                << c.tag << " plane " << i;
        }
        EXPECT_STREQ(got->szName, name.c_str());
    }
    // Raw data (kind 3) goes to the slot's blob.
    rec::Scope s;
    Engine en(&s.table);
    Model data;
    data.kind = Model::kRawData;
    data.data = {1, 2, 3, 4, 5};
    ASSERT_EQ(Load(en, Blob({B(13, 1, 5, data)})).rc, 0);
    // Tag 13 belongs to slot 3, hence number 4 here. The length and the last byte together show
    // that all five bytes arrived.
    ASSERT_EQ(QFF_GetModel(en.e, 4)->i32BlobLength, 5);
    EXPECT_EQ(((const uint8_t*)QFF_GetModel(en.e, 4)->pBlob)[4], 5);
    // A 32-byte name fills the field without a terminator.
    const std::string long32(32, 'n');
    ASSERT_EQ(Load(en, Blob({B(13, 1, 5, Raw(17, 4, 4, 1), {}, long32)})).rc, 0);
    // Compared by length because a string comparison would run on past the field in search of a
    // terminator.
    EXPECT_EQ(std::memcmp(QFF_GetModel(en.e, 4)->szName, long32.data(), 32), 0);
}

// Test decoder: int32 width, height, bits per pixel, then the rows (pitch rounded to 4).
int32_t Decode(QMEM_HANDLE h, const uint8_t* b, int32_t n, uint8_t** plane, int32_t* w, int32_t* ht, int32_t* bpp)
{
    // The two failures have their own codes: 9 for a buffer too short for the 12-byte header, 8
    // for a pixel part whose size does not match the header.
    if (n < 12) return 9;
    std::memcpy(w, b, 4);
    std::memcpy(ht, b + 4, 4);
    std::memcpy(bpp, b + 8, 4);
    const int32_t pitch = ((*w * *bpp / 8) + 3) & ~3;
    // The product is widened to 64 bits before it is compared with the bytes that follow the
    // header. An exact match is required, so the copy below takes precisely those bytes.
    if ((int64_t)pitch * *ht != n - 12) return 8;
    *plane = (uint8_t*)QMem_Alloc(h, pitch * *ht);
    std::memcpy(*plane, b + 12, (size_t)pitch * *ht);
    return 0;
}

// The counterpart of Decode. The whole buffer is filled with v before the header is written over
// its first 12 bytes, so every pixel and padding byte has the value v.
std::vector<uint8_t> Encoded(int32_t w, int32_t h, int32_t bpp, uint8_t v)
{
    const int32_t pitch = ((w * bpp / 8) + 3) & ~3;
    std::vector<uint8_t> b(12 + (size_t)pitch * h, v);
    std::memcpy(b.data(), &w, 4);
    std::memcpy(b.data() + 4, &h, 4);
    std::memcpy(b.data() + 8, &bpp, 4);
    return b;
}

TEST(ApiStyle, EncodedImagesGoThroughTheDecoder)
{
    rec::Scope s;
    QFF_INIT init{};
    init.fnDecode = Decode;
    Engine en(&s.table, &init);
    for (bool scramble : {false, true}) {
        Model m;
        m.kind = Model::kEncoded;
        m.scramble = scramble;
        m.images = {Encoded(5, 3, 8, 11), Encoded(5, 3, 8, 22), Encoded(7, 3, 8, 33)};  // the third does not fit
        Loaded l = Load(en, Blob({B(19, 1, 50, m)}));
        ASSERT_EQ(l.rc, 0) << scramble;
        const QFM_MODEL& g = QFF_GetModel(en.e, l.p.w[53])->stModel;
        // The first two images are both 5 x 3 and become the planes of one format 18 model. The
        // third is 7 wide and is left out without failing the load.
        EXPECT_EQ((int)g.u32Format, 18) << scramble;
        EXPECT_EQ(g.pi32Pitch[1], 8);
        // 22 is the fill of the second image, so the planes keep the order of the images.
        EXPECT_EQ(g.ppu8Plane[1][0], 22);
        EXPECT_EQ(g.ppu8Plane[2], nullptr);
    }
    Model rgb;
    rgb.kind = Model::kEncoded;
    rgb.images = {Encoded(5, 2, 24, 9)};
    Loaded l = Load(en, Blob({B(12, 1, 50, rgb)}));
    ASSERT_EQ(l.rc, 0);
    // A single 24-bit image becomes format 51 instead of a one-plane grey model; its 15-byte row
    // has a pitch of 16.
    EXPECT_EQ((int)QFF_GetModel(en.e, l.p.w[29])->stModel.u32Format, 51);
    EXPECT_EQ(QFF_GetModel(en.e, l.p.w[29])->stModel.pi32Pitch[0], 16);
    // Tag 23 takes no encoded images; without a decoder none are taken at all.
    EXPECT_EQ(Load(en, Blob({B(23, 1, 50, rgb)})).rc, QFF_ERR_STYLE_BLOCK);
    rec::Scope s2;
    Engine plain(&s2.table);
    Loaded bad = Load(plain, Blob({B(12, 1, 50, rgb)}));
    EXPECT_EQ(bad.rc, QFF_ERR_STYLE_BLOCK);
    // A refused block leaves all words zero and not half filled, although Load had set them to
    // 0x5A.
    for (int i = 0; i < QFF_PARAM_WORDS; ++i) EXPECT_EQ(bad.p.w[i], 0);
}

// Overwrites four bytes in place without a bounds check, so at + 4 must not exceed the size of the
// blob.
void Put(std::vector<uint8_t>& b, size_t at, int32_t v)
{
    std::memcpy(b.data() + at, &v, 4);
}

TEST(ApiStyle, BrokenBlobsReturnCodes)
{
    // Offsets into a tag-10 block: 0 tag, 4 status, 8 level, 12 anchor count, 16.. anchors (3),
    // 40 kind, 44 format, 48 width, 52 height, 56 pitch, 60.. pixels (height x pitch = 5 x 20).
    const std::vector<uint8_t> good = Blob({B(10, 1, 40, Raw(51, 6, 5, 1), {0x202020}, "brow")});
    // The list count follows the 5 rows of 20 pixel bytes, at offset 160.
    const size_t list = 60 + 100;
    struct Case {
        const char* what;
        size_t at;
        int32_t value;
        int32_t rc;
    } cases[] = {
        {"untouched", 0, 10, 0},
        {"anchor count beyond the blob", 12, 1 << 28, QFF_ERR_STYLE_BLOCK},
        {"negative anchor count", 12, -1, QFF_ERR_STYLE_BLOCK},
        {"huge height", 52, 1 << 20, QFF_ERR_STYLE_BLOCK},
        {"height x pitch beyond int32", 52, 16000, QFF_ERR_STYLE_BLOCK},
        {"pitch below the row", 56, 4, QFF_ERR_STYLE_BLOCK},
        {"negative pitch", 56, -20, QFF_ERR_STYLE_BLOCK},
        {"five list values", list, 5, QFF_ERR_STYLE_BLOCK},
        {"negative list count", list, -1, QFF_ERR_STYLE_BLOCK},
        {"name length beyond the blob", list + 12, 1 << 30, QFF_ERR_STYLE_BLOCK},
        {"negative name length", list + 12, -8, QFF_ERR_STYLE_BLOCK},
        {"encoded kind with five images", 40, 2, QFF_ERR_STYLE_BLOCK},
    };
    for (const Case& c : cases) {
        rec::Scope s;
        QFF_INIT init{};
        init.fnDecode = Decode;
        Engine en(&s.table, &init);
        std::vector<uint8_t> b = good;
        // Every case starts from a new copy of the good blob, so its result comes from the change
        // named in the case alone.
        Put(b, c.at, c.value);
        // For the encoded kind the word after the kind is read as the number of images, where the
        // raw kind has its format. Five has to be written there to make the case what its name
        // says.
        if (c.value == 2 && c.at == 40) Put(b, 44, 5);
        Loaded l = Load(en, b);
        EXPECT_EQ(l.rc, c.rc) << c.what;
        // The failing cases must leave every word zero. The untouched case has rc 0 and skips the
        // loop, as its words are filled.
        for (int i = 0; c.rc != 0 && i < QFF_PARAM_WORDS; ++i) {
            ASSERT_EQ(l.p.w[i], 0) << c.what;
        }
    }
    // Every truncation of a valid blob returns a code and reads nothing beyond it.
    const std::vector<uint8_t> named = Blob({B(10, 1, 40, Raw(51, 6, 5, 1), {1}, "brow"), B(5, 1, 20)}, "style");
    // Starts at 1 because an empty blob is a separate case that returns success without touching
    // the parameters.
    for (size_t n = 1; n < named.size(); ++n) {
        rec::Scope s;
        Engine en(&s.table);
        std::vector<uint8_t> cut(named.begin(), named.begin() + n);  // exact size: ASan sees any overread
        const int32_t rc = Load(en, cut).rc;
        EXPECT_TRUE(rc == 0 || rc == QFF_ERR_STYLE_BLOCK) << n;
    }
}

// The brightness flag is 1 when the model's name contains "actual" in lower case: "Actual" gives
// 0. The two 32-byte names fill the name field without a terminator, so the search must find a
// match in its last six bytes and still stop at its end.
TEST(ApiStyle, LensModelNameChoosesTheBrightnessFlag)
{
    struct Case {
        std::string name;
        int flag;
    } cases[] = {{"lens_actual_03", 1}, {"Actual", 0}, {std::string(26, 'x') + "actual", 1}, {std::string(32, 'y'), 0}};
    for (const Case& c : cases) {
        rec::Scope s;
        Engine en(&s.table);
        ASSERT_EQ(en.Reset(1), 0);
        Loaded l = Load(en, Blob({B(13, 1, 50, Raw(51, 4, 4, 1), {}, c.name)}));
        ASSERT_EQ(l.rc, 0);
        // Drops the calls recorded during the reset and the load, so the search below sees just
        // those made by QFF_Process.
        s.r.calls.clear();
        QFF_Process(en.e, &en.img, &l.p, nullptr, &en.img, nullptr, nullptr);
        EXPECT_NE(std::find(s.r.calls.begin(), s.r.calls.end(), "QFM_SetLenModel#0(" + std::to_string(c.flag) + ")"),
                  s.r.calls.end())
            << c.name;
    }
}

}  // namespace

namespace {

// Gives an empty vector when the file cannot be opened, the same as for an empty file; the caller
// has to check for it.
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::vector<uint8_t> b;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
        std::fclose(f);
    }
    return b;
}

TEST(ApiStyle, ShippedTemplateFilesLoad)
{
    struct Case {
        const char* file;
        // Indexes of the parameter words that the template must fill; -1 means that nothing is
        // checked.
        int modelWord, colourWord;
    } cases[] = {{"eyebrow.cng", 25, -1},       {"blush_default.cng", 79, 74},      {"eyeshadow_default.cng", 53, 48},
                 {"iris_default.cng", 29, -1},  {"lens_default.cng", 32, -1},       {"catchlight_default.cng", 35, -1},
                 {"eyeline_upper.cng", 39, -1}, {"eyeline_lower.cng", 41, -1},      {"eyelash_upper.cng", 65, -1},
                 {"eyelash_lower.cng", 67, -1}, {"lip_tattoo_default.cng", 86, -1}, {"lip_default.cng", -1, 83},
                 {"look_default.cng", 53, 83}};
    for (const Case& c : cases) {
        rec::Scope s;
        Engine en(&s.table);
        const std::vector<uint8_t> b = ReadFile(std::string(LUMVI_CNG_DIR) + "/" + c.file);
        // A missing file has to stop here, because the loader accepts a length of 0 and would
        // report success.
        ASSERT_FALSE(b.empty()) << c.file;
        Loaded l = Load(en, b);
        ASSERT_EQ(l.rc, 0) << c.file;
        if (c.modelWord >= 0) {
            ASSERT_NE(QFF_GetModel(en.e, l.p.w[c.modelWord]), nullptr) << c.file;
            EXPECT_GT(QFF_GetModel(en.e, l.p.w[c.modelWord])->stModel.i32Width, 0) << c.file;
        }
        if (c.colourWord >= 0) {
            EXPECT_NE(l.p.w[c.colourWord], 0) << c.file;
        }
    }
}

}  // namespace

namespace {

TEST(ApiStyle, MemoryRunningOutInsideABlockEndsTheLoad)
{
    // A pool that holds the engine but not a 300 x 300 24-bit plane.
    std::vector<uint8_t> pool(200 << 10);
    QMEM_HANDLE h = QMem_CreatePool(pool.data(), (int32_t)pool.size());
    QFF_ENGINE* e = nullptr;
    ASSERT_EQ(QFF_Create(h, nullptr, &e), 0);
    // The plane needs 900 x 300 = 270000 bytes and the whole pool has 204800. The blob itself
    // lives outside the pool, so it is the loader's own allocation that fails. The small tag 28
    // block after it would fit and shows whether loading went on.
    const std::vector<uint8_t> big = Blob({B(10, 1, 40, Raw(51, 300, 300, 1), {1}), B(28, 1, 44)});
    QFF_PARAM p;
    EXPECT_EQ(QFF_LoadParamFromConfig(e, &p, big.data(), (int32_t)big.size()), QFF_ERR_NOMEM);
    EXPECT_EQ(p.w[96], 0);  // nothing after the failed block was taken
    // The slot meant for the failed model still has format 0, so no partly built model is left in
    // it.
    EXPECT_EQ(QFF_GetModel(e, 2)->stModel.u32Format, 0u);
    QFF_Release(e);
    QMem_ReleasePool(h);
}

}  // namespace
