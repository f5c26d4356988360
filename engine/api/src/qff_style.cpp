// Style data loader: a blob of tagged feature blocks (statuses, levels,
// colours, anchor points and model images) parsed into a QFF_PARAM record
// and the engine's model slots. Blobs come from downloaded templates, so
// every count, length and offset is checked against the bytes left.
#include <string.h>

#include "qff_internal.h"

namespace {

constexpr int32_t kMaxModelSide = 16384;
// The widest three-byte row plus 64 bytes of padding, 49216. Times the largest height this is
// 806354944 bytes, which still fits an int32_t.
constexpr int32_t kMaxPitch = 3 * kMaxModelSide + 64;
constexpr int32_t kBadBlock = -1;
constexpr int8_t kNone = -1;  // no such word or slot

// The tag that carries a style's name instead of a feature block.
constexpr int32_t kNameTag = 29;

// What a block of one tag sets.
struct Tag {
    int8_t status = kNone;  // status word
    int8_t level = kNone;   // level word
    int8_t slot = kNone;    // model slot
    int8_t model = kNone;   // model word
    QFF_STYLE_LIST list = QFF_STYLE_NOLIST;
    int8_t listWord = kNone;  // colour word, or the first colour word of a multi list
    bool decode = false;      // encoded images may be decoded
    bool levelOnlyWhenOn = false;
};

constexpr int32_t kMaxTag = QFF_MaxStyleTag();

// Indexed by the tag itself, so entry 0 is never filled.
struct Tags {
    Tag at[kMaxTag + 1];
};

// A tag of 0 or less marks a block the feature does not have. The status word comes from the
// feature, not the block, so setsStatus decides which of its blocks writes it.
constexpr void Put(Tags& t, const QFF_FEATURE& f, const QFF_STYLE_BLOCK& b)
{
    if (b.tag <= 0) return;
    Tag& g = t.at[b.tag];
    g.status = b.setsStatus ? f.status : kNone;
    g.level = b.level;
    g.slot = b.slot;
    g.model = b.model;
    g.list = b.list;
    g.listWord = b.listWord;
    g.decode = b.decode;
    g.levelOnlyWhenOn = b.levelOnlyWhenOn;
}

// Tags 1..kMaxTag: the words each block sets, from the feature table.
constexpr Tags MakeTags()
{
    Tags t{};
    for (const QFF_FEATURE& f : kQffFeatures) {
        Put(t, f, f.block);
        Put(t, f, f.extra);
    }
    return t;
}
constexpr Tags kTags = MakeTags();

constexpr bool TagsOnceAndAll()
{
    int32_t seen[kMaxTag + 1] = {};
    for (const QFF_FEATURE& f : kQffFeatures) {
        if (f.block.tag > 0) ++seen[f.block.tag];
        if (f.extra.tag > 0) ++seen[f.extra.tag];
    }
    for (int32_t i = 1; i <= kMaxTag; ++i)
        if (seen[i] != 1) return false;
    return true;
}
static_assert(TagsOnceAndAll(), "every tag from 1 up stands in one block of the feature table");
// The loader tests for the name tag first, so a feature tag of the same value would never reach
// its block.
static_assert(kMaxTag < kNameTag, "feature tags stay below the name tag");

// If two blocks shared a slot, loading the second would free the model of the first.
constexpr bool SlotsOnce()
{
    int32_t seen[QFF_MODEL_SLOTS] = {};
    for (const QFF_FEATURE& f : kQffFeatures) {
        const int32_t slots[2] = {f.block.slot, f.extra.slot};
        for (int32_t slot : slots) {
            if (slot < 0) continue;
            if (slot >= QFF_MODEL_SLOTS || seen[slot]++) return false;
        }
    }
    return true;
}
static_assert(SlotsOnce(), "a model slot belongs to one block and lies within the engine's slots");

// A cursor over the blob that moves only after a successful bounds check. Lengths are 64-bit, so
// adding a 32-bit count from the blob to pos cannot overflow. A copy of the reader serves as
// lookahead.
struct Reader {
    const uint8_t* p;
    int64_t len;
    int64_t pos = 0;
    bool Has(int64_t n) const { return n >= 0 && pos + n <= len; }
    // Built byte by byte, so the word needs no alignment; bytes 01 02 00 00 read as 513. A failed
    // read leaves both *v and pos as they were.
    bool I32(int32_t* v)
    {
        if (!Has(4)) return false;
        *v = (int32_t)((uint32_t)p[pos] | (uint32_t)p[pos + 1] << 8 | (uint32_t)p[pos + 2] << 16 |
                       (uint32_t)p[pos + 3] << 24);
        pos += 4;
        return true;
    }
    bool Skip(int64_t n)
    {
        if (!Has(n)) return false;
        pos += n;
        return true;
    }
};

struct ListRecord {
    int32_t values[4];
    int32_t count;
};

// Rounds up to a multiple of four: 5 gives 8, and 8 stays 8.
int64_t Padded(int64_t n)
{
    return (n + 3) & ~(int64_t)3;
}

// Raw planes (kind 1) into freshly allocated planes of the model.
int32_t ReadRawPlanes(QMEM_HANDLE h, Reader& r, QFF_MODEL* m)
{
    int32_t format;
    if (!r.I32(&format)) return kBadBlock;
    // Format 0 ends the part here; no width or height words follow it.
    if (format == 0) return QFF_OK;
    int32_t w, ht;
    if (!r.I32(&w) || !r.I32(&ht)) return kBadBlock;
    int32_t planes = 0, bpp = 1;
    // Format 51 is one plane of three bytes per pixel; 17 to 20 are one to four planes of one byte
    // each, so 19 has three.
    if (format == 51)
        planes = 1, bpp = 3;
    else if (format >= 17 && format <= 20)
        planes = format - 16;
    if (planes == 0) return QFF_OK;  // an unknown format carries no pixel data
    if (w < 1 || ht < 1 || w > kMaxModelSide || ht > kMaxModelSide) return kBadBlock;
    m->stModel.u32Format = (uint32_t)format;
    m->stModel.i32Width = w;
    m->stModel.i32Height = ht;
    for (int32_t i = 0; i < planes; ++i) {
        int32_t pitch;
        // A pitch below the row's own bytes would let later row accesses run past the plane.
        if (!r.I32(&pitch) || pitch < w * bpp || pitch > kMaxPitch) return kBadBlock;
        const int64_t bytes = (int64_t)pitch * ht;
        if (!r.Has(bytes) || bytes > INT32_MAX) return kBadBlock;
        uint8_t* plane = (uint8_t*)QFF_Alloc(h, (int32_t)bytes);
        if (!plane) return QFF_ERR_NOMEM;
        QFF_MemCopy(plane, r.p + r.pos, (int32_t)bytes);
        r.pos += bytes;
        // Each plane is stored as soon as it is copied, so when a later one fails ReadModel can
        // release the earlier ones through the model.
        m->stModel.ppu8Plane[i] = plane;
        m->stModel.pi32Pitch[i] = pitch;
    }
    return QFF_OK;
}

// One decoded image into plane i; images that fail, or whose size or depth do not fit,
// are left out.
int32_t DecodeImage(QMEM_HANDLE h, const uint8_t* bytes, int32_t len, int32_t i, QFF_DECODEFN decode, QFF_MODEL* m)
{
    static const char kTag[3] = {'Q', 'y', 'v'};
    const bool tagged = len >= 3 && memcmp(bytes, kTag, 3) == 0;
    const int32_t n = tagged ? len - 3 : len;
    // Unscrambling works in place and the blob is const, hence the copy. An empty image still gets
    // one byte, so the decoder is called with a valid pointer and length 0.
    uint8_t* copy = (uint8_t*)QFF_Alloc(h, n > 0 ? n : 1);
    if (!copy) return QFF_ERR_NOMEM;
    if (n > 0) QFF_MemCopy(copy, bytes + (tagged ? 3 : 0), n);
    if (tagged) QFF_Scramble(copy, n);
    uint8_t* plane = nullptr;
    int32_t w = 0, ht = 0, bpp = 0;
    const int32_t rc = decode(h, copy, n, &plane, &w, &ht, &bpp);
    QFF_Free(h, copy);
    if (rc != 0) return rc;
    QFM_MODEL& md = m->stModel;
    // The first accepted image sets the size, and later planes must match it.
    const bool sizeOk = w >= 1 && ht >= 1 && w <= kMaxModelSide && ht <= kMaxModelSide &&
                        (md.u32Format == 0 || (w == md.i32Width && ht == md.i32Height));
    // A 24-bit image may only be the first one, and no 8-bit plane may follow it, because the two
    // kinds cannot share a format.
    const bool depthOk =
        (bpp == 24 && (md.u32Format == 0 || md.u32Format == 51) && i == 0) || (bpp == 8 && md.u32Format != 51);
    if (!plane || !sizeOk || !depthOk) {
        QFF_Free(h, plane);
        return plane ? -1 : 0;
    }
    md.i32Width = w;
    md.i32Height = ht;
    md.ppu8Plane[i] = plane;
    if (bpp == 24) {
        md.u32Format = 51;
        // The decoder reports no pitch, so its rows must be padded to multiples of four bytes:
        // width 5 means 16 bytes at 24 bits and 8 bytes at 8 bits.
        md.pi32Pitch[i] = (3 * w + 3) & ~3;
    } else {
        md.u32Format = (uint32_t)(17 + i);
        md.pi32Pitch[i] = (w + 3) & ~3;
    }
    return QFF_OK;
}

int32_t ReadEncoded(QMEM_HANDLE h, Reader& r, QFF_DECODEFN decode, QFF_MODEL* m, const QFF_ENGINE* e)
{
    int32_t c;
    if (!r.I32(&c) || c < 0 || c > 4) return kBadBlock;  // at most four planes
    // A count of zero is accepted without a decoder. The loader passes null for tags that may not
    // decode, so an encoded image there fails the whole block.
    if (c > 0 && !decode) {
        QFF_Log(e, "Error!!! No decode function set!\n");
        return kBadBlock;
    }
    for (int32_t i = 0; i < c; ++i) {
        int32_t len;
        if (!r.I32(&len) || len < 0 || !r.Has(Padded(len))) return kBadBlock;
        const int32_t rc = DecodeImage(h, r.p + r.pos, len, i, decode, m);
        // Moves on even when decoding failed, so the next length word is found. Such failures are
        // only logged and the block goes on.
        r.pos += Padded(len);
        if (rc == QFF_ERR_NOMEM)
            QFF_Log(e, "Error: %s=%d!!!\n", "_CreateImgFromFile", QFF_ERR_NOMEM);
        else if (rc != 0)
            QFF_Log(e, "Error: %s=%d!!!\n", "_CreateImgFromFile", rc);
    }
    return 0;
}

int32_t ReadRawData(QMEM_HANDLE h, Reader& r, QFF_MODEL* m)
{
    int32_t len;
    if (!r.I32(&len) || len < 0 || !r.Has(Padded(len))) return kBadBlock;
    // An empty record leaves pBlob null, and ReadModel then keeps the slot's old content.
    if (len > 0) {
        m->pBlob = QFF_Alloc(h, len);
        if (!m->pBlob) return QFF_ERR_NOMEM;
        QFF_MemCopy(m->pBlob, r.p + r.pos, len);
        m->i32BlobLength = len;
    }
    r.pos += Padded(len);
    return QFF_OK;
}

// The model part of a block into a fresh model; takes the slot's place when it carries an
// image or data.
int32_t ReadModel(const QFF_ENGINE* e, Reader& r, QFF_MODEL* slot, QFF_DECODEFN decode)
{
    QMEM_HANDLE h = e->hMem;
    QFF_MODEL m;
    // The zeroed model can be handed to QFF_FreeModel at any point of a partial read.
    QFF_MemSet(&m, 0, (int32_t)sizeof m);
    int32_t n, kind, rc = 0;
    // Checking 8 * n in 64 bits against the bytes left also keeps the 32-bit allocation size below
    // from overflowing, and lets the loop ignore the results of I32.
    if (!r.I32(&n) || n < 0 || !r.Has((int64_t)8 * n)) return kBadBlock;
    if (n > 0) {
        m.stModel.pAnchors = (QPOINT*)QFF_Alloc(h, 8 * n);
        if (!m.stModel.pAnchors) return QFF_ERR_NOMEM;
        for (int32_t i = 0; i < n; ++i) {
            r.I32(&m.stModel.pAnchors[i].x);
            r.I32(&m.stModel.pAnchors[i].y);
        }
        m.stModel.i32AnchorCount = n;
    }
    if (!r.I32(&kind))
        rc = kBadBlock;
    else if (kind == 1)
        rc = ReadRawPlanes(h, r, &m);
    else if (kind == 2)
        rc = ReadEncoded(h, r, decode, &m, e);
    else if (kind == 3)
        rc = ReadRawData(h, r, &m);
    // The old model is freed only once the new one is complete. The copy hands the pointers to the
    // slot, so m must not be freed on this path. Leaving out the name by size needs szName to be
    // the last member.
    if (rc == 0 && (m.stModel.u32Format != 0 || m.pBlob)) {
        QFF_FreeModel(h, slot);
        QFF_MemCopy(slot, &m, (int32_t)(sizeof m - sizeof m.szName));  // the slot keeps its name
        return QFF_OK;
    }
    // Also reached with rc 0, when a block has only anchors or an unknown kind: the anchors are
    // dropped and the slot stays as it was.
    QFF_FreeModel(h, &m);
    return rc;
}

}  // namespace

