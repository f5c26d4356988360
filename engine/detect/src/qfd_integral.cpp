// Matrix headers, integral images, block-mean planes, square roots and the
// window normalisation factor of the cascade core.
#include <cstring>

#include "detect/internal/qfd_cascade.h"

namespace {

// Indexed by the depth code in the low three bits of a matrix type.
constexpr int32_t kElemBytes[7] = {1, 1, 2, 4, 4, 8, 8};

// Linear search for floor(sqrt(v)). It is cheap enough here because it only runs while the
// constexpr table below is built.
constexpr int32_t isqrtSmall(int32_t v)
{
    int32_t r = 0;
    while ((r + 1) * (r + 1) <= v) ++r;
    return r;
}

// Square roots in 4-bit fixed point, so QFD_ISqrt can rescale one table for every range. The
// largest entry is isqrt(65280) = 255, which just fits a byte.
struct SqrtTable {
    uint8_t t[256];
    constexpr SqrtTable() : t{}
    {
        for (int i = 0; i < 256; ++i) t[i] = uint8_t(isqrtSmall(256 * i));  // floor(16 sqrt(i))
    }
};
constexpr SqrtTable kSqrt;

// Bits 3 and 4 of a type hold the channel count minus one. Type 18 is depth code 2 with three
// channels, so 2 * 3 = 6 bytes.
inline int32_t elemSize(int32_t type)
{
    return kElemBytes[type & 7] * (((type >> 3) & 3) + 1);
}

// Exact floor square root, producing one root bit per round from two input bits. After each round
// rem equals the bits consumed so far minus root squared. For v = 10 the last two rounds leave
// root 1, rem 1 and then root 3, rem 1.
uint64_t exactSqrt64(uint64_t v)
{
    uint64_t rem = 0, root = 0;
    for (int i = 0; i < 32; ++i) {
        root <<= 1;
        rem = (rem << 2) | (v >> 62);
        v <<= 2;
        // Setting the new low bit of the shifted root raises its square by 2 * root + 1, so the
        // bit is kept only if rem covers that.
        uint64_t trial = (root << 1) | 1;
        if (rem >= trial) {
            rem -= trial;
            root |= 1;
        }
    }
    return root;
}

}  // namespace

