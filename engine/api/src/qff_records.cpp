// Record rules: roll to orientation code, key-group layouts, filling groups
// from points and turning groups back into points.
#include "qff_internal.h"

namespace {

// Outline indices of each group of the 95-point filling; -1 marks a brow middle, whose two
// indices follow in kBrowMiddle.
const int8_t kG0[] = {3, 15};
const int8_t kG1[] = {19, -1, 24};
const int8_t kG2[] = {29, -1, 34};
const int8_t kG3[] = {39, 42, 45, 48};
const int8_t kG4[] = {51, 54, 57, 60};
const int8_t kG5[] = {67, 70};
const int8_t kG6Of4[] = {75, 78, 81, 84};
const int8_t kG6Of7[] = {75, 77, 78, 79, 81, 83, 85};
const int8_t kG7Of2[] = {89, 93};
const int8_t kG7Of7[] = {87, 88, 89, 90, 91, 92, 94};
// Rows are picked by group number minus one, so a -1 entry may stand only in the maps of groups 1
// and 2.
const int8_t kBrowMiddle[2][2] = {{21, 26}, {32, 37}};

struct GroupMap {
    const int8_t* idx;
    int32_t n;
};

// The 95-point map of group g for a group of `count` points, or {null, 0}.
GroupMap Map95(int32_t g, int32_t count)
{
    switch (g) {
    case 0:
        return {kG0, 2};
    case 1:
        return {kG1, 3};
    case 2:
        return {kG2, 3};
    case 3:
        return {kG3, 4};
    case 4:
        return {kG4, 4};
    case 5:
        return {kG5, 2};
    case 6:
        return count == 7 ? GroupMap{kG6Of7, 7} : GroupMap{kG6Of4, 4};
    default:
        return count == 7 ? GroupMap{kG7Of7, 7} : count == 2 ? GroupMap{kG7Of2, 2} : GroupMap{nullptr, 0};
    }
}

// Short rows are padded with zeros, and 0 is a valid point index, so a row must be read only up to
// its k16Count. Point 14 stands in no row.
const int8_t k16[8][4] = {{12, 13}, {1, 2}, {5, 6}, {0, 3}, {4, 7}, {15}, {8, 9, 10, 11}, {}};
const int8_t k16Count[8] = {2, 2, 2, 2, 2, 1, 4, 0};
const int8_t k4[8][2] = {{}, {}, {}, {0}, {1}, {}, {2, 3}, {}};
const int8_t k4Count[8] = {0, 0, 0, 1, 1, 0, 2, 0};

// The division drops the fraction toward zero: x values 3 and 6 give 4.
QPOINT Middle(QPOINT a, QPOINT b)
{
    return QPOINT{(a.x + b.x) / 2, (a.y + b.y) / 2};
}

bool CountsAre(const QFF_KEYGROUPS* g, const int8_t counts[8])
{
    for (int32_t i = 0; i < 8; ++i)
        if (g->group[i].i32Count != counts[i]) return false;
    return true;
}

}  // namespace

// Only exact multiples of 30 from 0 to 330 have a code; 360, a negative roll or 45 gives 0. The
// quarter turns hold codes 1 to 4, with 270 before 180, and the angles between follow from 5 up.
int32_t QFF_RollToOrient(int32_t roll)
{
    switch (roll) {
    case 0:
        return 1;
    case 30:
        return 5;
    case 60:
        return 6;
    case 90:
        return 2;
    case 120:
        return 7;
    case 150:
        return 8;
    case 180:
        return 4;
    case 210:
        return 9;
    case 240:
        return 10;
    case 270:
        return 3;
    case 300:
        return 11;
    case 330:
        return 12;
    default:
        return 0;
    }
}