// Parses one feature block; returns the bytes it took, or a negative value (-201 when
// memory ran out, another value for a block that does not fit the blob).
static int32_t _CreateImgFromFile(const QFF_ENGINE* e, int32_t* status, int32_t* level, QFF_MODEL* slot,
                                  ListRecord* list, const uint8_t* block, int64_t length, QFF_DECODEFN decode)
{
    Reader r{block, length};
    int32_t st, lv;
    if (!r.I32(&st) || !r.I32(&lv)) return kBadBlock;
    if (status) *status = st == 1 ? 0x11111111 : st == 2 ? 0x22222222 : 0;
    if (level) *level = lv;
    if (slot) {
        const int32_t rc = ReadModel(e, r, slot, decode);
        // Without a slot, the two words of the model part, anchor count and kind, are stepped
        // over.
        if (rc != 0) return rc;
    } else if (!r.Skip(8)) {
        return kBadBlock;
    }
    int32_t m;
    if (!r.I32(&m)) return kBadBlock;
    if (list) {
        if (m < 0 || m > 4) return kBadBlock;  // the record holds four values
        for (int32_t i = 0; i < m; ++i)
            if (!r.I32(&list->values[i])) return kBadBlock;
        list->count = m;
    }
    int32_t mark;
    // The name record is optional. Reading it through a copy leaves r in place when the mark is
    // absent, so that word is then read as the next tag.
    Reader peek = r;
    if (peek.I32(&mark) && mark == 4) {
        int32_t n;
        if (!peek.I32(&n) || n < 0 || !peek.Has(Padded(n))) return kBadBlock;
        if (slot) {
            const int32_t k = n < 32 ? n : 32;
            QFF_MemCopy(slot->szName, block + peek.pos, k);
            // A name of 32 bytes or more fills the field with no closing zero, so readers of
            // szName must stop at 32 themselves.
            if (k < 32) slot->szName[k] = 0;
        }
        peek.pos += Padded(n);
        r = peek;
    }
    return (int32_t)r.pos;
}

