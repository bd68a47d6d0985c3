// Entry points of the table-driven decimation kernels, one set per
// instruction set; each gives its reference kernel's bytes.
#ifndef ZEL_GEOMETRY_DECIM_FAST_H
#define ZEL_GEOMETRY_DECIM_FAST_H

#include "decimate/decim.h"

#define ZEL_DECIM_FAST_SET(isa)                                  \
    int ownDecimateNN_8u_##isa(const DecimJob &job);             \
    int ownDecimateNN_16u_##isa(const DecimJob &job);            \
    int ownDecimateNN_32f_##isa(const DecimJob &job);            \
    int ownDecimateLinear_8u_##isa(const DecimJob &job);         \
    int ownDecimateLinear_16u_##isa(const DecimJob &job);        \
    int ownDecimateSuper_8u_##isa(const DecimJob &job);          \
    int ownDecimateSuper_16u_##isa(const DecimJob &job);        \
    int ownDecimateSuper_32f_##isa(const DecimJob &job);

ZEL_DECIM_FAST_SET(sse2)
ZEL_DECIM_FAST_SET(avx2)

#undef ZEL_DECIM_FAST_SET

#endif
