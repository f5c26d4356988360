// Point-pair warp internals for tests: the task pool's worker count (0, the
// default, is one worker per online processor). The bands are fixed, so the
// result does not depend on it.
#pragma once

#include <stdint.h>

#include "qid_warp.h"

extern "C" void QID_SetWorkerCount(QID_HANDLE h, uint32_t n);
