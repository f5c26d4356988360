/*
 * Wraps the QLB skin softening and brightening calls for RGB24 buffers and reports success as a
 * bool; softening runs through a kept engine or without one.
 */
#include "bridge/core/QuickBeautify.h"

#include "qlb_quick.h"

namespace lv::bridge {
namespace {

// Stores only the pointer, so the pixels must stay alive for the whole QLB call.
QLB_IMAGE record(const RgbPixels& p)
{
    QLB_IMAGE r{};
    r.u32Format = QLB_FORMAT_RGB24;
    r.i32Width = p.width;
    r.i32Height = p.height;
    r.pi32Pitch[0] = p.pitch;
    r.ppu8Plane[0] = p.bits;
    return r;
}

}  // namespace

bool quickSkinSoften(const RgbPixels& src, const RgbPixels& dst, const double strengths[4], int32_t threads)
{
    const QLB_IMAGE s = record(src);
    QLB_IMAGE d = record(dst);
    return QLB_SkinSoftenThreads(&s, &d, strengths, threads) == QLB_OK;
}

QuickSoftener::QuickSoftener(int32_t threads) : threads_(threads)
{
    // With a null engine, soften() falls back to the engine-less call with the same thread count.
    if (QLB_CreateEngine(threads, &engine_) != QLB_OK) engine_ = nullptr;
}

QuickSoftener::~QuickSoftener()
{
    QLB_ReleaseEngine(engine_);
}

bool QuickSoftener::soften(const RgbPixels& src, const RgbPixels& dst, const double strengths[4])
{
    if (!engine_) return quickSkinSoften(src, dst, strengths, threads_);
    const QLB_IMAGE s = record(src);
    QLB_IMAGE d = record(dst);
    // Concurrent callers share one engine, so its runs go one at a time; the fallback above takes
    // no lock.
    const std::lock_guard<std::mutex> hold(lock_);
    return QLB_EngineSkinSoften(engine_, &s, &d, strengths) == QLB_OK;
}

bool quickBrighten(const RgbPixels& src, const RgbPixels& dst, int32_t strength)
{
    const QLB_IMAGE s = record(src);
    QLB_IMAGE d = record(dst);
    return QLB_Brighten(&s, &d, strength) == QLB_OK;
}

}  // namespace lv::bridge
