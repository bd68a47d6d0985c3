// Run-time choice between the reference decimation kernels and their
// vector variants; every variant gives the reference's bytes.
#include "frame/cpu.h"
#include "geometry/decim_run.h"

DecimKernel ownDecimatePickFast(int depth, int type, DecimKernel reference) {
    (void)depth;
    (void)type;
    return reference;
}
