// Radial-basis warp model: the abstract model, its multiquadric fit and the
// dense single-precision solver the fit uses. Memory from the general heap
// through QMem.
#pragma once

#include <stdint.h>

#include "reshape/internal/qid_internal.h"

class CWarp {
public:
    CWarp(const QPOINT* centres, const QPOINT* values) : centres_(centres), values_(values) {}
    virtual ~CWarp()
    {
        centres_ = nullptr;
        values_ = nullptr;
    }
    virtual void EvalInt(int32_t x, int32_t y, int32_t out[2]) const = 0;
    virtual void EvalFloat(int32_t x, int32_t y, float out[2]) const = 0;
    virtual void EvalFixed(int32_t x, int32_t y, int32_t out[2]) const = 0;

protected:
    const QPOINT* centres_;  // destination points (the caller's)
    const QPOINT* values_;   // source points (the caller's)
};

class CWarpRBF : public CWarp {
public:
    CWarpRBF(const QPOINT* centres, const QPOINT* values, int32_t n);
    ~CWarpRBF() override;
    // Allocates and fits; false (with *code) when it cannot.
    bool Fit(int32_t* code);
    void EvalInt(int32_t x, int32_t y, int32_t out[2]) const override;
    void EvalFloat(int32_t x, int32_t y, float out[2]) const override;
    void EvalFixed(int32_t x, int32_t y, int32_t out[2]) const override;
    // The fitted arrays: borrowed from the model, valid while it lives.
    const float* WeightsX() const { return wx_; }
    const float* WeightsY() const { return wy_; }
    const float* Shape() const { return s_; }

private:
    int32_t n_;
    int32_t kind_ = 1;
    float* s_ = nullptr;
    float* wx_ = nullptr;
    float* wy_ = nullptr;
    int32_t* wxq_ = nullptr;
    int32_t* wyq_ = nullptr;
    // Copies of the points, so that the model stays valid after the caller's
    // arrays are gone.
    QPOINT* c_ = nullptr;
};

class CGuassE {
public:
    CGuassE(float* const* rows, const float* rhs, int32_t n);
    virtual ~CGuassE();
    bool Ok() const { return a_ != nullptr; }
    // Fills x; false when a pivot is zero or a result is not finite.
    bool Solve(float* x);

private:
    int32_t last_ = 0;
    float** a_ = nullptr;
    float* b_ = nullptr;
    int32_t n_;
};
