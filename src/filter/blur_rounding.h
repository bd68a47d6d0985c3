// Rounding toward zero for the lifetime of a scope: the box-sum kernels
// switch the calling thread's floating-point rounding mode (and only it)
// and put the previous mode back on every return path. Where the SSE unit
// has its own rounding field, that field is saved and restored on its own:
// the runtime's mode query reads the x87 field only, and setting a mode
// sets both.
#ifndef ZEL_FILTER_BLUR_ROUNDING_H
#define ZEL_FILTER_BLUR_ROUNDING_H

#include <cfenv>

#if defined(__SSE__) || defined(_M_X64)
#  include <xmmintrin.h>
#  define ZEL_BLUR_SSE_ROUNDING 1
#endif

class BlurRoundTowardZero {
public:
    BlurRoundTowardZero() : previous_(std::fegetround()) {
#ifdef ZEL_BLUR_SSE_ROUNDING
        sseRounding_ = _mm_getcsr() & kSseRoundingBits;
#endif
        std::fesetround(FE_TOWARDZERO);
    }
    ~BlurRoundTowardZero() {
        std::fesetround(previous_);
#ifdef ZEL_BLUR_SSE_ROUNDING
        _mm_setcsr((_mm_getcsr() & ~kSseRoundingBits) | sseRounding_);
#endif
    }
    BlurRoundTowardZero(const BlurRoundTowardZero &) = delete;
    BlurRoundTowardZero &operator=(const BlurRoundTowardZero &) = delete;

private:
    int previous_;
#ifdef ZEL_BLUR_SSE_ROUNDING
    static constexpr unsigned kSseRoundingBits = 0x6000u;  // MXCSR bits 13-14
    unsigned sseRounding_ = 0;
#endif
};

#endif