extern "C" {

// Accepts either header kind. A matrix header is returned as is and tmp stays untouched; an image
// header is translated into tmp, which then shares the image's pixels. tmp must be non-null in
// both cases, and it may be partly written even when the result is nullptr.
QFD_MAT* QFD_GetMat(const void* arr, QFD_MAT* tmp, int32_t* coi)
{
    if (coi) *coi = 0;
    if (!arr || !tmp) return nullptr;
    int32_t first;
    // The first four bytes tell the two header kinds apart. A matrix keeps its type in the low
    // half of that word, so only the high half is compared.
    std::memcpy(&first, arr, 4);
    if ((uint32_t(first) & 0xFFFF0000u) == uint32_t(QFD_MAT_MARK)) {
        auto* m = const_cast<QFD_MAT*>(static_cast<const QFD_MAT*>(arr));
        return m->data ? m : nullptr;
    }
    if (first != QFD_IMAGE_MARK) return nullptr;
    const auto* img = static_cast<const QFD_IMAGE*>(arr);
    if (!img->data) return nullptr;
    int32_t code;
    switch (img->depth) {
    case QFD_DEPTH_8U:
        code = QFD_8U;
        break;
    case QFD_DEPTH_8S:
        code = QFD_8S;
        break;
    case QFD_DEPTH_16S:
        code = QFD_16S;
        break;
    case QFD_DEPTH_32S:
        code = QFD_32S;
        break;
    case QFD_DEPTH_32F:
        code = QFD_32F;
        break;
    case QFD_DEPTH_64F:
        code = QFD_64F;
        break;
    case QFD_DEPTH_64S:
        code = QFD_64S;
        break;
    default:
        return nullptr;
    }
    if (img->channels < 1 || img->channels > 4) return nullptr;
    const int32_t type = code + 8 * (img->channels - 1);
    if (img->height <= 0 || img->width <= 0) return nullptr;
    tmp->type = QFD_MAT_MARK | (type & 31);
    tmp->refcount = 0;
    tmp->reserved = 0;
    tmp->data = img->data;
    tmp->rows = img->height;
    tmp->cols = img->width;
    // Computed in 64 bits because width times up to 32 bytes per element can exceed int32.
    const int64_t rowMin = int64_t(img->width) * elemSize(type);
    if (rowMin > 0x7FFFFFFF) return nullptr;
    // A single-row matrix carries step 0, so code that uses step must be ready for zero.
    const int32_t minStep = img->height > 1 ? int32_t(rowMin) : 0;
    if (img->rowBytes == 0 || img->rowBytes == 0x7FFFFFFF) {
        tmp->step = minStep;
    } else {
        if (img->rowBytes < rowMin) return nullptr;
        tmp->step = img->height > 1 ? img->rowBytes : 0;
    }
    // Rows without padding are flagged continuous; a single row always qualifies since both values
    // are 0.
    if (tmp->step == minStep) tmp->type |= QFD_MAT_CONTINUOUS;
    return tmp;
}

// Builds a sum image one row and one column larger than the source, with a zero top row and left
// column. Unsuitable headers make it return without writing anything.
void QFD_Integral(const void* src, void* sum, void* sqsum)
{
    QFD_MAT hs, hm, hq;
    QFD_MAT* s = QFD_GetMat(src, &hs, nullptr);
    QFD_MAT* m = QFD_GetMat(sum, &hm, nullptr);
    QFD_MAT* q = sqsum ? QFD_GetMat(sqsum, &hq, nullptr) : nullptr;
    if (!s || !m) return;
    if (m->rows != s->rows + 1 || m->cols != s->cols + 1) return;
    if ((s->type & 31) != QFD_8U || (m->type & 31) != QFD_32S) return;
    // Squares are written only into a 32-bit image large enough for them.
    if (q && ((q->type & 31) != QFD_32S || q->rows < s->rows + 1 || q->cols < s->cols + 1)) q = nullptr;
    const int32_t w = s->cols, h = s->rows;
    // A zero step is read as tightly packed rows.
    const int32_t sumStep = m->step ? m->step : (w + 1) * 4;
    const int32_t sqStep = q ? (q->step ? q->step : (w + 1) * 4) : 0;
    auto* row0 = reinterpret_cast<int32_t*>(m->data);
    std::memset(row0, 0, size_t(w + 1) * 4);
    if (q) std::memset(q->data, 0, size_t(w + 1) * 4);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* p = s->data + size_t(y) * s->step;
        auto* prev = reinterpret_cast<int32_t*>(m->data + size_t(y) * sumStep);
        auto* cur = reinterpret_cast<int32_t*>(m->data + size_t(y + 1) * sumStep);
        cur[0] = 0;
        int32_t r = 0;
        if (q) {
            auto* qprev = reinterpret_cast<int32_t*>(q->data + size_t(y) * sqStep);
            auto* qcur = reinterpret_cast<int32_t*>(q->data + size_t(y + 1) * sqStep);
            qcur[0] = 0;
            uint32_t rq = 0;
            for (int32_t x = 0; x < w; ++x) {
                r += p[x];
                rq += uint32_t(p[x]) * p[x];
                // Entry above plus the running sum of this row. For rows 1 2 and 3 4 the last row
                // becomes 0, 4, 10.
                cur[x + 1] = prev[x + 1] + r;
                // Squares add up modulo 2^32 in unsigned arithmetic, where wrapping is well
                // defined; differences of corners still come out right modulo 2^32.
                qcur[x + 1] = int32_t(uint32_t(qprev[x + 1]) + rq);
            }
        } else {
            for (int32_t x = 0; x < w; ++x) {
                r += p[x];
                cur[x + 1] = prev[x + 1] + r;
            }
        }
    }
}

// Sums keep only their low 16 bits. A window sum below 65536 survives this: corners 70000 and
// 60000 are stored as 4464 and 60000, and their difference modulo 65536 is still 10000.
static void integral16(const uint8_t* src, int32_t srcRowBytes, int16_t* sum16, int32_t sumRowBytes, int32_t* sqsum,
                       int32_t sqRowBytes, int32_t width, int32_t height, bool sq64)
{
    if (!src || !sum16 || width < 1 || height < 1) return;
    auto* sbase = reinterpret_cast<uint8_t*>(sum16);
    // Full-width column totals live right behind the last sum row, so the sum buffer needs width *
    // 4 extra bytes after its height + 1 rows.
    auto* acc = reinterpret_cast<int32_t*>(sbase + size_t(height + 1) * sumRowBytes);
    std::memset(sbase, 0, size_t(width + 1) * 2);
    std::memset(acc, 0, size_t(width) * 4);
    uint8_t* qbase = reinterpret_cast<uint8_t*>(sqsum);
    int64_t* acc64 = nullptr;
    if (sqsum) {
        std::memset(qbase, 0, size_t(width + 1) * 4);
        if (sq64) {
            // This mode also needs width * 8 bytes of scratch behind the squares image.
            acc64 = reinterpret_cast<int64_t*>(qbase + size_t(height + 1) * sqRowBytes);
            std::memset(acc64, 0, size_t(width) * 8);
        }
    }
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* p = src + size_t(y) * srcRowBytes;
        auto* cur = reinterpret_cast<uint16_t*>(sbase + size_t(y + 1) * sumRowBytes);
        cur[0] = 0;
        int32_t r = 0;
        for (int32_t x = 0; x < width; ++x) {
            r += p[x];
            acc[x] += r;
            cur[x + 1] = uint16_t(acc[x]);
        }
        if (sqsum) {
            auto* qprev = reinterpret_cast<uint32_t*>(qbase + size_t(y) * sqRowBytes);
            auto* qcur = reinterpret_cast<uint32_t*>(qbase + size_t(y + 1) * sqRowBytes);
            qcur[0] = 0;
            uint32_t q = 0;
            if (acc64) {
                for (int32_t x = 0; x < width; ++x) {
                    q += uint32_t(p[x]) * p[x];
                    acc64[x] += q;
                    // Only the low 32 bits are stored, so the result matches the other branch,
                    // which adds to the row above instead.
                    qcur[x + 1] = uint32_t(acc64[x]);
                }
            } else {
                for (int32_t x = 0; x < width; ++x) {
                    q += uint32_t(p[x]) * p[x];
                    qcur[x + 1] = qprev[x + 1] + q;
                }
            }
        }
    }
}

