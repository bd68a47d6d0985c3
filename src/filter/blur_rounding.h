// Rounding toward zero for the lifetime of a scope: the box-sum kernels
// switch the calling thread's floating-point rounding mode (and only it)
// and put the previous mode back on every return path.
#ifndef ZEL_FILTER_BLUR_ROUNDING_H
#define ZEL_FILTER_BLUR_ROUNDING_H

#include <cfenv>

class BlurRoundTowardZero {
public:
    BlurRoundTowardZero() : previous_(std::fegetround()) { std::fesetround(FE_TOWARDZERO); }
    ~BlurRoundTowardZero() { std::fesetround(previous_); }
    BlurRoundTowardZero(const BlurRoundTowardZero &) = delete;
    BlurRoundTowardZero &operator=(const BlurRoundTowardZero &) = delete;

private:
    int previous_;
};

#endif
