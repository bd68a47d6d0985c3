// The zel._zel extension: the library's operations on NumPy arrays. Each
// function checks its arguments and arrays (TypeError, ValueError), builds
// headers over the arrays' memory, runs the C++ layer's call with the GIL
// released, and turns a failure the library reports into zel.Error. The
// library keeps a failure per thread; the C++ layer clears it after turning
// it into an exception, so the next call on the thread runs.
#include <optional>

#include <pybind11/stl.h>

#include "binding.h"
#include "docstrings.h"

namespace zelpy {
namespace {

// Implements the Python functions and sets up the module. An operation wraps src in an ArrayImage,
// reads its options, obtains the destination and checks shared memory; masks, borders and colours
// are then attached to the views, and unlocked runs the library call. What comes back is the
// destination's array, so a caller who gave out gets that same object. Module initialisation
// creates the exception type held here before registering the translator that uses it.
PyObject *errorType = nullptr;

// Needs the GIL, since it creates Python objects. It leaves the exception set in the interpreter
// rather than throwing, as pybind11 expects of a translator.
void raiseError(const zel::Error &e) {
    std::string message = e.what();
    if (!e.file().empty()) message += " at " + e.file() + ":" + std::to_string(e.line());
    // Borrowing takes a reference of its own, so the global's reference survives this temporary.
    py::object error = py::reinterpret_borrow<py::object>(errorType)(message);
    error.attr("status") = e.status();
    error.attr("function") = e.function();
    error.attr("context") = e.context();
    error.attr("file") = e.file();
    error.attr("line") = e.line();
    PyErr_SetObject(errorType, error.ptr());
}

[[noreturn]] void valueError(const char *function, const std::string &what) {
    throw py::value_error(std::string(function) + ": " + what);
}

[[noreturn]] void typeError(const char *function, const std::string &what) {
    throw py::type_error(std::string(function) + ": " + what);
}

// Runs call with the GIL released.
template <class Call>
void unlocked(Call call) {
    // The destructor takes the GIL back even when call throws, so the exception is translated with
    // the GIL held. call itself must not create, release or otherwise use Python objects.
    py::gil_scoped_release release;
    call();
}

// Must run before destination, which would replace a missing out with a new array and hide the
// fact that there are no old values to keep.
void needOutForMask(const char *function, py::handle mask, py::handle out) {
    if (!mask.is_none() && out.is_none())
        valueError(function,
                   "mask= needs out=: the pixels the mask leaves alone keep out's values");
}

// Argument and array checks come before the library call, so a bad argument leaves out untouched.
py::object resize(py::handle src, py::handle size, py::handle scale, const std::string &interp,
                  py::handle out, py::handle mask, bool planar) {
    const char *fn = "resize";
    ArrayImage s(fn, "src", src, planar, false);
    zel::Interpolation ip = interpolation(fn, interp, true);
    Scaling sc = scaling(fn, s.geometry(), size, scale, out, planar);
    needOutForMask(fn, mask, out);
    if (!mask.is_none() && ip == zel::Interpolation::Super)
        valueError(fn,
                   "super-sampling does not honour masks; use nearest, linear or cubic with mask=");
    ArrayImage d =
        destination(fn, "out", s, out, sc.width, sc.height, s.geometry().channels, planar);
    checkSharing(fn, s, d, Sharing::None);
    // Declared outside the if because the view given to setMask points into the mask's packed
    // bits, which must live until the library call is over.
    std::optional<PackedMask> m;
    if (!mask.is_none()) d.view().setMask(m.emplace(fn, mask, sc.width, sc.height).view());
    // Plain numbers are copied out here, so the call without the GIL needs nothing from the Python
    // arguments.
    const Ratios r = sc.ratios;
    unlocked([&] {
        zel::resize(s.view(), d.view(), int(r.x.num), int(r.x.den), int(r.y.num), int(r.y.den), ip);
    });
    return d.array();
}

py::object decimate(py::handle src, py::handle size, py::handle scale, const std::string &interp,
                    py::handle out, bool planar) {
    const char *fn = "decimate";
    ArrayImage s(fn, "src", src, planar, false);
    // The last argument admits "super", which decimateBlur and warpPerspective do not.
    zel::Interpolation ip = interpolation(fn, interp, true);
    Scaling sc = scaling(fn, s.geometry(), size, scale, out, planar);
    ArrayImage d =
        destination(fn, "out", s, out, sc.width, sc.height, s.geometry().channels, planar);
    checkSharing(fn, s, d, Sharing::None);
    const Ratios r = sc.ratios;
    unlocked([&] {
        zel::decimate(s.view(), d.view(), int(r.x.num), int(r.x.den), int(r.y.num), int(r.y.den),
                      ip);
    });
    return d.array();
}

// Differs from decimate in the window and in refusing reductions that would write nothing.
py::object decimateBlur(py::handle src, py::handle size, py::handle scale,
                        const std::string &interp, py::handle ksize, py::handle out, bool planar) {
    const char *fn = "decimate_blur";
    ArrayImage s(fn, "src", src, planar, false);
    zel::Interpolation ip = interpolation(fn, interp, false);
    Scaling sc = scaling(fn, s.geometry(), size, scale, out, planar);
    // Zeros stay in place when ksize is None and tell the library to take the window from the
    // ratio.
    int cols = 0, rows = 0;
    if (!ksize.is_none()) intPair(fn, "ksize", ksize, &cols, &rows);
    // The library spreads its sampling grid over the source only where an
    // axis keeps more than one pixel's worth of it (size * ratio > 1, in
    // the library's own arithmetic); an axis reduced to less writes nothing.
    const Geometry &g = s.geometry();
    // An axis with ratio 1 is exempt. The order of operations matters, because rounding must match
    // the library's: halving 3 gives 1 * (3 / 2) = 1.5 and passes, halving 2 gives exactly 1 and
    // counts as empty.
    auto empty = [](int size, const Ratio &r) {
        return r.num != r.den && !(double(r.num) * (double(size) / double(r.den)) > 1.0);
    };
    // Tested before the destination is made, so the refusal costs no allocation. One empty axis is
    // enough to refuse the call.
    if (empty(g.width, sc.ratios.x) || empty(g.height, sc.ratios.y))
        valueError(
            fn, "reducing " + std::to_string(g.width) + " x " + std::to_string(g.height) + " to " +
                    std::to_string(sc.width) + " x " + std::to_string(sc.height) +
                    " writes nothing: every reduced axis needs more than one result pixel's "
                    "worth of source (size * ratio > 1); use decimate(..., interp=\"super\") "
                    "for that");
    ArrayImage d =
        destination(fn, "out", s, out, sc.width, sc.height, s.geometry().channels, planar);
    checkSharing(fn, s, d, Sharing::None);
    const Ratios r = sc.ratios;
    unlocked([&] {
        zel::decimateBlur(s.view(), d.view(), int(r.x.num), int(r.x.den), int(r.y.num),
                          int(r.y.den), ip, cols, rows);
    });
    return d.array();
}

// The one operation here that may run with src and out overlapping in any way, provided the window
// is larger than 1 x 1.
py::object blur(py::handle src, py::handle ksize, py::handle anchor, py::handle border,
                py::handle borderValue, py::handle mask, py::handle out, bool planar) {
    const char *fn = "blur";
    ArrayImage s(fn, "src", src, planar, false);
    int cols, rows, ax, ay;
    intPair(fn, "ksize", ksize, &cols, &rows);
    if (anchor.is_none()) {
        // Integer division: a window 5 wide has its anchor at 2, and one 4 wide also at 2.
        ax = cols / 2;
        ay = rows / 2;
    } else {
        intPair(fn, "anchor", anchor, &ax, &ay);
    }
    int modes[4], values[4];
    borders(fn, border, borderValue, modes, values);
    needOutForMask(fn, mask, out);
    const Geometry &g = s.geometry();
    ArrayImage d = destination(fn, "out", s, out, g.width, g.height, g.channels, planar);
    // The library reads the whole bordered source before writing, except for
    // a 1 x 1 window, which is a copy.
    checkSharing(fn, s, d, cols == 1 && rows == 1 ? Sharing::Same : Sharing::Any);
    std::optional<PackedMask> m;
    if (!mask.is_none()) d.view().setMask(m.emplace(fn, mask, g.width, g.height).view());
    // Must keep the order of modes and values, which borders fills as top, bottom, left, right.
    const int sides[4] = {ZEL_SIDE_TOP, ZEL_SIDE_BOTTOM, ZEL_SIDE_LEFT, ZEL_SIDE_RIGHT};
    // The rules are set on this call's own header for src, so the NumPy array carries no trace of
    // them afterwards.
    for (int i = 0; i < 4; ++i)
        s.view().setBorder(static_cast<zel::Border>(modes[i]), values[i], sides[i]);
    unlocked([&] { zel::blur(s.view(), d.view(), cols, rows, ax, ay); });
    return d.array();
}

// The result's size comes from dsize if given, else from out, else from src.
py::object warpPerspective(py::handle src, py::handle matrix, py::handle quad, py::handle dsize,
                           const std::string &interp, bool inverse, bool blend, py::handle out,
                           bool planar) {
    const char *fn = "warp_perspective";
    ArrayImage s(fn, "src", src, planar, false);
    // The two tests are equal both when neither argument is given and when both are, so one
    // comparison covers either mistake.
    if (matrix.is_none() == quad.is_none()) typeError(fn, "give matrix= or quad=, one of them");
    // Only one of the two is filled. The lambda below repeats the same test on matrix and so reads
    // the one that was.
    double m[3][3], q[4][2];
    if (!matrix.is_none()) doubles(fn, "matrix", matrix, 3, 3, &m[0][0]);
    else doubles(fn, "quad", quad, 4, 2, &q[0][0]);
    zel::Interpolation ip = interpolation(fn, interp, false);
    // Blending applies to the edges of a quadrangle drawn into the result; with inverse the
    // quadrangle lies in src and the result has no such edges.
    if (blend && inverse)
        valueError(fn, "blend=True blends the edges of a quadrangle in out: not with inverse=True");
    const Geometry &g = s.geometry();
    int w = g.width, h = g.height;
    if (!dsize.is_none()) {
        intPair(fn, "dsize", dsize, &w, &h);
        if (w < 1 || h < 1) valueError(fn, "dsize must be positive");
    } else if (!out.is_none()) {
        // Called without size and scale so that the size is read from out; the ratios it also
        // returns are not used here.
        Scaling sc = scaling(fn, g, py::none(), py::none(), out, planar);
        w = sc.width;
        h = sc.height;
    }
    ArrayImage d = destination(fn, "out", s, out, w, h, g.channels, planar);
    checkSharing(fn, s, d, Sharing::None);
    const zel::Warp direction = inverse ? zel::Warp::QuadToDestination : zel::Warp::SourceToQuad;
    unlocked([&] {
        // is_none merely compares a pointer, so it needs no GIL.
        if (!matrix.is_none()) zel::warpPerspective(s.view(), d.view(), m, direction, ip, blend);
        else zel::warpPerspective(s.view(), d.view(), q, direction, ip, blend);
    });
    return d.array();
}

py::object copy(py::handle src, py::handle dst, py::handle mask, bool planar) {
    const char *fn = "copy";
    ArrayImage s(fn, "src", src, planar, false);
    // destination takes None to mean a new array, so without this test copy(src, None) would
    // quietly return a fresh copy.
    if (dst.is_none()) typeError(fn, "dst must be a numpy.ndarray, not None");
    const Geometry &g = s.geometry();
    ArrayImage d = destination(fn, "dst", s, dst, g.width, g.height, g.channels, planar);
    // Permits dst to be exactly src's pixels. A shifted overlap is refused, because copying could
    // overwrite source pixels not yet read.
    checkSharing(fn, s, d, Sharing::Same);
    std::optional<PackedMask> m;
    if (!mask.is_none()) d.view().setMask(m.emplace(fn, mask, g.width, g.height).view());
    unlocked([&] { zel::copy(s.view(), d.view()); });
    return d.array();
}

// Here the source and result may differ in layout, for example (3, H, W) in and (H, W, 3) out.
py::object yuvToRgb(py::handle src, py::handle out, const std::string &order, bool planar,
                    std::optional<bool> outPlanar) {
    const char *fn = "yuv_to_rgb";
    ArrayImage s(fn, "src", src, planar, false);
    if (order != "rgb" && order != "bgr")
        valueError(fn, "order must be \"rgb\" or \"bgr\", not \"" + order + "\"");
    // None arrives as an empty optional and falls back to src's layout; an explicit False still
    // selects pixel order for a planar src.
    const bool dstPlanar = outPlanar.value_or(planar);
    const Geometry &g = s.geometry();
    // Also turns away two-dimensional arrays, which count as one channel.
    if (g.channels < 3)
        valueError(fn,
                   "src has " + std::to_string(g.channels) + " channel(s); it holds Y, U and V");
    // The channel count is fixed at 3 whatever src holds, so a four-channel source needs a
    // three-channel out.
    ArrayImage d = destination(fn, "out", s, out, g.width, g.height, 3, dstPlanar);
    checkSharing(fn, s, d, Sharing::None);
    s.view().setColor("YUV", "YUV");
    // The first string stays "RGB" for both orders; the second alone carries the choice between
    // them.
    d.view().setColor("RGB", order == "rgb" ? "RGB" : "BGR");
    unlocked([&] { zel::yuvToRgb(s.view(), d.view()); });
    return d.array();
}

// Returns what the library call returns, the previous count, so a caller can restore it later.
int setThreads(py::handle n) {
    int count = intValue("set_threads", "n", n);
    return zelSetNumThreads(count);
}

}  // namespace
}  // namespace zelpy