extern "C" int32_t QFF_LoadParamFromConfig(QFF_ENGINE* e, QFF_PARAM* out, const uint8_t* blob, int32_t length)
{
    if (!e) return QFF_ERR_NULL_ENGINE;
    QFF_Log(e, "\n=============QFF_LoadParamFromConfig============\n");
    // Returns before *out is cleared, so an empty blob leaves the caller's record as it was.
    if (length <= 0) return QFF_OK;
    if (out) QFF_MemSet(out, 0, (int32_t)sizeof *out);
    if (!blob) return QFF_ERR_STYLE_BLOCK;
    // Words are gathered here and copied to *out only at the end, so a failed load leaves *out all
    // zero. Models and the style name go straight into the engine and are not rolled back.
    QFF_PARAM p;
    QFF_MemSet(&p, 0, (int32_t)sizeof p);
    Reader r{blob, length};
    while (r.pos < r.len) {
        int32_t tag;
        if (!r.I32(&tag)) return QFF_ERR_STYLE_BLOCK;  // a few stray bytes at the end
        if (tag == kNameTag) {
            if (!r.Has(4)) return QFF_ERR_STYLE_BLOCK;
            // Only the first byte of the four-byte length word counts. Unlike the names inside
            // blocks, this one has no padding after it.
            const int32_t n = blob[r.pos];
            r.pos += 4;
            if (!r.Has(n)) return QFF_ERR_STYLE_BLOCK;
            const int32_t k = n < 63 ? n : 63;
            QFF_MemCopy(e->styleName, blob + r.pos, k);
            e->styleName[k] = 0;
            r.pos += n;
            QFF_Log(e, "Style(Template) - %s\n", e->styleName);
            continue;
        }
        // Steps over the tag word alone; the next word is then read as a tag.
        if (tag < 1 || tag > kMaxTag) continue;
        const Tag& t = kTags.at[tag];
        int32_t status = 0, level = 0, rawStatus = 0;
        ListRecord list{};
        QFF_MODEL* slot = t.slot >= 0 ? &e->models[t.slot] : nullptr;
        // The parser turns the status into a bit pattern, so the raw word is read ahead for the
        // levelOnlyWhenOn test below.
        if (r.Has(4))
            rawStatus = (int32_t)((uint32_t)blob[r.pos] | (uint32_t)blob[r.pos + 1] << 8 |
                                  (uint32_t)blob[r.pos + 2] << 16 | (uint32_t)blob[r.pos + 3] << 24);
        const int32_t used = _CreateImgFromFile(e, &status, &level, slot, t.list != QFF_STYLE_NOLIST ? &list : nullptr,
                                                blob + r.pos, r.len - r.pos, t.decode ? e->init.fnDecode : nullptr);
        if (used < 0) {
            QFF_Log(e, "Error: %s=%d!!!\n", "_CreateImgFromFile", used);
            return used == QFF_ERR_NOMEM ? QFF_ERR_NOMEM : QFF_ERR_STYLE_BLOCK;
        }
        r.pos += used;
        if (t.status >= 0) p.w[t.status] = status;
        // Only raw status 1 keeps the level; status 2 stores 0 just as 0 does.
        if (t.levelOnlyWhenOn)
            p.w[t.level] = rawStatus == 1 ? level : 0;
        else if (t.level >= 0)
            p.w[t.level] = level;
        // The four words after the level become 0, 0, 0, 1. With two values, listWord and listWord
        // + 1 take them and listWord + 4 takes the count 2.
        if (t.list == QFF_STYLE_MULTI) {
            for (int32_t i = 1; i < 4; ++i) p.w[t.level + i] = 0;
            p.w[t.level + 4] = 1;
            for (int32_t i = 0; i < list.count; ++i) p.w[t.listWord + i] = list.values[i];
            p.w[t.listWord + 4] = list.count;
        } else if (t.list == QFF_STYLE_COLOUR && list.count == 1) {
            p.w[t.listWord] = list.values[0];
        }
        // The word holds slot + 1, so 0 means no model. The test looks at the slot, not the block,
        // so an image kept from an earlier load counts too, while a model with only raw data does
        // not.
        if (slot && t.model >= 0 && slot->stModel.u32Format != 0) p.w[t.model] = t.slot + 1;
    }
    // Cleared after the loop, so these three words are 0 whatever the blob set.
    p.w[QFF_W_SKINCOLOR] = p.w[QFF_W_SKINCOLOR_LEVEL] = p.w[QFF_W_SKINCOLOR_MODEL] = 0;
    if (out) *out = p;
    return QFF_OK;
}
