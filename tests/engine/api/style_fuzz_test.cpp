// Fuzz driver for the style-blob loader: mutated, truncated and spliced blobs
// from a seed corpus of every tag, bounded in count and deterministic. Under
// the sanitize preset any read or write outside a blob or an allocation fails
// the test; the pool must come back to where it started after each engine.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "qff.h"
#include "scratch_pool.h"
#include "style_blob_writer.h"

namespace {

// Makes one blob for each tag from 1 to 28, with a style name and a block named after its tag.
// Model and list parts are added just where the writer's helpers say the tag has them, and the
// writer must accept every block.
std::vector<std::vector<uint8_t>> Corpus()
{
    std::vector<std::vector<uint8_t>> seeds;
    for (int tag = 1; tag <= 28; ++tag) {
        styleblob::Writer w;
        styleblob::Block b;
        b.tag = tag;
        b.level = 30 + tag;
        if (styleblob::TagHasModel(tag)) {
            b.model.kind = tag % 3 == 0 ? styleblob::Model::kRawData : styleblob::Model::kRawPlanes;
            b.model.anchors = {{1, 2}, {3, 4}};
            b.model.format = tag % 2 ? 51 : 18;
            b.model.width = 5;
            b.model.height = 3;
            // Rows are padded to four bytes: 5 pixels of 24 bits take 15 bytes and get a pitch of
            // 16, while format 18 has two planes of 5 bytes a row, each with a pitch of 8.
            const int planes = b.model.format == 51 ? 1 : 2, pitch = b.model.format == 51 ? 16 : 8;
            for (int i = 0; i < planes; ++i) {
                b.model.pitch.push_back(pitch);
                b.model.planes.emplace_back((size_t)pitch * 3, (uint8_t)(tag + i));
            }
            b.model.data = {1, 2, 3, 4, 5, 6, 7};
        }
        if (styleblob::TagHasList(tag)) b.list = {0x112233, 0x445566};
        b.name = "seed" + std::to_string(tag);
        w.AddStyleName("style");
        EXPECT_TRUE(w.Add(b));
        seeds.push_back(w.Bytes());
    }
    return seeds;
}

// Interesting words for mutations: sizes around limits and signs.
const int32_t kWords[] = {
    0, 1, 2, 3, 4, 5, 17, 20, 29, 51, -1, -4, 255, 256, 4096, 65535, 1 << 20, 0x7FFFFFFF, (int32_t)0x80000000};

TEST(ApiStyleFuzz, MutatedBlobsReturnCodesAndLeakNothing)
{
    const auto seeds = Corpus();
    // The fixed seed gives the same edits on every run, so the iteration number in a failure
    // message leads back to the same blob.
    std::mt19937 rng(1234);
    std::vector<uint8_t> pool(4 << 20);
    QMEM_HANDLE h = QMem_CreatePool(pool.data(), (int32_t)pool.size());
    const int64_t start = enginetest::BytesInUse(h);
    for (int iter = 0; iter < 20000; ++iter) {
        std::vector<uint8_t> b = seeds[rng() % seeds.size()];
        const int edits = 1 + (int)(rng() % 4);
        for (int k = 0; k < edits; ++k) {
            const int op = (int)(rng() % 5);
            // An earlier truncation at 0 or an erase can leave no bytes, and the modulo by the
            // size below needs at least one.
            if (b.empty()) break;
            const size_t at = rng() % b.size();
            if (op == 0) {
                b[at] ^= (uint8_t)(1u << (rng() % 8));
            } else if (op == 1 && at + 4 <= b.size()) {
                const int32_t v = kWords[rng() % (sizeof kWords / sizeof kWords[0])];
                // The offset is rounded down so that a whole aligned word is replaced: at 7, bytes
                // 4 to 7 change. When fewer than four bytes remain after the offset, the operation
                // ends in the erase branch instead.
                std::memcpy(&b[at & ~size_t(3)], &v, 4);
            } else if (op == 2) {
                b.resize(at);  // truncation
            } else if (op == 3) {
                const auto& other = seeds[rng() % seeds.size()];
                b.insert(b.end(), other.begin(), other.end());  // splice
            } else {
                b.erase(b.begin() + at, b.begin() + std::min(b.size(), at + 1 + rng() % 8));
            }
        }
        QFF_ENGINE* e = nullptr;
        ASSERT_EQ(QFF_Create(h, nullptr, &e), 0);
        QFF_PARAM p;
        const int32_t rc = QFF_LoadParamFromConfig(e, &p, b.empty() ? nullptr : b.data(), (int32_t)b.size());
        EXPECT_TRUE(rc == 0 || rc == QFF_ERR_STYLE_BLOCK) << "iteration " << iter << " rc " << rc;
        for (int w : {25, 29, 32, 35, 39, 41, 53, 65, 67, 79, 86}) {
            // These are the words that refer to models, where 0 means none. After a successful
            // load each non-zero one must lead to a model.
            if (rc == 0 && p.w[w]) {
                EXPECT_NE(QFF_GetModel(e, p.w[w]), nullptr);
            }
        }
        QFF_Release(e);
        // Stops at the first leak, since every later iteration compares with the same starting
        // figure and would fail too.
        ASSERT_EQ(enginetest::BytesInUse(h), start) << "iteration " << iter;
    }
    QMem_ReleasePool(h);
}

}  // namespace
