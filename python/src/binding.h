// binding.h: what the zel Python module's files share. NumPy arrays are
// described to the library by headers that point into the arrays' own
// memory (rows may be strided; pixels within a row and channels within a
// pixel, or rows within a plane, must be contiguous); masks are bool arrays
// packed to 1 bit a pixel; argument errors are TypeError or ValueError and
// are raised before the library sees a pixel.
#ifndef ZEL_PYTHON_BINDING_H
#define ZEL_PYTHON_BINDING_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <string>

#include <zel.hpp>

namespace zelpy {

namespace py = pybind11;

// Shape and memory of an array seen as an image.
struct Geometry {
    int width = 0, height = 0, channels = 1;
    bool planar = false;  // (C, H, W)
    bool flat = false;    // (H, W): no channel axis
    zel::Depth depth = zel::Depth::U8;
    int itemSize = 1;
    long long rowStride = 0;
    char *data = nullptr;
    const char *begin = nullptr, *end = nullptr;  // bytes the pixels span
};

// An array and the header that describes it. The array is kept alive for
// as long as the header points into it.
class ArrayImage {
public:
    // Raises TypeError or ValueError (naming function and role, "src" or
    // "out") when obj is no array the library can address in place.
    ArrayImage(const char *function, const char *role, py::handle obj, bool planar, bool writable);

    const Geometry &geometry() const noexcept { return g_; }
    const zel::ImageView &view() const noexcept { return view_; }
    zel::ImageView &view() noexcept { return view_; }
    const py::array &array() const noexcept { return array_; }

private:
    py::array array_;
    Geometry g_;
    zel::ImageView view_;
};

// The shape a result of width x height x channels has in the layout of like
// (flat only when channels is 1 and like is flat).
py::tuple resultShape(const Geometry &like, int width, int height, int channels, bool planar);

// A new zero-filled array of that shape with like's dtype.
py::array newResult(const char *function, const ArrayImage &like, int width, int height,
                    int channels, bool planar);

// The destination: out checked against the result's dtype and shape, or a new
// array when out is None.
ArrayImage destination(const char *function, const char *role, const ArrayImage &src,
                       py::handle out, int width, int height, int channels, bool planar);

// A bool array of height x width packed into a 1-bit image.
class PackedMask {
public:
    PackedMask(const char *function, py::handle obj, int width, int height);
    const zel::ImageView &view() const noexcept { return view_; }

private:
    std::unique_ptr<std::uint8_t[]> bits_;
    zel::ImageView view_;
};

// How much src and dst may share: nothing, or the very same pixels
// (in place), or anything (the operation reads its source before writing).
enum class Sharing { None, Same, Any };
void checkSharing(const char *function, const ArrayImage &src, const ArrayImage &dst,
                  Sharing allowed);

// ---- arguments ----------------------------------------------------------------------

// A positive rational scale xDst/xSrc.
struct Ratio {
    long long num = 1, den = 1;
};
struct Ratios {
    Ratio x, y;
};

zel::Interpolation interpolation(const char *function, const std::string &name, bool superAllowed);

// The output size and ratios of resize-like calls from size=(width, height),
// scale= (a number, a Fraction or an (x, y) pair of them) or out=.
struct Scaling {
    int width = 0, height = 0;
    Ratios ratios;
};
Scaling scaling(const char *function, const Geometry &src, py::handle size, py::handle scale,
                py::handle out, bool planar);

// An int or a (first, second) pair of ints, each in int range.
void intPair(const char *function, const char *what, py::handle obj, int *first, int *second);
int intValue(const char *function, const char *what, py::handle obj);

// A border rule name, or a (top, bottom, left, right) sequence of them.
void borders(const char *function, py::handle mode, py::handle value, int modes[4], int values[4]);

// A row-major array of rows x cols finite doubles.
void doubles(const char *function, const char *what, py::handle obj, int rows, int cols,
             double *into);

}  // namespace zelpy

#endif
