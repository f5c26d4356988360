// The tracker's interface: creation, bad input, setters, memory and release.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "track/internal/qft_internal.h"
#include "track_util.h"

namespace {

// Exercises the tracker's public calls against a private 3 MiB pool and checks return codes,
// engine state and pool use. Each test gets a fresh fixture: init() creates the engine from one
// hand-made table, process() runs a frame through it, and inUse() measures what the pool has
// handed out. A test must create the engine before it processes frames or reads engine->context.
// The creation-memory test stands apart, with its own pools and the built-in models.
struct Api : ::testing::Test {
    // Written with = because a default member initialiser cannot use parentheses, and braces would
    // mean a list of elements. It must precede pool, which is created on it.
    std::vector<uint8_t> buf = std::vector<uint8_t>(3145728);
    QMEM_HANDLE pool = QMem_CreatePool(buf.data(), int32_t(buf.size()));
    std::vector<int32_t> table = trivialCascade(1 << 30);  // never passes
    QFT_ENGINE* engine = nullptr;
    QFT_FACERES res{};

    ~Api() override
    {
        // The engine's blocks live in the pool, so they go back before the pool is released. This
        // also runs when no engine was created or the test has already released it.
        QFT_Uninit(pool, &engine, &res.rcFace);
        QMem_ReleasePool(pool);
    }
    int32_t init(const QSVL_OFFSCREEN* img, int mode = 8, int sf = 4, int maxFaces = 8)
    {
        // Only the first of the five model slots is filled; the rest are null with a length of 0.
        const void* tables[5] = {table.data(), nullptr, nullptr, nullptr, nullptr};
        int32_t bytes[5] = {int32_t(table.size() * 4), 0, 0, 0, 0};
        return QFT_InitWithModels(pool, img, &res, &engine, mode, sf, maxFaces, tables, bytes);
    }
    // Fixes the fifth argument at 1; the mode 9 test varies it and so calls QFT_Process directly.
    int32_t process(const QSVL_OFFSCREEN* img)
    {
        return QFT_Process(pool, engine, img, &res, 1, nullptr, nullptr, nullptr, nullptr);
    }
    int64_t inUse()
    {
        int64_t used = 0;
        // The callback captures nothing, so that it converts to a plain function pointer; the
        // running total therefore travels through ctx.
        QMem_WalkPool(
            pool,
            [](void* ctx, void*, int32_t size, int32_t inUse) {
                if (inUse) *static_cast<int64_t*>(ctx) += size;
            },
            &used);
        return used;
    }
};

TEST_F(Api, CreationRefusesBadArguments)
{
    Frame f = toFormat(makeRgb(640, 480), QSVL_PAF_BGRA32);
    const void* tables[5] = {table.data(), nullptr, nullptr, nullptr, nullptr};
    int32_t bytes[5] = {int32_t(table.size() * 4), 0, 0, 0, 0};
    EXPECT_EQ(QFT_InitWithModels(pool, &f.img, nullptr, &engine, 8, 4, 8, tables, bytes), QFACE_BAD_ARG);
    // A marker value: a refused creation must not even reset the face count.
    res.nFace = 77;
    EXPECT_EQ(init(&f.img, 8, 4, 0), QFACE_BAD_ARG);
    EXPECT_EQ(res.nFace, 77);  // untouched
    EXPECT_EQ(res.rcFace, nullptr);
    EXPECT_EQ(init(nullptr), QFACE_BAD_ARG);
    Frame grey = toFormat(makeRgb(640, 480), QSVL_PAF_BGRA32);
    // Only the format tag changes; planes and pitches stay those of a valid BGRA frame, so the
    // refusal comes from the format.
    grey.img.u32PixelArrayFormat = QSVL_PAF_GRAY;
    EXPECT_EQ(init(&grey.img), QFACE_BAD_ARG);
    Frame tiny = toFormat(makeRgb(21, 21), QSVL_PAF_BGRA32);
    EXPECT_EQ(init(&tiny.img), QFACE_BAD_ARG);  // no room for one window
    Frame narrow = toFormat(makeRgb(640, 480), QSVL_PAF_BGRA32);
    // 2556 bytes, one pixel short of the 2560 that a row needs.
    narrow.img.pi32Pitch[0] = 640 * 4 - 4;
    EXPECT_EQ(init(&narrow.img), QFACE_BAD_ARG);
    const void* none[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(QFT_InitWithModels(pool, &f.img, &res, &engine, 8, 4, 8, none, bytes), QFACE_MODEL);
    // The table itself is intact; only its stated length, three 32-bit words, is wrong.
    int32_t badBytes[5] = {12, 0, 0, 0, 0};
    EXPECT_EQ(QFT_InitWithModels(pool, &f.img, &res, &engine, 8, 4, 8, tables, badBytes), QFACE_MODEL);
    EXPECT_EQ(engine, nullptr);
    // failed creations gave back what they took
    EXPECT_EQ(inUse(), 0);
}

// A pool running out anywhere in the creation (the built-in view models, the
// work images): out of memory, never a model error, and nothing left behind.
TEST(ApiMemory, PoolRunningOutDuringCreationIsOutOfMemory)
{
    Frame f = toFormat(makeRgb(160, 120), QSVL_PAF_NV12);
    auto create = [&](int32_t size, int64_t* left) {
        std::vector<uint8_t> buf(static_cast<size_t>(size));
        QMEM_HANDLE pool = QMem_CreatePool(buf.data(), size);
        QFT_ENGINE* e = nullptr;
        QFT_FACERES r{};
        const int32_t code = QFT_Init(pool, &f.img, &r, &e, 1, 4, 4);
        // Runs after success and failure alike, so the walk below sees the pool after cleanup.
        QFT_Uninit(pool, &e, &r.rcFace);
        *left = QMem_WalkPool(pool, nullptr, nullptr);
        QMem_ReleasePool(pool);
        return code;
    };
    int64_t left = 0;
    int32_t enough = 256 << 10;
    // Finds a sufficient size in 256 KiB steps; the 32 MiB limit ends the search if creation never
    // succeeds.
    while (create(enough, &left) != QFACE_OK) {
        enough += 256 << 10;
        ASSERT_LT(enough, 32 << 20);
    }
    int failures = 0;
    // Tries roughly 300 sizes, or fewer when the 2048-byte minimum step applies. With enough at 1
    // MiB the step is 3495 bytes, giving 296 sizes.
    for (int32_t size = 16 << 10; size < enough; size += std::max(2048, enough / 300)) {
        const int32_t code = create(size, &left);
        // The search above rounds up to a 256 KiB step, so sizes somewhat below enough may succeed
        // too; they are not failures to check.
        if (code == QFACE_OK) continue;
        ++failures;
        EXPECT_EQ(code, QFACE_NO_MEMORY) << size;
        EXPECT_EQ(left, 1) << size;
    }
    // Keeps the test from passing without having hit enough failures.
    EXPECT_GT(failures, 100);
}

TEST_F(Api, CreationClampsModeAndSizeFactor)
{
    Frame f = toFormat(makeRgb(100, 80), QSVL_PAF_I420);
    // Both values are out of range for this 100 x 80 image: mode 12 becomes 1 and size factor 10
    // becomes 5.
    ASSERT_EQ(init(&f.img, 12, 10), 0);
    EXPECT_EQ(engine->context->mode, 1);
    EXPECT_EQ(engine->context->sizeFactor, 5);
    EXPECT_EQ(res.nFace, 0);
    ASSERT_NE(res.rcFace, nullptr);
}

TEST_F(Api, Yv12IsReadAsI420)
{
    Frame f = toFormat(makeRgb(640, 480), QSVL_PAF_YV12);
    ASSERT_EQ(init(&f.img), 0);
    EXPECT_EQ(process(&f.img), 0);
    // The engine keeps I420 although the frames say YV12, so comparing the raw tag with this field
    // would refuse the next frame.
    EXPECT_EQ(engine->context->format, uint32_t(QSVL_PAF_I420));
    EXPECT_EQ(process(&f.img), 0);  // still accepted as the format it was created with
}

TEST_F(Api, BadFramesAreRefusedWithoutReading)
{
    Frame f = toFormat(makeRgb(640, 480), QSVL_PAF_NV12);
    ASSERT_EQ(init(&f.img), 0);
    ASSERT_EQ(process(&f.img), 0);
    // A marker checked once at the end, covering all the refusals in between.
    res.nFace = 5;
    EXPECT_EQ(QFT_Process(pool, nullptr, &f.img, &res, 1, nullptr, nullptr, nullptr, nullptr), QFACE_BAD_ARG);
    EXPECT_EQ(QFT_Process(pool, engine, nullptr, &res, 1, nullptr, nullptr, nullptr, nullptr), QFACE_BAD_ARG);
    EXPECT_EQ(QFT_Process(pool, engine, &f.img, nullptr, 1, nullptr, nullptr, nullptr, nullptr), QFACE_BAD_ARG);
    // a frame of another size (smaller buffers: reading it as 640 x 480 would overrun)
    Frame small = toFormat(makeRgb(320, 240), QSVL_PAF_NV12);
    EXPECT_EQ(process(&small.img), QFACE_BAD_ARG);
    // another format of the same size
    Frame other = toFormat(makeRgb(640, 480), QSVL_PAF_BGRA32);
    EXPECT_EQ(process(&other.img), QFACE_BAD_ARG);
    // a pitch below the row, a missing chroma plane
    Frame bad = toFormat(makeRgb(640, 480), QSVL_PAF_NV12);
    bad.img.pi32Pitch[0] = 600;
    EXPECT_EQ(process(&bad.img), QFACE_BAD_ARG);
    // Rebuilt so that the pitch is valid again and the missing plane is the only defect.
    bad = toFormat(makeRgb(640, 480), QSVL_PAF_NV12);
    bad.img.ppu8Plane[1] = nullptr;
    EXPECT_EQ(process(&bad.img), QFACE_BAD_ARG);
    EXPECT_EQ(res.nFace, 5);  // nothing written
}

TEST_F(Api, Setters)
{
    Frame f = toFormat(makeRgb(640, 480), QSVL_PAF_BGRA32);
    ASSERT_EQ(init(&f.img), 0);
    QFT_CONTEXT* c = engine->context;
    EXPECT_EQ(c->orderMode, 0);
    EXPECT_EQ(c->detectInterval, 2);
    EXPECT_EQ(engine->faceState->smoothWeight, 870);
    QFT_SetOrderMode(engine, 2);
    EXPECT_EQ(c->orderMode, 2);
    // An unknown order mode falls back to 0, whereas the bad interval below leaves the earlier
    // value of 4 in place.
    QFT_SetOrderMode(engine, 7);
    EXPECT_EQ(c->orderMode, 0);
    QFT_SetDetectInterval(engine, 4);
    QFT_SetDetectInterval(engine, -3);
    EXPECT_EQ(c->detectInterval, 4);
    // Pairs of level and expected weight. They fit 1024 - 51 x level with the level held to 0..10:
    // level 3 gives 1024 - 153 = 871, and 40 counts as 10, giving 514. The initial 870 is not on
    // this ladder.
    const int levels[][2] = {{-1, 1024}, {0, 1024}, {3, 871}, {10, 514}, {40, 514}};
    for (const auto& l : levels) {
        QFT_SetSmoothLevel(engine, l[0]);
        EXPECT_EQ(engine->faceState->smoothWeight, l[1]) << l[0];
    }
    EXPECT_EQ(engine->faceState->velocityWeight, 409);
}

TEST_F(Api, ReleaseIsIdempotent)
{
    Frame f = toFormat(makeRgb(640, 480), QSVL_PAF_BGRA32);
    ASSERT_EQ(init(&f.img), 0);
    EXPECT_EQ(QFT_Uninit(pool, &engine, &res.rcFace), QFACE_OK);
    EXPECT_EQ(engine, nullptr);
    EXPECT_EQ(res.rcFace, nullptr);
    EXPECT_EQ(QFT_Uninit(pool, &engine, &res.rcFace), QFACE_OK);
    // Here the address of the face pointer is itself null, unlike the call above, where it points
    // to a null pointer.
    EXPECT_EQ(QFT_Uninit(pool, &engine, nullptr), QFACE_OK);
    EXPECT_EQ(inUse(), 0);
}

TEST_F(Api, MemoryStaysWithinTheCameraPool)
{
    Frame f = toFormat(makeRgb(640, 480), QSVL_PAF_BGRA32);
    ASSERT_EQ(init(&f.img, 8, 4, 8), 0);
    // Baseline taken after creation and before any frame; processing must return to exactly this
    // figure.
    const int64_t engineBytes = inUse();
    EXPECT_LT(engineBytes, 3145728 / 2);
    RecordProperty("engine_bytes", int(engineBytes));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(process(&f.img), 0);
    EXPECT_EQ(inUse(), engineBytes);  // the frame's lists were given back
}

TEST_F(Api, ExhaustedPoolIsReported)
{
    Frame f = toFormat(makeRgb(640, 480), QSVL_PAF_BGRA32);
    ASSERT_EQ(init(&f.img), 0);
    std::vector<void*> blocks;
    // Takes blocks of each size until one fails, then halves the size, down to 8 bytes, so that
    // hardly any usable space remains.
    for (int32_t size = 1 << 20; size >= 8; size /= 2)
        while (void* p = QMem_Alloc(pool, size)) blocks.push_back(p);
    res.nFace = 3;
    EXPECT_EQ(process(&f.img), QFACE_NO_MEMORY);
    // Running out of memory clears the face count, unlike a refused frame, which leaves it alone.
    EXPECT_EQ(res.nFace, 0);
    for (void* p : blocks) QMem_Free(pool, p);
    // The same engine must work again once memory is back, so the failed frame may not have
    // damaged its state.
    EXPECT_EQ(process(&f.img), 0);
}

TEST_F(Api, ModeNineTakesTheCallersTurn)
{
    Frame f = toFormat(makeRgb(640, 480), QSVL_PAF_BGRA32);
    ASSERT_EQ(init(&f.img, 9), 0);
    // Pairs of caller's hint and resulting turn: 2, 3 and 4 are taken as given, while 0 and 7
    // become 1.
    const int hints[][2] = {{3, 3}, {4, 4}, {7, 1}, {2, 2}, {0, 1}};
    for (const auto& h : hints) {
        ASSERT_EQ(QFT_Process(pool, engine, &f.img, &res, h[0], nullptr, nullptr, nullptr, nullptr), QFACE_OK);
        EXPECT_EQ(engine->context->turn, h[1]) << h[0];
    }
}

}  // namespace
