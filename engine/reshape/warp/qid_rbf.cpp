// Radial-basis warp model: anisotropic multiquadric surfaces plus an affine
// part, fitted by Gaussian elimination with partial pivoting.
#include "reshape/internal/qid_rbf.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// Fits two smooth surfaces, one for x and one for y, through values given at scattered centres,
// and evaluates them at integer points. QID_BuildRBF checks the input and runs CWarpRBF::Fit,
// which sets up one matrix and solves it with a CGuassE for each coordinate; the evaluators then
// only read the stored weights. Evaluation needs a holder from a successful build, and QID_FreeRBF
// ends its life. Arrays come zeroed from HeapArray, and both the cleanup paths and the matrix
// setup depend on that.
template <class T> T* HeapArray(int32_t n)
{
    // The byte count is passed on as int32_t, so sizes beyond it are refused here before the cast.
    if (n <= 0 || (int64_t)n * (int64_t)sizeof(T) > INT32_MAX) return nullptr;
    T* p = (T*)QMem_Alloc(nullptr, (int32_t)(n * (int32_t)sizeof(T)));
    if (p) std::memset(p, 0, sizeof(T) * (size_t)n);
    return p;
}
// Accepting null lets cleanup code free a partly built set of arrays without testing each one.
void HeapFree(void* p)
{
    if (p) QMem_Free(nullptr, p);
}

// Anisotropic squared distance: horizontal offsets count four times as much.
inline float Dist(int32_t ax, int32_t ay, int32_t bx, int32_t by)
{
    // Widened to 64 bits before subtracting and squaring. An offset of (3, 0) and one of (0, 6)
    // both give 18.
    const int64_t dx = (int64_t)ax - bx, dy = (int64_t)ay - by;
    return (float)(2 * dx * dx) + 0.5f * (float)(dy * dy);
}

// Repeated centres or centres all on one line leave the system singular.
bool Degenerate(const QPOINT* c, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        for (int32_t k = i + 1; k < n; ++k)
            if (c[i].x == c[k].x && c[i].y == c[k].y) return true;
    if (n < 3) return false;
    // Repeats were ruled out above, so c[0] and c[1] define a line, and one centre with a nonzero
    // cross product is enough to show that not all lie on it.
    for (int32_t k = 2; k < n; ++k) {
        const int64_t cross =
            (int64_t)(c[1].x - c[0].x) * (c[k].y - c[0].y) - (int64_t)(c[1].y - c[0].y) * (c[k].x - c[0].x);
        if (cross != 0) return false;
    }
    return true;
}

}  // namespace

struct QID_RBF {
    CWarp* model;
};

// Copies the matrix and the right side because Solve overwrites them; this is how Fit can use the
// same rows for both coordinates. If an allocation fails, everything is released and a_ and b_ are
// left null.
CGuassE::CGuassE(float* const* rows, const float* rhs, int32_t n) : n_(n)
{
    a_ = HeapArray<float*>(n);
    b_ = HeapArray<float>(n);
    if (!a_ || !b_) {
        HeapFree(a_);
        HeapFree(b_);
        a_ = nullptr;
        b_ = nullptr;
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        a_[i] = HeapArray<float>(n);
        if (!a_[i]) {
            for (int32_t k = 0; k < i; ++k) HeapFree(a_[k]);
            HeapFree(a_);
            HeapFree(b_);
            a_ = nullptr;
            b_ = nullptr;
            return;
        }
        std::memcpy(a_[i], rows[i], sizeof(float) * (size_t)n);
    }
    std::memcpy(b_, rhs, sizeof(float) * (size_t)n);
}

CGuassE::~CGuassE()
{
    if (a_)
        for (int32_t i = 0; i < n_; ++i) HeapFree(a_[i]);
    HeapFree(a_);
    HeapFree(b_);
}

// Works once per object, since elimination uses up a_ and b_. For rows (0, 2) and (4, 1) with
// right side 6 and 9, the rows swap, x[1] = 6 / 2 = 3 and x[0] = (9 - 3) / 4 = 1.5.
bool CGuassE::Solve(float* x)
{
    const int32_t m = n_;
    for (int32_t i = 0; i < m; ++i) x[i] = 0.f;
    for (int32_t i = 0; i < m - 1; ++i) {
        int32_t k = i;
        float best = std::fabs(a_[i][i]);
        for (int32_t j = i + 1; j < m; ++j)
            if (std::fabs(a_[j][i]) > best) {
                best = std::fabs(a_[j][i]);
                k = j;
            }
        if (best == 0.f) return false;  // no pivot: the system is singular
        last_ = k;
        // Only the row pointers and right-side entries are exchanged; the destructor frees the
        // rows in whatever order they end up.
        if (k != i) {
            float* t = a_[i];
            a_[i] = a_[k];
            a_[k] = t;
            const float tb = b_[i];
            b_[i] = b_[k];
            b_[k] = tb;
        }
        for (int32_t j = i + 1; j < m; ++j) {
            const float f = -a_[j][i] / a_[i][i];
            b_[j] += b_[i] * f;
            // Column i below the pivot is not cleared, which is harmless because back substitution
            // reads only entries right of the diagonal.
            for (int32_t t = i + 1; t < m; ++t) a_[j][t] += f * a_[i][t];
        }
    }
    // The loop above stops one row early, so the last pivot is tested here.
    if (a_[m - 1][m - 1] == 0.f) return false;
    x[m - 1] = b_[m - 1] / a_[m - 1][m - 1];
    for (int32_t i = m - 2; i >= 0; --i) {
        float s = b_[i];
        for (int32_t t = i + 1; t < m; ++t) s -= a_[i][t] * x[t];
        x[i] = s / a_[i][i];
    }
    for (int32_t i = 0; i < m; ++i)
        if (!std::isfinite(x[i])) return false;
    return true;
}

