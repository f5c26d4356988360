// PCA shape models of the outline stages: similarity alignment (generalised
// Procrustes into a frame of fixed width centred at (100, 100)) and the
// eigenvectors of the aligned shapes' covariance. Shared by the outline model
// generator and the outline trainer.
#pragma once

#include <math.h>

#include <algorithm>
#include <vector>

namespace shape_pca {

// Turns a set of shapes into a compact statistical model: a mean shape, mode strengths and mode
// directions. ShapeModel drives the rest: frame scales the first sample into a reference, then
// five rounds use fitSim and ApplySim to bring the samples onto it and frame to rebuild it from
// their average. The covariance of the aligned shapes goes to jacobi, and the strongest modes are
// returned as floats. Shapes are flat x, y, x, y lists and must share one point count and order.
typedef std::vector<double> Vec;

// Symmetric eigen-decomposition by cyclic Jacobi rotations.
inline void jacobi(std::vector<double>& a, int n, std::vector<double>& eval, std::vector<double>& evec)
{
    // a is overwritten: on return its diagonal holds the eigenvalues, unsorted, and column i of
    // evec belongs to eval[i].
    evec.assign((size_t)n * n, 0.0);
    for (int i = 0; i < n; ++i) evec[(size_t)i * n + i] = 1.0;
    for (int sweep = 0; sweep < 60; ++sweep) {
        double off = 0;
        for (int p = 0; p < n; ++p)
            for (int q = p + 1; q < n; ++q) off += a[(size_t)p * n + q] * a[(size_t)p * n + q];
        if (off < 1e-18) break;
        for (int p = 0; p < n; ++p)
            for (int q = p + 1; q < n; ++q) {
                double apq = a[(size_t)p * n + q];
                // Skipping tiny entries also keeps theta from dividing by zero.
                if (fabs(apq) < 1e-15) continue;
                double app = a[(size_t)p * n + p], aqq = a[(size_t)q * n + q];
                double theta = (aqq - app) / (2 * apq);
                // Takes the smaller rotation that zeroes apq. With app = 1, aqq = 3 and apq = 1,
                // theta is 1 and t is 0.414, and the diagonal becomes 0.586 and 3.414.
                double t = (theta >= 0 ? 1.0 : -1.0) / (fabs(theta) + sqrt(theta * theta + 1));
                double c = 1 / sqrt(t * t + 1), s = t * c;
                for (int k = 0; k < n; ++k) {
                    double akp = a[(size_t)k * n + p], akq = a[(size_t)k * n + q];
                    a[(size_t)k * n + p] = c * akp - s * akq;
                    a[(size_t)k * n + q] = s * akp + c * akq;
                }
                // Works on the values the column pass has just written; both passes are needed to
                // keep a symmetric.
                for (int k = 0; k < n; ++k) {
                    double apk = a[(size_t)p * n + k], aqk = a[(size_t)q * n + k];
                    a[(size_t)p * n + k] = c * apk - s * aqk;
                    a[(size_t)q * n + k] = s * apk + c * aqk;
                }
                for (int k = 0; k < n; ++k) {
                    double vkp = evec[(size_t)k * n + p], vkq = evec[(size_t)k * n + q];
                    evec[(size_t)k * n + p] = c * vkp - s * vkq;
                    evec[(size_t)k * n + q] = s * vkp + c * vkq;
                }
            }
    }
    eval.resize(n);
    for (int i = 0; i < n; ++i) eval[i] = a[(size_t)i * n + i];
}

// Similarity (a, b, tx, ty) taking shape B onto A (least squares).
inline void fitSim(const Vec& A, const Vec& B, double T[4])
{
    const int n = (int)A.size() / 2;
    double W = n, XB = 0, YB = 0, XA = 0, YA = 0, Z = 0, C1 = 0, C2 = 0;
    for (int i = 0; i < n; ++i) {
        double xa = A[2 * i], ya = A[2 * i + 1], xb = B[2 * i], yb = B[2 * i + 1];
        XB += xb;
        YB += yb;
        XA += xa;
        YA += ya;
        Z += xb * xb + yb * yb;
        C1 += xa * xb + ya * yb;
        C2 += ya * xb - xa * yb;
    }
    // Zero when the points of B coincide, so B needs at least two distinct points. Taking (0, 0),
    // (1, 0) onto (10, 10), (10, 12) gives det = 1, a = 0, b = 2 and a shift of (10, 10): a
    // quarter turn at double size.
    double det = W * Z - XB * XB - YB * YB;
    double a = (W * C1 - XB * XA - YB * YA) / det, b = (W * C2 + YB * XA - XB * YA) / det;
    T[0] = a;
    T[1] = b;
    T[2] = (XA - a * XB + b * YB) / W;
    T[3] = (YA - b * XB - a * YB) / W;
}

inline Vec ApplySim(const double T[4], const Vec& s)
{
    Vec o(s.size());
    for (size_t i = 0; i < s.size() / 2; ++i) {
        o[2 * i] = T[0] * s[2 * i] - T[1] * s[2 * i + 1] + T[2];
        o[2 * i + 1] = T[1] * s[2 * i] + T[0] * s[2 * i + 1] + T[3];
    }
    return o;
}

// Places a shape so that its bounding box is centred at (100, 100) with the given width.
inline Vec frame(const Vec& s, double width)
{
    double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
    for (size_t i = 0; i < s.size() / 2; ++i) {
        x0 = std::min(x0, s[2 * i]);
        x1 = std::max(x1, s[2 * i]);
        y0 = std::min(y0, s[2 * i + 1]);
        y1 = std::max(y1, s[2 * i + 1]);
    }
    // Only the width is fixed; the height follows at the same scale. A 60 x 30 box with width 120
    // gets k = 2 and spans x 40 to 160, y 70 to 130.
    double k = width / std::max(x1 - x0, 1e-9), cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    Vec o(s.size());
    for (size_t i = 0; i < s.size() / 2; ++i) {
        o[2 * i] = 100 + k * (s[2 * i] - cx);
        o[2 * i + 1] = 100 + k * (s[2 * i + 1] - cy);
    }
    return o;
}

// Mean, eigenvalues and eigenvectors (rows: x of each point, then y) of m modes; the samples
// weigh alike unless weights are given (one per sample).
inline void ShapeModel(const std::vector<Vec>& samples, int m, double width, std::vector<float>& mean,
                       std::vector<float>& eig, std::vector<float>& vec, const std::vector<double>* weights = nullptr)
{
    auto weight = [&](size_t s) { return weights ? (*weights)[s] : 1.0; };
    double total = 0;
    for (size_t s = 0; s < samples.size(); ++s) total += weight(s);
    // Reads the first sample, so samples must not be empty.
    const int n = (int)samples[0].size() / 2;
    Vec ref = frame(samples[0], width);
    std::vector<Vec> al(samples.size());
    for (int it = 0; it < 5; ++it) {
        Vec acc(2 * n, 0.0);
        for (size_t s = 0; s < samples.size(); ++s) {
            double T[4];
            // The original sample is fitted in each round, so al holds a single transform of it,
            // not a chain of them.
            fitSim(ref, samples[s], T);
            al[s] = ApplySim(T, samples[s]);
            for (int i = 0; i < 2 * n; ++i) acc[i] += weight(s) * al[s][i];
        }
        for (double& v : acc) v /= total;
        // Framing again after every round stops the reference from drifting in size or position.
        ref = frame(acc, width);
    }
    // covariance in the (x..., y...) ordering
    const int d = 2 * n;
    std::vector<double> cov((size_t)d * d, 0.0);
    Vec mu(d, 0.0);
    // Maps a row to the interleaved layout: with n = 95, row 98 is the y of point 3, at s[7].
    auto coord = [&](const Vec& s, int r) { return r < n ? s[2 * r] : s[2 * (r - n) + 1]; };
    for (size_t s = 0; s < al.size(); ++s)
        for (int r = 0; r < d; ++r) mu[r] += weight(s) * coord(al[s], r) / total;
    for (size_t s = 0; s < al.size(); ++s)
        for (int r = 0; r < d; ++r)
            for (int c = 0; c < d; ++c)
                cov[(size_t)r * d + c] += weight(s) * (coord(al[s], r) - mu[r]) * (coord(al[s], c) - mu[c]) / total;
    std::vector<double> ev, V;
    jacobi(cov, d, ev, V);
    std::vector<int> idx(d);
    for (int i = 0; i < d; ++i) idx[i] = i;
    std::sort(idx.begin(), idx.end(), [&](int a, int b) { return ev[a] > ev[b]; });
    // mean goes back to interleaved order, while the rows of vec stay all x, then all y.
    mean.resize(2 * n);
    for (int i = 0; i < n; ++i) {
        mean[2 * i] = (float)mu[i];
        mean[2 * i + 1] = (float)mu[n + i];
    }
    eig.resize(m);
    vec.assign((size_t)d * m, 0.0f);
    for (int k = 0; k < m; ++k) {
        // If m exceeds d, the extra modes stay zero; min keeps the index valid. Eigenvalues that
        // rounding left slightly negative are clipped to zero.
        const int c = idx[std::min(k, d - 1)];
        eig[k] = k < d ? (float)std::max(ev[c], 0.0) : 0.0f;
        for (int r = 0; r < d && k < d; ++r) vec[(size_t)r * m + k] = (float)V[(size_t)r * d + c];
    }
}

}  // namespace shape_pca
