// Grouping of cascade hits shared by the eye and Haar detectors: per-class
// sums of the partitioned hits and their rounded means.
#ifndef LUMVI_QFP_HITCLASSES_H
#define LUMVI_QFP_HITCLASSES_H

#include <stdint.h>
#include <string.h>

#include "detect/internal/qcv.h"

// Six sums per class into acc (classes * 6 values): count, x, y, width,
// height, score of the hits labelled with that class.
template <typename Hit>
void QFP_SumHitClasses(const QCV_SEQ* hits, const int32_t* labels, int32_t classes, int64_t* acc)
{
    memset(acc, 0, (size_t)classes * 48);
    for (int32_t i = 0; i < hits->total; ++i) {
        const Hit* hp = static_cast<const Hit*>(QCV_GetSeqElem(hits, i));
        int64_t* a = acc + 6 * labels[i];
        a[0]++;
        a[1] += hp->x;
        a[2] += hp->y;
        a[3] += hp->width;
        a[4] += hp->height;
        a[5] += hp->score;
    }
}

// A class sum divided by its count, rounded half up.
inline int32_t QFP_ClassMean(int64_t sum, int64_t count)
{
    return (int32_t)((2 * sum + count) / (2 * count));
}

#endif
