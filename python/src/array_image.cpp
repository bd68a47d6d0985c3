// NumPy arrays as zel images. An array is addressed in place: its data
// pointer and row stride become the header's imageData and widthStep, so a
// slice with a row stride is an image of its own without a copy. What the
// header cannot describe (pixels or channels apart, rows running backwards,
// planes that are not rows x height apart) is refused, never copied.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "binding.h"

namespace zelpy {
namespace {

using py::detail::array_descriptor_proxy;
using py::detail::array_proxy;

// Turns NumPy arrays into zel headers over the same memory, allocates result arrays, packs bool
// masks to bits and decides whether source and destination memory may meet. The ArrayImage
// constructor does the layout checks: it reads dtype, shape and strides into a Geometry, refuses
// what a header cannot express, and then builds the view. destination sends both a caller's out
// and a fresh newResult array through that constructor, so the same rules hold for either.
// checkSharing relies on the byte span the constructor records.
constexpr int kAligned = 0x0100;  // NPY_ARRAY_ALIGNED

std::string dtypeName(const py::array &a) { return py::str(a.dtype()).cast<std::string>(); }

// Written like a Python tuple, so one dimension gets a trailing comma: (5,). With strides set, the
// numbers are byte strides instead of lengths.
std::string shapeText(const py::array &a, bool strides) {
    std::string s = "(";
    for (py::ssize_t i = 0; i < a.ndim(); ++i) {
        if (i) s += ", ";
        s += std::to_string(strides ? a.strides(i) : a.shape(i));
    }
    return s + (a.ndim() == 1 ? ",)" : ")");
}

[[noreturn]] void typeError(const char *function, const char *role, const std::string &what) {
    throw py::type_error(std::string(function) + ": " + role + " " + what);
}

[[noreturn]] void valueError(const char *function, const char *role, const std::string &what) {
    throw py::value_error(std::string(function) + ": " + role + " " + what);
}

// The first byte of the 16-bit 1 is 1 only where the low byte comes first. '|' marks types for
// which byte order has no meaning, such as uint8; an explicit '<' or '>' passes when it matches
// the machine.
bool nativeOrder(char byteorder) {
    const std::uint16_t probe = 1;
    char little;
    std::memcpy(&little, &probe, 1);
    return byteorder == '=' || byteorder == '|' || byteorder == (little ? '<' : '>');
}

// Matches on kind and element size together, since kind 'f' alone would also admit float16 and
// float64. Types such as int64 or complex reach the final typeError.
zel::Depth depthOf(const char *function, const char *role, const py::array &a, int *itemSize) {
    const auto *d = array_descriptor_proxy(array_proxy(a.ptr())->descr);
    *itemSize = d->elsize;
    // Tested apart from the other dtypes so that the message can point to mask=, the likely intent
    // of a bool array.
    if (d->kind == 'b')
        typeError(function, role,
                  "is a bool array: bool arrays are masks (mask=); for pixels use uint8");
    if (!nativeOrder(d->byteorder))
        typeError(function, role,
                  "has dtype " + dtypeName(a) +
                      " in the other byte order; pass it as astype(dtype.newbyteorder('='))");
    if (d->kind == 'u' && d->elsize == 1) return zel::Depth::U8;
    if (d->kind == 'i' && d->elsize == 1) return zel::Depth::S8;
    if (d->kind == 'u' && d->elsize == 2) return zel::Depth::U16;
    if (d->kind == 'i' && d->elsize == 2) return zel::Depth::S16;
    if (d->kind == 'i' && d->elsize == 4) return zel::Depth::S32;
    if (d->kind == 'f' && d->elsize == 4) return zel::Depth::F32;
    typeError(
        function, role,
        "has dtype " + dtypeName(a) + "; zel takes uint8, int8, uint16, int16, int32 or float32");
}

}  // namespace

// Later steps lean on earlier ones: the rank is settled before axes are indexed, extents are at
// least 1 before they divide, and they fit an int before they are cast. A failure throws, so no
// half-checked header exists.
ArrayImage::ArrayImage(const char *function, const char *role, py::handle obj, bool planar,
                       bool writable) {
    if (!py::isinstance<py::array>(obj))
        typeError(function, role,
                  std::string("must be a numpy.ndarray, not ") + Py_TYPE(obj.ptr())->tp_name);
    array_ = py::reinterpret_borrow<py::array>(obj);
    const py::array &a = array_;
    g_.depth = depthOf(function, role, a, &g_.itemSize);
    const long long item = g_.itemSize;
    if (a.ndim() != 2 && a.ndim() != 3)
        valueError(function, role,
                   "has shape " + shapeText(a, false) + ": zel takes (H, W), (H, W, C)" +
                       " or, with planar=True, (C, H, W)");
    // A zero extent would make the size check below divide by zero and the span end before its
    // last row.
    for (py::ssize_t i = 0; i < a.ndim(); ++i)
        if (a.shape(i) < 1)
            valueError(function, role, "is empty (shape " + shapeText(a, false) + ")");
    for (py::ssize_t i = 0; i < a.ndim(); ++i)
        if (a.shape(i) > INT_MAX)
            valueError(function, role, "is too large (shape " + shapeText(a, false) + ")");
    if (writable && !a.writeable()) valueError(function, role, "is read-only");
    // An array read from a buffer at an odd offset as uint16 lacks this flag; its elements could
    // not be addressed as ordinary 16-bit values.
    if (!(array_proxy(a.ptr())->flags & kAligned))
        valueError(function, role, "is not aligned to its element size; pass a copy (src.copy())");

    g_.flat = a.ndim() == 2;
    // A two-dimensional array has no channel axis to move, so planar=True leaves it in pixel
    // order.
    g_.planar = planar && !g_.flat;
    // Axis indices of channels, rows and columns; -1: no channel axis.
    const int cAxis = g_.flat ? -1 : (g_.planar ? 0 : 2);
    // With planar set, shape (3, 480, 640) gives 3 channels, 480 rows and 640 columns.
    const int yAxis = g_.planar ? 1 : 0, xAxis = g_.planar ? 2 : 1;
    g_.channels = cAxis < 0 ? 1 : static_cast<int>(a.shape(cAxis));
    g_.height = static_cast<int>(a.shape(yAxis));
    g_.width = static_cast<int>(a.shape(xAxis));
    const long long c = g_.channels, h = g_.height, w = g_.width;
    // Strides of axes of length 1 mean nothing and are not looked at.
    const long long cs = c > 1 ? a.strides(cAxis) : 0;
    const long long ys = h > 1 ? a.strides(yAxis) : 0;
    const long long xs = w > 1 ? a.strides(xAxis) : 0;
    // Bytes of pixels in one row, without padding. For uint16 with w = 640 and c = 3 this is 1280
    // in planes and 3840 in pixel order.
    const long long rowBytes = g_.planar ? w * item : w * c * item;
    auto refuse = [&](const char *why) {
        valueError(function, role,
                   std::string(why) + " (shape " + shapeText(a, false) + ", strides " +
                       shapeText(a, true) +
                       "); zel addresses arrays in place: pass np.ascontiguousarray(" + role + ")");
    };
    if (g_.planar) {
        if (w > 1 && xs != item) refuse("has pixels that are not next to each other in a row");
        // With a single row in a plane the row axis tells nothing, so the distance between planes
        // serves as the stride; the test of cs below then holds by itself.
        g_.rowStride = h > 1 ? ys : (c > 1 ? cs : rowBytes);
        // A flipped array has a negative stride and a broadcast one a stride of 0; both fall below
        // rowBytes and are refused.
        if (g_.rowStride < rowBytes) refuse("has rows that overlap or run backwards");
        // Cutting rows out of planes breaks this rule: 4-row planes with stride 100 lie 400 apart,
        // but a slice of 2 of those rows would need them 200 apart.
        if (c > 1 && cs != g_.rowStride * h)
            refuse("has channel planes that are not rows x height apart");
    } else {
        if (c > 1 && cs != item) refuse("has channels that are not next to each other in a pixel");
        // Taking 2 of 3 uint8 channels leaves pixels 3 bytes apart where 2 are needed, so such a
        // slice is refused.
        if (w > 1 && xs != c * item) refuse("has pixels that are not next to each other in a row");
        g_.rowStride = h > 1 ? ys : rowBytes;
        if (g_.rowStride < rowBytes) refuse("has rows that overlap or run backwards");
    }
    // Pixel order counts as one plane, so h * planes is the number of rows in memory for both
    // layouts. Dividing INT_MAX by it tests the data size without forming the product.
    const long long planes = g_.planar ? c : 1;
    // The header's sizes are ints: its row in bits, its data size in bytes.
    if (rowBytes * 8 > INT_MAX - 256 || g_.rowStride > INT_MAX / (h * planes))
        valueError(
            function, role,
            "is too large: an image holds at most 2 GiB (shape " + shapeText(a, false) + ")");
    g_.data = static_cast<char *>(array_proxy(a.ptr())->data);
    g_.begin = g_.data;
    // One past the last pixel byte, leaving out the padding after the last row. One plane of 3
    // rows with stride 100 and 60 pixel bytes ends at 260, not 300.
    g_.end = g_.data + (planes * h - 1) * g_.rowStride + rowBytes;

    // The constructor is given no stride, so widthStep and dataSize are overwritten afterwards
    // with the array's own.
    view_ = zel::ImageView(g_.data, g_.width, g_.height, g_.channels, g_.depth,
                           g_.planar ? zel::Order::Plane : zel::Order::Pixel, 0, 4);
    view_.header()->widthStep = static_cast<int>(g_.rowStride);
    view_.header()->dataSize = static_cast<int>(g_.rowStride * h * planes);
}

// The flat case comes before planar, matching the constructor, which ignores planar for two
// dimensions. A (H, W, 1) source is not flat and keeps its channel axis.
py::tuple resultShape(const Geometry &like, int width, int height, int channels, bool planar) {
    if (like.flat && channels == 1) return py::make_tuple(height, width);
    if (planar) return py::make_tuple(channels, height, width);
    return py::make_tuple(height, width, channels);
}

// width and channels are divisors in the limit tests, so they must be at least 1.
py::array newResult(const char *function, const ArrayImage &like, int width, int height,
                    int channels, bool planar) {
    const Geometry &g = like.geometry();
    // The same limits as for arrays handed in: a row in bits and the whole
    // image in bytes within int.
    const long long rowLimit = (INT_MAX - 256) / 8 / g.itemSize;
    // Both tests divide the limit rather than multiply the sizes. For float32 the row limit is
    // 67108855 elements, so three channels allow a width of 22369618.
    if (width > rowLimit / channels || static_cast<long long>(height) * channels >
                                           INT_MAX / (static_cast<long long>(width) * g.itemSize))
        throw py::value_error(std::string(function) + ": the result (" + std::to_string(width) +
                              " x " + std::to_string(height) +
                              " pixels) is too large: an image holds at most 2 GiB");
    const long long bytes = static_cast<long long>(width) * height * channels * g.itemSize;
    std::vector<py::ssize_t> shape;
    for (auto d : resultShape(g, width, height, channels, planar))
        shape.push_back(d.cast<py::ssize_t>());
    std::vector<py::ssize_t> strides(shape.size());
    py::ssize_t step = g.itemSize;
    // Runs from the last axis to the first, giving a contiguous layout: uint16 with shape (480,
    // 640, 3) gets strides 3840, 6 and 2.
    for (size_t i = shape.size(); i-- > 0;) {
        strides[i] = step;
        step *= shape[i];
    }
    // Zero-filled: operations that write only part of their destination
    // (warps, masks) leave zeros, and no result shows stale memory.
    void *pixels = std::calloc(static_cast<size_t>(bytes), 1);
    if (!pixels) throw std::bad_alloc();
    // The capsule becomes the array's base, so NumPy uses this buffer without copying it and frees
    // it when the last array referring to it is gone.
    py::capsule owner(pixels, [](void *p) { std::free(p); });
    return py::array(like.array().dtype(), shape, strides, pixels, owner);
}

ArrayImage destination(const char *function, const char *role, const ArrayImage &src,
                       py::handle out, int width, int height, int channels, bool planar) {
    if (out.is_none())
        return ArrayImage(function, role, newResult(function, src, width, height, channels, planar),
                          planar, true);
    ArrayImage dst(function, role, out, planar, true);
    const Geometry &s = src.geometry(), &d = dst.geometry();
    // Compares depths, not dtype objects, so two spellings of the same native type match.
    if (d.depth != s.depth)
        typeError(function, role,
                  "has dtype " + dtypeName(dst.array()) + ", the result " + dtypeName(src.array()));
    py::tuple want = resultShape(s, width, height, channels, planar);
    // The rank is compared first, which keeps the index into out's shape within range below.
    bool same = static_cast<size_t>(dst.array().ndim()) == want.size();
    for (size_t i = 0; same && i < want.size(); ++i)
        same = dst.array().shape(static_cast<py::ssize_t>(i)) == want[i].cast<py::ssize_t>();
    if (!same)
        valueError(function, role,
                   "has shape " + shapeText(dst.array(), false) + ", the result " +
                       py::str(want).cast<std::string>());
    return dst;
}

// The flags are copied into bits_, so the mask array may have any strides, even negative ones, and
// need not outlive the constructor.
PackedMask::PackedMask(const char *function, py::handle obj, int width, int height) {
    if (!py::isinstance<py::array>(obj))
        typeError(function, "mask",
                  std::string("must be a bool numpy.ndarray, not ") + Py_TYPE(obj.ptr())->tp_name);
    auto a = py::reinterpret_borrow<py::array>(obj);
    if (array_descriptor_proxy(array_proxy(a.ptr())->descr)->kind != 'b')
        typeError(function, "mask", "has dtype " + dtypeName(a) + "; a mask is a bool array");
    if (a.ndim() != 2 || a.shape(0) != height || a.shape(1) != width)
        valueError(function, "mask",
                   "has shape " + shapeText(a, false) + ", the image is (" +
                       std::to_string(height) + ", " + std::to_string(width) + ")");
    // Built without data to learn the library's row stride for 1-bit pixels; the buffer is then
    // sized from that stride and attached.
    view_ = zel::ImageView(nullptr, width, height, 1, zel::Depth::U1, zel::Order::Pixel, 0, 4);
    const int step = view_.rowStride();
    // The trailing parentheses zero the buffer. The bit loop below only sets bits, so it depends
    // on this.
    bits_.reset(new std::uint8_t[static_cast<size_t>(step) * height]());
    view_.header()->imageData = reinterpret_cast<char *>(bits_.get());
    const char *base = static_cast<const char *>(array_proxy(a.ptr())->data);
    const py::ssize_t ys = a.strides(0), xs = a.strides(1);
    for (int y = 0; y < height; ++y) {
        const char *row = base + y * ys;
        std::uint8_t *dst = bits_.get() + static_cast<size_t>(y) * step;
        int x = 0;
        if (xs == 1) {
            // Eight flags at a time: each byte folded to its lowest bit, then
            // bit 8k moved to bit 63 - k by one multiplication (no carries:
            // the partial products land on distinct bits).
            for (; x + 8 <= width; x += 8) {
                std::uint64_t v;
                std::memcpy(&v, row + x, 8);
                // The shifts 4, 2 and 1 add up to at most 7, so bit 0 of a byte gathers just its
                // own eight bits. What spills over from the neighbouring byte lands higher and is
                // cleared by the mask.
                v |= v >> 4;
                v |= v >> 2;
                v |= v >> 1;
                v &= 0x0101010101010101ULL;
                // Flags at x = 0 and x = 7 give v = 0x0100000000000001, and the top byte of the
                // product is 0x81: the leftmost pixel is the highest bit.
                dst[x / 8] = static_cast<std::uint8_t>((v * 0x8040201008040201ULL) >> 56);
            }
        }
        // Takes the pixels left over from the groups of eight, or the whole row when the flags are
        // not adjacent. In a row of 20, pixel 17 sets 0x40 in dst[2].
        for (; x < width; ++x)
            if (row[x * xs]) dst[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
}

void checkSharing(const char *function, const ArrayImage &src, const ArrayImage &dst,
                  Sharing allowed) {
    const Geometry &s = src.geometry(), &d = dst.geometry();
    // The spans are half open, so an image that starts where the other ends does not meet it. A
    // newly allocated result leaves here.
    if (s.end <= d.begin || d.end <= s.begin || allowed == Sharing::Any) return;
    const py::array &a = src.array(), &b = dst.array();
    bool same = allowed == Sharing::Same && s.data == d.data && a.ndim() == b.ndim();
    // Strides of axes of length 1 are ignored, as in the constructor, because NumPy may report
    // different ones for the same pixels.
    for (py::ssize_t i = 0; same && i < a.ndim(); ++i)
        same = a.shape(i) == b.shape(i) && (a.shape(i) == 1 || a.strides(i) == b.strides(i));
    if (same) return;
    // The spans meet; row-strided views side by side in one array still do
    // not share a pixel.
    if (py::module_::import("numpy").attr("shares_memory")(a, b).cast<bool>())
        valueError(function, "the destination",
                   allowed == Sharing::Same ? "shares memory with src other than as the same pixels"
                                            : "shares memory with src; pass a copy of src");
}

}  // namespace zelpy