CWarpRBF::CWarpRBF(const QPOINT* centres, const QPOINT* values, int32_t n) : CWarp(centres, values), n_(n) {}

CWarpRBF::~CWarpRBF()
{
    HeapFree(s_);
    HeapFree(wx_);
    HeapFree(wy_);
    HeapFree(wxq_);
    HeapFree(wyq_);
    HeapFree(c_);
}

// Reports the cause of a failure in code: QID_NO_MEMORY until both solvers hold their copies,
// QID_BAD_ARG once solving starts. Member arrays are left to the destructor even on failure, while
// the temporary ones are freed here on every path.
bool CWarpRBF::Fit(int32_t* code)
{
    const int32_t n = n_, m = n + 3;
    s_ = HeapArray<float>(n);
    wx_ = HeapArray<float>(m);
    wy_ = HeapArray<float>(m);
    wxq_ = HeapArray<int32_t>(m);
    wyq_ = HeapArray<int32_t>(m);
    c_ = HeapArray<QPOINT>(n);
    float** rows = HeapArray<float*>(m);
    float* rx = HeapArray<float>(m);
    float* ry = HeapArray<float>(m);
    bool ok = s_ && wx_ && wy_ && wxq_ && wyq_ && c_ && rows && rx && ry;
    for (int32_t j = 0; ok && j < m; ++j) ok = (rows[j] = HeapArray<float>(m)) != nullptr;
    *code = QID_NO_MEMORY;
    if (ok) {
        std::memcpy(c_, centres_, sizeof(QPOINT) * (size_t)n);
        const QPOINT* c = c_;
        for (int32_t i = 0; i < n; ++i) {
            // Each centre's smoothing term is its distance to the nearest other centre, at most
            // 1e9, which is also what a single centre keeps.
            float s = 1e9f;
            for (int32_t k = 0; k < n; ++k)
                if (k != i) s = std::fmin(s, Dist(c[i].x, c[i].y, c[k].x, c[k].y));
            s_[i] = s;
        }
        for (int32_t j = 0; j < n; ++j) {
            // The term s_ belongs to the column's centre, so the matrix is generally not
            // symmetric. The evaluators must use the same formula, or the surface no longer passes
            // through the values.
            for (int32_t k = 0; k < n; ++k) rows[j][k] = std::sqrt(s_[k] + Dist(c[j].x, c[j].y, c[k].x, c[k].y));
            rows[j][n] = 1.f;
            rows[j][n + 1] = (float)c[j].x;
            rows[j][n + 2] = (float)c[j].y;
            rx[j] = (float)values_[j].x;
            ry[j] = (float)values_[j].y;
        }
        // These three rows, with right sides left at zero, force the weights to sum to zero, alone
        // and multiplied by x or y, which leaves linear trends to the affine part.
        for (int32_t k = 0; k < n; ++k) {
            rows[n][k] = 1.f;
            rows[n + 1][k] = (float)c[k].x;
            rows[n + 2][k] = (float)c[k].y;
        }
        CGuassE gx(rows, rx, m), gy(rows, ry, m);
        if (gx.Ok() && gy.Ok()) {
            *code = QID_BAD_ARG;
            ok = gx.Solve(wx_) && gy.Solve(wy_);
        } else {
            ok = false;
        }
    }
    if (ok) {
        for (int32_t i = 0; i < m; ++i) {
            // Keeps weight * 4096 within int32_t. A weight of 1.5 is stored as 6144.
            const float lim = 2.0e9f / 4096.f;
            ok = ok && std::fabs(wx_[i]) < lim && std::fabs(wy_[i]) < lim;
            wxq_[i] = ok ? (int32_t)(wx_[i] * 4096.f) : 0;
            wyq_[i] = ok ? (int32_t)(wy_[i] * 4096.f) : 0;
        }
        if (!ok) *code = QID_BAD_ARG;
    }
    if (rows)
        for (int32_t j = 0; j < m; ++j) HeapFree(rows[j]);
    HeapFree(rows);
    HeapFree(rx);
    HeapFree(ry);
    if (ok) *code = QID_OK;
    return ok;
}