void QFD_Integral16(const uint8_t* src, int32_t srcRowBytes, int16_t* sum16, int32_t sum16RowBytes, int32_t* sqsum,
                    int32_t sqsumRowBytes, int32_t width, int32_t height)
{
    integral16(src, srcRowBytes, sum16, sum16RowBytes, sqsum, sqsumRowBytes, width, height, false);
}

void QFD_Integral16Sq64(const uint8_t* src, int32_t srcRowBytes, int16_t* sum16, int32_t sum16RowBytes, int32_t* sqsum,
                        int32_t sqsumRowBytes, int32_t width, int32_t height)
{
    integral16(src, srcRowBytes, sum16, sum16RowBytes, sqsum, sqsumRowBytes, width, height, true);
}

// Writes at each position the truncated mean of the 2^level square block whose top-left corner is
// there. sum16 must have width + 1 columns and height + 1 rows. Output rows below height - m are
// not written, and nothing is written when height is less than m.
void QFD_BlockMeans(QFD_IMAGE* dst, const QFD_IMAGE* sum16, int32_t width, int32_t height, int32_t level)
{
    if (!dst || !sum16 || level < 0 || level > 7 || width < 1 || height < 1) return;
    const int32_t m = 1 << level;
    if (height < m) return;
    if (width < m) {
        for (int32_t y = 0; y <= height - m; ++y) std::memset(dst->data + size_t(y) * dst->rowBytes, 0, size_t(width));
        return;
    }
    const int32_t sh = 2 * level;
    for (int32_t y = 0; y <= height - m; ++y) {
        auto* top = reinterpret_cast<const int16_t*>(sum16->data + size_t(y) * sum16->rowBytes);
        auto* bot = reinterpret_cast<const int16_t*>(sum16->data + size_t(y + m) * sum16->rowBytes);
        uint8_t* out = dst->data + size_t(y) * dst->rowBytes;
        for (int32_t x = 0; x <= width - m; ++x) {
            const int32_t T = top[x], U = top[x + m], V = bot[x], Z = bot[x + m];
            // Up to level 4, a 16-bit wrap shifts the result by a multiple of 256, which the byte
            // cast drops. At level 1 a block sum of 1020 may appear as -64516; shifted by 2 that
            // is -16129, and the cast gives 255, the true mean.
            out[x] = uint8_t((T - U + Z - V) >> sh);
        }
        // No full block starts in the last m - 1 columns, so they are cleared.
        if (m > 1) std::memset(out + width - m + 1, 0, size_t(m - 1));
    }
}

// Table lookup on the leading bits of v, dropping an even number of bits so the root scales by a
// power of two. It is exact below 256 and may come out low above: 300 reads t[75] = 138 and gives
// 17, but 289 reads t[72] = 135 and gives 16. Negative input returns -1.
int32_t QFD_ISqrt(int32_t v)
{
    if (v < 0) return -1;
    const uint8_t* t = kSqrt.t;
    if (v < (1 << 8)) return t[v] >> 4;
    if (v < (1 << 10)) return t[v >> 2] >> 3;
    if (v < (1 << 12)) return t[v >> 4] >> 2;
    if (v < (1 << 14)) return t[v >> 6] >> 1;
    if (v < (1 << 16)) return t[v >> 8];
    if (v < (1 << 18)) return t[v >> 10] << 1;
    if (v < (1 << 20)) return t[v >> 12] << 2;
    if (v < (1 << 22)) return t[v >> 14] << 3;
    if (v < (1 << 24)) return t[v >> 16] << 4;
    if (v < (1 << 26)) return t[v >> 18] << 5;
    if (v < (1 << 28)) return t[v >> 20] << 6;
    if (v < (1 << 30)) return t[v >> 22] << 7;
    return t[v >> 24] << 8;
}

// Reciprocal of the square root, scaled by 2^28. For v = 10000 the table root is 99, giving
// 2711469. Zero or negative input yields 0, as does a root above 2^28.
int32_t QFD_NormFactor(int64_t v)
{
    if (v <= 0) return 0;
    int64_t root;
    // The table version takes an int32, so larger values go to the exact bitwise root.
    if (v < (int64_t(1) << 31))
        root = QFD_ISqrt(int32_t(v));
    else
        root = int64_t(exactSqrt64(uint64_t(v)));
    if (root <= 0) return 0;
    return int32_t((int64_t(1) << 28) / root);
}

}  // extern "C"
