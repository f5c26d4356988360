// A module table that records every call the engine API makes ("name#face(args)"),
// with fake skin contexts, makeup engines and reshape objects, and results that a
// test can force per call name.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "qff/internal/qff_modules.h"

namespace rec {

// Collects what the fake modules see during one test. The calls and log lines are kept in the
// order they arrive, so tests can compare positions as well as contents.
struct Recorder {
    std::vector<std::string> calls;
    std::vector<std::string> log;
    std::map<std::string, int32_t> result;  // forced results by call name
    // Handles are numbered in the order they are created, so the numbers match the faces only if
    // the engine creates its contexts and engines face by face, starting from a fresh recorder.
    int32_t nextSkin = 0, nextMakeup = 0;
    // Goes up by one at each reading, so measured times are the same on every run.
    int32_t clock = 0;
};

// Returns a reference so that Scope can set the pointer. The module functions are plain function
// pointers with no state of their own, and this is how they reach the recorder of the running
// test.
inline Recorder*& Current()
{
    static Recorder* r = nullptr;
    return r;
}

// Fake handles: distinct addresses whose index names the face they were made for.
inline char* SkinPool()
{
    // The bytes are never read or written; just their addresses serve as handles.
    static char p[16];
    return p;
}
inline char* MakeupPool()
{
    static char p[16];
    return p;
}
inline char* ReshapePool()
{
    // Indexed by reshape type, so a type must be from 0 to 7 to stay inside.
    static char p[8];
    return p;
}

// Turns a handle back into its index by subtracting the start of the pool: SkinPool() + 1 gives 1.
// The handle must come from that same pool, and null gives -1.
inline int FaceOf(const void* h, const char* pool)
{
    return h ? (int)((const char*)h - pool) : -1;
}

// The fake calls that are recorded go through here. Note("QFM_Blush", 0, "") stores
// "QFM_Blush#0()" and returns the forced result for that name, or 0. The call is stored before the
// result is looked up, so failing calls appear as well.
inline int32_t Note(const std::string& name, int face, const std::string& args)
{
    Recorder* r = Current();
    // Outside a Scope a call succeeds and leaves no trace.
    if (!r) return 0;
    r->calls.push_back(name + "#" + std::to_string(face) + "(" + args + ")");
    auto it = r->result.find(name);
    return it == r->result.end() ? 0 : it->second;
}

inline std::string Num(int32_t v)
{
    // The longest value, -2147483648, takes 11 characters and the closing zero, so 16 bytes are
    // enough.
    char b[16];
    snprintf(b, sizeof b, "%d", v);
    return b;
}

inline int SkinFace(QFS_CONTEXT* c)
{
    return FaceOf(c, SkinPool());
}
inline int MkFace(QFM_ENGINE* e)
{
    return FaceOf(e, MakeupPool());
}

template <int I> int32_t SkinFeature(QFS_CONTEXT* c, const QFS_IMAGE*, QFS_IMAGE*)
{
    return Note(QFF_SkinFeatureName(I), SkinFace(c), "");
}
template <int I> int32_t SkinValue(QFS_CONTEXT* c, int32_t v)
{
    return Note(QFF_SkinValueName(I), SkinFace(c), Num(v));
}
template <int I> int32_t Render(QFM_ENGINE* e, QSVL_OFFSCREEN*)
{
    return Note(QFF_MakeupRenderName(I), MkFace(e), "");
}
template <int I> int32_t MkValue(QFM_ENGINE* e, int32_t v)
{
    return Note(QFF_MakeupValueName(I), MkFace(e), Num(v));
}
template <int I> int32_t MkModel(QFM_ENGINE* e, const QFM_MODEL* m)
{
    return Note(QFF_MakeupModelName(I), MkFace(e), m ? std::to_string(m->i32Width) : "null");
}
// Joins the values with commas: 1 and 2 become "1,2". With n = 0 nothing is read from v and the
// call is recorded with empty brackets.
template <int I> int32_t MkList(QFM_ENGINE* e, const int32_t* v, int32_t n)
{
    std::string a;
    for (int32_t i = 0; i < n; ++i) a += (i ? "," : "") + Num(v[i]);
    return Note(QFF_MakeupListName(I), MkFace(e), a);
}

// A function template cannot be passed as a template argument, but a class template can. These
// small wrappers carry the function pointers into FillArray.
template <int I> struct SkinFeatureF {
    static constexpr auto f = &SkinFeature<I>;
};
template <int I> struct SkinValueF {
    static constexpr auto f = &SkinValue<I>;
};
template <int I> struct RenderF {
    static constexpr auto f = &Render<I>;
};
template <int I> struct MkValueF {
    static constexpr auto f = &MkValue<I>;
};
template <int I> struct MkModelF {
    static constexpr auto f = &MkModel<I>;
};
template <int I> struct MkListF {
    static constexpr auto f = &MkList<I>;
};

// Writes one function for each index of the sequence. The sequence must not be longer than the
// array, and entries past its end stay as they were.
template <template <int> class F, class T, size_t N, size_t... I> void FillArray(T (&arr)[N], std::index_sequence<I...>)
{
    ((arr[I] = F<(int)I>::f), ...);
}

inline QFF_MODULES Table()
{
    // Starts with null in every entry, so a function that is not filled in below counts as
    // missing.
    QFF_MODULES m{};
    m.skinInit = [](QMEM_HANDLE, uint32_t flags, QFS_CONTEXT** out) {
        Recorder* r = Current();
        // The remainder keeps the handle inside the pool; a 17th context would share its address,
        // and so its number, with the first.
        const int i = r ? r->nextSkin++ % 16 : 0;
        *out = (QFS_CONTEXT*)(SkinPool() + i);
        return Note("QFS_Init", i, Num((int32_t)flags));
    };
    m.skinSetInputImage = [](QFS_CONTEXT* c, const QFS_IMAGE*, const QFS_FACEINFO* f) {
        return Note("QFS_SetInputImage", SkinFace(c), std::to_string(f->i32Count));
    };
    m.skinRelease = [](QFS_CONTEXT* c) { Note("QFS_Release", SkinFace(c), ""); };
    // Records the number of the makeup engine as the argument, so a test can see that the skin
    // context and the makeup engine of the same face were paired.
    m.skinMaskDetect = [](QFS_CONTEXT* c, QFM_ENGINE* mk, const QFS_IMAGE*, QFS_IMAGE*) {
        return Note("QFS_SkinMaskDetect", SkinFace(c), std::to_string(MkFace(mk)));
    };
    FillArray<SkinFeatureF>(m.skinFeature, std::make_index_sequence<QFF_SK_FEATURE_COUNT>());
    FillArray<SkinValueF>(m.skinValue, std::make_index_sequence<QFF_SKV_COUNT>());
    m.skinComplexionLevel = [](QFS_CONTEXT* c, int32_t a, int32_t b) {
        return Note("QFS_SetSkinComplexionLevel", SkinFace(c), Num(a) + "," + Num(b));
    };
    m.makeupInit = [](QMEM_HANDLE, QFM_ENGINE** out) {
        Recorder* r = Current();
        const int i = r ? r->nextMakeup++ % 16 : 0;
        *out = (QFM_ENGINE*)(MakeupPool() + i);
        return Note("QFM_InitialEngine", i, "");
    };
    m.makeupRelease = [](QFM_ENGINE* e) { Note("QFM_ReleaseEngine", MkFace(e), ""); };
    m.makeupSetInputImage = [](QFM_ENGINE* e, const QSVL_OFFSCREEN* im) {
        return Note("QFM_SetInputImage", MkFace(e), Num((int32_t)im->u32PixelArrayFormat));
    };
    m.makeupEnableAdaptiveLip = [](QFM_ENGINE* e, int32_t on) {
        return Note("QFM_EnableAdaptiveLipMask", MkFace(e), Num(on));
    };
    m.makeupSetModelData = [](QFM_ENGINE* e, const uint8_t*, int32_t n) {
        return Note("QFM_SetModelData", MkFace(e), Num(n));
    };
    m.makeupSetOutline = [](QFM_ENGINE* e, const QPOINT*, int32_t n) {
        return Note("QFM_SetInputFaceOutline", MkFace(e), Num(n));
    };
    m.makeupSetLipKeyPts = [](QFM_ENGINE* e, const QFM_POINTLIST* a, const QFM_POINTLIST* b, int32_t mode) {
        return Note("QFM_SetLipKeyPts", MkFace(e), Num(a->i32Count) + "," + Num(b->i32Count) + "," + Num(mode));
    };
    // Fixed circles with radii 3 and 4, so the later call that sets the circles can be recognised
    // as "3,4". They are filled in even when a test forces an error.
    m.makeupIrisDetect = [](QFM_ENGINE* e, QFF_CIRCLE* a, QFF_CIRCLE* b) {
        *a = QFF_CIRCLE{10, 11, 3};
        *b = QFF_CIRCLE{20, 21, 4};
        return Note("QFM_IrisDetect", MkFace(e), "");
    };
    m.makeupSetIrisCircles = [](QFM_ENGINE* e, const QFF_CIRCLE* a, const QFF_CIRCLE* b) {
        return Note("QFM_SetInputIrisCircle", MkFace(e), Num(a->r) + "," + Num(b->r));
    };
    FillArray<RenderF>(m.makeupRender, std::make_index_sequence<QFF_MK_RENDER_COUNT>());
    FillArray<MkValueF>(m.makeupValue, std::make_index_sequence<QFF_MKV_COUNT>());
    FillArray<MkModelF>(m.makeupModel, std::make_index_sequence<QFF_MKM_COUNT>());
    m.makeupLensModel = [](QFM_ENGINE* e, const QFM_MODEL*, int32_t flag) {
        return Note("QFM_SetLenModel", MkFace(e), Num(flag));
    };
    FillArray<MkListF>(m.makeupList, std::make_index_sequence<QFF_MKL_COUNT>());
    // The handle is chosen by type, but the calls that follow ignore it. Which object an intensity
    // belongs to can be told only from the order of the calls.
    m.reshapeCreate = [](QMEM_HANDLE, int32_t type, void** out) {
        *out = ReshapePool() + type;
        return Note("QFR_Create", -1, Num(type));
    };
    m.reshapeSetIntensity = [](void*, int32_t v) { return Note("QFR_SetIntensity", -1, Num(v)); };
    // Writes no pixels. Both the input image and the face list are read, so neither may be null.
    m.reshapeProcess = [](void*, QFF_RSIMAGE* in, QFF_RSFACES* f, QFF_RSIMAGE*) {
        return Note("QFR_Process", -1, Num(in->i32Layout) + "," + Num(f->i32PointCount));
    };
    m.reshapeDestroy = [](void*) { return Note("QFR_Destroy", -1, ""); };
    m.log = [](void*, const char* text) {
        if (Current()) Current()->log.push_back(text);
    };
    m.timeMs = [](void*) { return Current() ? Current()->clock++ : 0; };
    return m;
}

// Installs a recorder for the scope of a test.
struct Scope {
    Recorder r;
    QFF_MODULES table = Table();
    // The recorder is reached through the address of a member, so a Scope must stay where it was
    // built. The destructor clears the pointer and does not restore an earlier one, so two scopes
    // must not overlap.
    Scope() { Current() = &r; }
    ~Scope() { Current() = nullptr; }
};

}  // namespace rec