// Writes all eight counts and returns their sum: 24 for plain layout 0, 22 without the inner
// mouth, 32 with seven-point mouth groups, 15 for layout 1 and 4 for layout 3.
int32_t QFF_LayoutGroupCounts(uint32_t flags, int32_t counts[8])
{
    static const int8_t k95[8] = {2, 3, 3, 4, 4, 2, 4, 2};
    const int8_t* src = nullptr;
    int8_t c[8];
    switch (flags & QFF_RESET_LAYOUT_MASK) {
    case 0:
        for (int32_t i = 0; i < 8; ++i) c[i] = k95[i];
        // Tested first, so with both flags set group 7 is empty and group 6 keeps its four points.
        if (flags & QFF_RESET_NO_INNER_MOUTH)
            c[7] = 0;
        else if (flags & QFF_RESET_MOUTH7)
            c[6] = c[7] = 7;
        src = c;
        break;
    case 1:
        src = k16Count;
        break;
    case 3:
        src = k4Count;
        break;
    default:
        break;  // 2 and unknown layouts: no groups
    }
    int32_t total = 0;
    for (int32_t i = 0; i < 8; ++i) {
        counts[i] = src ? src[i] : 0;
        total += counts[i];
    }
    return total;
}

// A count other than 4 or 16 is taken as the 95-point outline, so p must then reach index 94.
// Groups without a buffer are skipped, and i32Count caps what is written.
void QFF_FillGroups(QFF_KEYGROUPS* g, const QPOINT* p, int32_t count)
{
    for (int32_t i = 0; i < 8; ++i) {
        QFF_POINTLIST& l = g->group[i];
        if (!l.pPoints) continue;
        if (count == 4 || count == 16) {
            const int8_t* idx = count == 4 ? k4[i] : k16[i];
            const int32_t n = count == 4 ? k4Count[i] : k16Count[i];
            for (int32_t k = 0; k < n && k < l.i32Count; ++k) l.pPoints[k] = p[idx[k]];
            continue;
        }
        GroupMap m = Map95(i, l.i32Count);
        for (int32_t k = 0; k < m.n && k < l.i32Count; ++k)
            l.pPoints[k] = m.idx[k] >= 0 ? p[m.idx[k]] : Middle(p[kBrowMiddle[i - 1][0]], p[kBrowMiddle[i - 1][1]]);
    }
}

// The layout is recognised from the group counts alone, and the result is 0, 4, 16 or 95. Only
// mapped points are written; p must already hold usable values for the rest, such as point 14 of
// 16.
int32_t QFF_KeyGroupsToPoints(const QFF_KEYGROUPS* g, QPOINT* p, int32_t oldCount)
{
    static const int8_t kNone[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    auto at = [&](int32_t grp, int32_t k) { return g->group[grp].pPoints[k]; };
    if (CountsAre(g, kNone)) return 0;
    if (CountsAre(g, k4Count) || CountsAre(g, k16Count)) {
        const bool four = CountsAre(g, k4Count);
        for (int32_t i = 0; i < 8; ++i) {
            if (!g->group[i].pPoints) continue;
            const int32_t n = four ? k4Count[i] : k16Count[i];
            for (int32_t k = 0; k < n; ++k) p[four ? k4[i][k] : k16[i][k]] = at(i, k);
        }
        return four ? 4 : 16;
    }
    for (int32_t i = 0; i < 8; ++i) {
        const QFF_POINTLIST& l = g->group[i];
        GroupMap m = Map95(i, l.i32Count);
        if (!l.pPoints || m.n != l.i32Count) continue;  // counts of no 95-point group write nothing
        for (int32_t k = 0; k < m.n; ++k) {
            if (m.idx[k] >= 0) {
                p[m.idx[k]] = l.pPoints[k];
            } else {
                // The fill averaged these two points, so both get the middle back and a round trip
                // does not restore them: x values 10 and 20 both return as 15.
                p[kBrowMiddle[i - 1][0]] = l.pPoints[k];
                p[kBrowMiddle[i - 1][1]] = l.pPoints[k];
            }
        }
    }
    (void)oldCount;
    return 95;
}
