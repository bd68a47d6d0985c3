// The decimation kernel table: per depth and interpolation a reference and,
// at levels that have one, a vector twin (the table-driven kernels of
// decim_fast_impl.h, built once per instruction set).
//
// Adding a vector twin: define it in a decim_<what>_<isa>.cpp listed in
// decimate.cmake with the ISA's sources, declare it below, and set its slot
// in fillDecim (decim_table.cpp) under the level that has the ISA. A twin
// gives the reference's bytes; for a piece it does not cover it returns
// kDecimDeclined before writing, and ownRunDecim then runs the reference. A
// twin that needs the tables of an axis the job has only as a step
// (DecimJob::xStep) returns kDecimNeedsTables before writing, and runs
// again with them. A twin whose pieces form tables of their own from the
// job's (column offsets, weights) may have a planner, which forms them once
// for a call cut into bands (DecimPlan); the twin takes the job's plan when
// it was formed for the piece's columns.
#ifndef ZEL_DECIMATE_DECIM_TABLE_H
#define ZEL_DECIMATE_DECIM_TABLE_H

#include "frame/cpu.h"
#include "decimate/decim.h"

enum : int { kDecimDeclined = 2, kDecimNeedsTables = 3 };

// A twin's plan of a whole call (DecimPlan), or null when it has none for
// the job or its memory was not had (the bands then form their own).
using DecimPlanner = DecimPlan *(*)(const DecimJob &whole);

struct DecimEntry {
    DecimKernel reference = nullptr;
    DecimKernel twin = nullptr;
    DecimPlanner plan = nullptr;
};

enum : int { kDecimDepths = 4, kDecimTypes = 4 };  // 1u 8u 16u 32f; NN linear cubic super

struct DecimKernels {
    DecimEntry k[kDecimDepths][kDecimTypes];
};

const DecimKernels &ownDecimKernelsAt(int level);

// The entry for a depth (ZEL_DEPTH_*) and kernel type at the current level.
DecimEntry ownDecimEntry(int depth, int type);

// Runs the twin, else the reference; the tables of stepped axes are filled
// for the piece when the kernel to run needs them (a failure is reported:
// 0 then).
int ownRunDecim(const DecimEntry &e, const DecimJob &job);
// Its two halves: the twin alone (kDecimDeclined when there is none or it
// declines), and the reference alone.
int ownRunDecimTwin(const DecimEntry &e, const DecimJob &job);
int ownRunDecimReference(const DecimEntry &e, const DecimJob &job);
// Bytes of DecimScratch::tables that hold every piece table ownRunDecim
// makes for a piece of nx x ny (type kDecimNN .. kDecimSuper, the run's
// steps); -1 when they do not fit an int.
int64_t ownDecimPieceTableBytes(int type, int nx, int ny, int xStep, int yStep);

#define ZEL_DECIM_FAST_SET(isa)                                   \
  int ownDecimateNN_8u_##isa(const DecimJob &job);                \
  int ownDecimateNN_16u_##isa(const DecimJob &job);               \
  int ownDecimateNN_32f_##isa(const DecimJob &job);               \
  int ownDecimateLinear_8u_##isa(const DecimJob &job);            \
  int ownDecimateLinear_16u_##isa(const DecimJob &job);           \
  int ownDecimateLinear_32f_##isa(const DecimJob &job);           \
  int ownDecimateCubic_8u_##isa(const DecimJob &job);             \
  int ownDecimateCubic_16u_##isa(const DecimJob &job);            \
  int ownDecimateCubic_32f_##isa(const DecimJob &job);            \
  int ownDecimateSuper_8u_##isa(const DecimJob &job);             \
  int ownDecimateSuper_16u_##isa(const DecimJob &job);            \
  int ownDecimateSuper_32f_##isa(const DecimJob &job);            \
  DecimPlan *ownDecimatePlanNN_8u_##isa(const DecimJob &job);     \
  DecimPlan *ownDecimatePlanNN_16u_##isa(const DecimJob &job);    \
  DecimPlan *ownDecimatePlanNN_32f_##isa(const DecimJob &job);    \
  DecimPlan *ownDecimatePlanSuper_8u_##isa(const DecimJob &job);  \
  DecimPlan *ownDecimatePlanSuper_16u_##isa(const DecimJob &job); \
  DecimPlan *ownDecimatePlanSuper_32f_##isa(const DecimJob &job);

ZEL_DECIM_FAST_SET(sse2)
ZEL_DECIM_FAST_SET(avx2)
ZEL_DECIM_FAST_SET(neon)

#undef ZEL_DECIM_FAST_SET

#endif
