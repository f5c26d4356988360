// Log and time hooks, failure notes and the memory wrappers of the engine API.
#include <stdarg.h>
#include <stdio.h>

#include "qff_internal.h"

// Routes engine messages and clock reads to the optional hooks of the module table, and wraps the
// memory library. A failed module call is logged and then appended to the engine's failure list,
// which lasts until QFF_ClearFailures starts a new one.
void QFF_Log(const QFF_ENGINE* e, const char* fmt, ...)
{
    if (!e || !e->mod || !e->mod->log) return;
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);  // truncates long texts
    va_end(ap);
    e->mod->log(e->mod->user, text);
}

int32_t QFF_GetTimeMs(const QFF_ENGINE* e)
{
    if (!e || !e->mod || !e->mod->timeMs) return 0;
    return e->mod->timeMs(e->mod->user);
}

int32_t QFF_NoteFailure(QFF_ENGINE* e, int32_t step, int32_t feature, int32_t face, const char* call, int32_t code)
{
    QFF_Log(e, "Error: %s=%d!!!\n", call, code);
    // Only the first 256 failures are stored, but counting goes on: after 300, the list holds 256
    // and the count says 300. The call name is kept as a pointer, so it must outlive the list.
    if (e->failureCount < QFF_MAX_FAILURES) e->failures[e->failureCount] = QFF_FAILURE{step, feature, face, code, call};
    if (e->failureCount < INT32_MAX) ++e->failureCount;
    return code;
}

void QFF_ClearFailures(QFF_ENGINE* e)
{
    e->failureCount = 0;
}

extern "C" int32_t QFF_GetFailures(const QFF_ENGINE* e, QFF_FAILURE* out, int32_t max)
{
    if (!e) return 0;
    const int32_t kept = e->failureCount < QFF_MAX_FAILURES ? e->failureCount : QFF_MAX_FAILURES;
    for (int32_t i = 0; out && i < kept && i < max; ++i) out[i] = e->failures[i];
    return e->failureCount;
}

void* QFF_Alloc(QMEM_HANDLE h, int32_t size)
{
    return size > 0 ? QMem_Alloc(h, size) : nullptr;
}

void QFF_Free(QMEM_HANDLE h, void* p)
{
    if (p) QMem_Free(h, p);
}

void QFF_MemSet(void* p, int32_t value, int32_t length)
{
    QMem_Set(p, value, length);
}

void QFF_MemCopy(void* dst, const void* src, int32_t length)
{
    QMem_Copy(dst, src, length);
}

int32_t QFF_Align4(int32_t n)
{
    return (n + 3) & ~3;
}