void CWarpRBF::EvalFloat(int32_t x, int32_t y, float out[2]) const
{
    const int32_t n = n_;
    float X = 0.f, Y = 0.f;
    for (int32_t i = 0; i < n; ++i) {
        const float phi = std::sqrt(s_[i] + Dist(c_[i].x, c_[i].y, x, y));
        X += wx_[i] * phi;
        Y += wy_[i] * phi;
    }
    out[0] = X + wx_[n] + wx_[n + 1] * (float)x + wx_[n + 2] * (float)y;
    out[1] = Y + wy_[n] + wy_[n + 1] * (float)x + wy_[n + 2] * (float)y;
}

// The casts truncate toward zero, so -1.7 becomes -1.
void CWarpRBF::EvalInt(int32_t x, int32_t y, int32_t out[2]) const
{
    float f[2];
    EvalFloat(x, y, f);
    out[0] = (int32_t)f[0];
    out[1] = (int32_t)f[1];
}

void CWarpRBF::EvalFixed(int32_t x, int32_t y, int32_t out[2]) const
{
    const int32_t n = n_;
    int64_t X = 0, Y = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int64_t D = (int64_t)(s_[i] + Dist(c_[i].x, c_[i].y, x, y));
        // The root of D * 4096 is 64 times the root of D; with a weight scaled by 4096, the shift
        // by 6 returns to that scale. For D = 25 and weight 0.5, 320 * 2048 >> 6 = 10240, and the
        // final halving gives 5120, which is 2.5 * 2048.
        const int64_t g = (int64_t)std::sqrt((double)(D * 4096));
        X += (g * wxq_[i]) >> 6;
        Y += (g * wyq_[i]) >> 6;
    }
    X += wxq_[n] + (int64_t)x * wxq_[n + 1] + (int64_t)y * wxq_[n + 2];
    Y += wyq_[n] + (int64_t)x * wyq_[n + 1] + (int64_t)y * wyq_[n + 2];
    out[0] = (int32_t)(X >> 1);
    out[1] = (int32_t)(Y >> 1);
}

extern "C" {

// On failure the output handle stays null. The limit on n bounds the float matrix, which at 4096
// centres takes about 67 MB, with a further copy in each solver.
int32_t QID_BuildRBF(QID_RBF** out, const QPOINT* values, const QPOINT* centres, int32_t n)
{
    if (!out) return QID_BAD_ARG;
    *out = nullptr;
    if (!values || !centres || n < 1 || n > 4096 || Degenerate(centres, n)) return QID_BAD_ARG;
    QID_RBF* h = (QID_RBF*)QMem_Alloc(nullptr, (int32_t)sizeof(QID_RBF));
    void* mem = QMem_Alloc(nullptr, (int32_t)sizeof(CWarpRBF));
    if (!h || !mem) {
        HeapFree(h);
        HeapFree(mem);
        return QID_NO_MEMORY;
    }
    // The constructor takes centres first, the reverse of this function's order.
    CWarpRBF* m = new (mem) CWarpRBF(centres, values, n);
    int32_t code = QID_OK;
    if (!m->Fit(&code)) {
        m->~CWarpRBF();
        HeapFree(mem);
        HeapFree(h);
        return code;
    }
    h->model = m;
    *out = h;
    return QID_OK;
}

void QID_FreeRBF(QID_RBF* holder)
{
    if (!holder) return;
    if (holder->model) {
        // The object was built by placement new in QMem memory, so its destructor is called by
        // hand before the block is freed.
        holder->model->~CWarp();
        HeapFree(holder->model);
    }
    HeapFree(holder);
}

void QID_EvalNode(const QID_RBF* holder, QPOINT p, QPOINT* out)
{
    float f[2];
    holder->model->EvalFloat(p.x, p.y, f);
    // Q11, truncated toward zero, kept within +-2^26 (+-32768 pixels).
    const float lim = 67108864.f;
    // A value of 1.5 becomes 3072. Clamping comes before the cast because converting an
    // out-of-range float to int32_t is undefined.
    const float x = std::fmax(-lim, std::fmin(lim, f[0] * 2048.f));
    const float y = std::fmax(-lim, std::fmin(lim, f[1] * 2048.f));
    out->x = std::isnan(x) ? 0 : (int32_t)x;
    out->y = std::isnan(y) ? 0 : (int32_t)y;
}

void QID_EvalFloat(const QID_RBF* holder, int32_t x, int32_t y, float out[2])
{
    holder->model->EvalFloat(x, y, out);
}

}  // extern "C"