// Runs once on import. Options must be set before the functions are defined, and the error type
// must exist before its translator is registered.
PYBIND11_MODULE(_zel, m) {
    using namespace zelpy;
    using py::arg;
    // The docstrings start with the signatures in the form inspect reads.
    py::options options;
    // Otherwise pybind11 would put its own signature line ahead of the docstring, and inspect
    // would no longer find the expected form at the start. The setting lasts as long as the
    // options object.
    options.disable_function_signatures();
    m.doc() = doc::module;
    m.attr("__version__") = ZEL_VERSION_TEXT;

    // Deriving from ValueError lets a single except ValueError catch both library failures and
    // most argument errors. The global keeps this reference for good.
    errorType = PyErr_NewExceptionWithDoc("zel.Error", doc::error, PyExc_ValueError, nullptr);
    if (!errorType) throw py::error_already_set();
    // add_object takes a further reference for the module, so deleting the attribute in Python
    // does not invalidate errorType.
    m.add_object("Error", py::handle(errorType));
    // A translator is a plain function pointer, so the lambda cannot capture anything and reaches
    // the type through the global.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            // Exceptions other than zel::Error leave the lambda again, and pybind11 offers them to
            // its next translator. That is how value_error and type_error become their Python
            // counterparts.
            if (p) std::rethrow_exception(p);
        } catch (const zel::Error &e) {
            raiseError(e);
        }
    });

    // All cores unless the environment chose a count for the library.
    if (!std::getenv("ZEL_THREADS")) zelSetNumThreads(0);

    py::object none = py::none();
    // Arguments after kw_only can be given by name only. Their order must still follow the C++
    // parameters, because pybind11 matches them by position.
    m.def("resize", &resize, doc::resize, arg("src"), arg("size") = none, arg("scale") = none,
          arg("interp") = "linear", arg("out") = none, py::kw_only(), arg("mask") = none,
          arg("planar") = false);
    m.def("decimate", &decimate, doc::decimate, arg("src"), arg("size") = none, arg("scale") = none,
          arg("interp") = "linear", arg("out") = none, py::kw_only(), arg("planar") = false);
    m.def("decimate_blur", &decimateBlur, doc::decimateBlur, arg("src"), arg("size") = none,
          arg("scale") = none, arg("interp") = "linear", arg("ksize") = none, arg("out") = none,
          py::kw_only(), arg("planar") = false);
    // mask stands before out and ahead of kw_only, so both can be passed by position here, whereas
    // resize takes mask by keyword.
    m.def("blur", &blur, doc::blur, arg("src"), arg("ksize"), arg("anchor") = none,
          arg("border") = "replicate", arg("border_value") = 0, arg("mask") = none,
          arg("out") = none, py::kw_only(), arg("planar") = false);
    m.def("warp_perspective", &warpPerspective, doc::warpPerspective, arg("src"),
          arg("matrix") = none, arg("quad") = none, arg("dsize") = none, arg("interp") = "linear",
          arg("inverse") = false, arg("blend") = false, arg("out") = none, py::kw_only(),
          arg("planar") = false);
    m.def("copy", &copy, doc::copy, arg("src"), arg("dst"), arg("mask") = none, py::kw_only(),
          arg("planar") = false);
    // The conversion of None to an empty std::optional comes from pybind11/stl.h.
    m.def("yuv_to_rgb", &yuvToRgb, doc::yuvToRgb, arg("src"), arg("out") = none, py::kw_only(),
          arg("order") = "rgb", arg("planar") = false, arg("out_planar") = none);
    m.def("set_threads", &setThreads, doc::setThreads, arg("n"));
}
