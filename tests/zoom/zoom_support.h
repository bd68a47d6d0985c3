// Shared pieces of the zoom tests: a clean error state per test and a
// resize that reports its status.
#ifndef ZEL_TESTS_GEOMETRY_ZOOM_SUPPORT_H
#define ZEL_TESTS_GEOMETRY_ZOOM_SUPPORT_H

#include <gtest/gtest.h>

#include "frame/error.h"
#include "images.h"
#include "report_capture.h"
#include "zel.h"

class ZoomTest : public ::testing::Test {
protected:
    void SetUp() override { ownSetStatus(0); }
    void TearDown() override { ownSetStatus(0); }
    ReportCapture reports;
};

inline int resize(TestImage &src, TestImage &dst, int xDst, int xSrc, int yDst, int ySrc,
                  int interpolate) {
    return zelResize(src.header(), dst.header(), xDst, xSrc, yDst, ySrc, interpolate);
}

#endif
