// Shared pieces of the decimation tests: a fixture that captures reports and
// starts every test with a clean recorded status, and a call helper.
#ifndef ZEL_TESTS_GEOMETRY_DECIM_FIXTURE_H
#define ZEL_TESTS_GEOMETRY_DECIM_FIXTURE_H

#include <gtest/gtest.h>

#include "frame/error.h"
#include "images.h"
#include "report_capture.h"
#include "zel.h"

class DecimTest : public ::testing::Test {
protected:
    void SetUp() override { ownSetStatus(ZEL_STS_OK); }
    void TearDown() override { ownSetStatus(ZEL_STS_OK); }
    ReportCapture reports;
};

struct Ratio {
    int xDst, xSrc, yDst, ySrc;
};

inline int decimate(TestImage &src, TestImage &dst, Ratio r, int interpolate) {
    return zelDecimate(src.header(), dst.header(), r.xDst, r.xSrc, r.yDst, r.ySrc, interpolate);
}

#endif
