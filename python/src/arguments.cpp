// Keyword arguments of the Python functions turned into the library's
// integers: interpolation names, sizes and rational scales, window sizes,
// border rules, matrices. Everything out of range is refused here, before
// an image is looked at.
#include <climits>
#include <cmath>
#include <numeric>

#include "binding.h"

namespace zelpy {
namespace {

// The noreturn attribute lets value-returning functions such as ratioOf and interpolation end on a
// call to this without a return statement. pybind11 turns the exception into a Python TypeError,
// used here for arguments of the wrong kind, while valueError covers the right kind with an
// unacceptable value.
[[noreturn]] void typeError(const char *function, const std::string &what) {
    throw py::type_error(std::string(function) + ": " + what);
}

[[noreturn]] void valueError(const char *function, const std::string &what) {
    throw py::value_error(std::string(function) + ": " + what);
}

// The repr runs Python code, which must not start with an exception pending, so callers clear what
// a failed conversion left behind before they build a message.
std::string text(py::handle h) { return py::repr(h).cast<std::string>(); }

// Python ints and what stands for one (NumPy integers); not bool.
bool isInt(py::handle h) {
    // Python's bool is a subclass of int and would pass PyLong_Check, so without the first test
    // True would count as 1.
    return !PyBool_Check(h.ptr()) &&
           (PyLong_Check(h.ptr()) || (PyIndex_Check(h.ptr()) && !PyFloat_Check(h.ptr())));
}

// A long long from an int, false when it does not fit.
bool toLongLong(py::handle h, long long *v) {
    // PyNumber_Index returns a new reference, hence the steal, or null with a Python exception
    // set. That exception is still pending when false is returned, and the caller has to clear it.
    py::object i = py::reinterpret_steal<py::object>(PyNumber_Index(h.ptr()));
    if (!i) return false;
    int overflow = 0;
    *v = PyLong_AsLongLongAndOverflow(i.ptr(), &overflow);
    // -1 is both a legal value and the error mark, so only -1 together with a pending exception is
    // a failure. Overflow is reported through the flag alone, without an exception.
    return overflow == 0 && !(*v == -1 && PyErr_Occurred());
}

// Floats and what converts to one without being an int (NumPy floats).
bool isFloat(py::handle h) {
    // A Fraction also converts to float, but it has a denominator. Keeping it out here sends it to
    // the exact numerator and denominator branch of ratioOf.
    return PyFloat_Check(h.ptr()) ||
           (!isInt(h) && Py_TYPE(h.ptr())->tp_as_number &&
            Py_TYPE(h.ptr())->tp_as_number->nb_float && !py::hasattr(h, "denominator"));
}

// Best rational approximation with a denominator up to 65536 (continued
// fraction); exact for every float that is such a ratio to rounding.
bool floatRatio(double v, Ratio *r) {
    // Written as !(v > 0) so that NaN is refused along with zero and negatives.
    if (!(v > 0) || !std::isfinite(v) || v > 65536.0) return false;
    // p1/q1 is the current convergent and p0/q0 the one before it, starting from the formal 1/0
    // and 0/1. For 1.5 the first round gives 1/1 and leaves 0.5, so x becomes 2, and the second
    // gives (2*1+1)/(2*1+0) = 3/2.
    long long p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    double x = v;
    for (int i = 0; i < 64; ++i) {
        double a = std::floor(x);
        long long ai = static_cast<long long>(a);
        long long p2 = ai * p1 + p0, q2 = ai * q1 + q0;
        // Leaving before the assignment keeps the last convergent whose denominator is within the
        // limit.
        if (q2 > 65536) break;
        p0 = p1, q0 = q1, p1 = p2, q1 = q2;
        double f = x - a;
        // An x without a fractional part ends the expansion, and stopping there also avoids
        // dividing by zero below.
        if (std::fabs(static_cast<double>(p1) / static_cast<double>(q1) - v) <= v * 1e-12 || f <= 0)
            break;
        x = 1.0 / f;
    }
    // A numerator of 0 is left when v is too small for the limit: 1e-6 starts with 0/1, and the
    // next denominator is already past 65536.
    if (q1 == 0 || p1 <= 0) return false;
    // The loop can also end on the denominator limit, so closeness is tested again. Pi stops at
    // 104348/33215, about 1e-10 off in relative terms, and is refused rather than silently
    // rounded.
    if (std::fabs(static_cast<double>(p1) / static_cast<double>(q1) - v) > v * 1e-12) return false;
    r->num = p1;
    r->den = q1;
    return true;
}

Ratio ratioOf(const char *function, py::handle h) {
    Ratio r;
    bool ok = false;
    if (isInt(h)) {
        ok = toLongLong(h, &r.num);
        r.den = 1;
    } else if (isFloat(h)) {
        const double v = PyFloat_AsDouble(h.ptr());
        ok = floatRatio(v, &r);
        // Only positive floats, infinity included, get this message. Zero, negatives and NaN fall
        // through to the "must be positive" one below.
        if (!ok && v > 0)
            valueError(function,
                       "scale " + text(h) +
                           " is no ratio of integers up to 65536; pass a fractions.Fraction");
    } else if (py::hasattr(h, "numerator") && py::hasattr(h, "denominator")) {
        py::object n = h.attr("numerator"), d = h.attr("denominator");
        ok = isInt(n) && isInt(d) && toLongLong(n, &r.num) && toLongLong(d, &r.den);
    } else {
        typeError(function, "scale must be a number, a Fraction or an (x, y) pair, not " + text(h));
    }
    // Clears what toLongLong or PyFloat_AsDouble may have left, before text() runs Python code
    // again.
    PyErr_Clear();
    if (!ok || r.num <= 0 || r.den <= 0)
        valueError(function, "scale " + text(h) + " must be positive");
    long long g = std::gcd(r.num, r.den);
    r.num /= g;
    r.den /= g;
    // Tested after reduction, so only the lowest terms have to fit. The bound also keeps the
    // product of an int-sized side and num in scaling() within a long long.
    if (r.num > INT_MAX || r.den > INT_MAX)
        valueError(function, "scale " + text(h) + " is out of range");
    return r;
}

bool isPair(py::handle h) { return py::isinstance<py::tuple>(h) || py::isinstance<py::list>(h); }

// The ratio in lowest terms that takes from pixels to to pixels: 640 from 1920 has the divisor 640
// and gives 1/3. Callers pass a to of at least 1, so the divisor is not 0.
Ratio sizeRatio(int to, int from) {
    long long g = std::gcd(static_cast<long long>(to), static_cast<long long>(from));
    return Ratio{to / g, from / g};
}

}  // namespace

zel::Interpolation interpolation(const char *function, const std::string &name, bool superAllowed) {
    if (name == "nearest") return zel::Interpolation::Nearest;
    if (name == "linear") return zel::Interpolation::Linear;
    if (name == "cubic") return zel::Interpolation::Cubic;
    if (name == "super" && superAllowed) return zel::Interpolation::Super;
    valueError(function, "interp must be \"nearest\", \"linear\", \"cubic\"" +
                             std::string(superAllowed ? " or \"super\"" : "") + ", not \"" + name +
                             "\"");
}

int intValue(const char *function, const char *what, py::handle obj) {
    long long v;
    if (!isInt(obj)) typeError(function, std::string(what) + " must be an int, not " + text(obj));
    // The order matters: v is only set to something meaningful once toLongLong has succeeded.
    if (!toLongLong(obj, &v) || v < INT_MIN || v > INT_MAX) {
        PyErr_Clear();
        valueError(function, std::string(what) + " " + text(obj) + " is out of range");
    }
    return static_cast<int>(v);
}

// A single int stands for both values. *first may already be written when the second entry is
// refused.
void intPair(const char *function, const char *what, py::handle obj, int *first, int *second) {
    if (isInt(obj)) {
        *first = *second = intValue(function, what, obj);
        return;
    }
    if (!isPair(obj) || py::len(obj) != 2)
        typeError(function,
                  std::string(what) + " must be an int or a pair of ints, not " + text(obj));
    py::sequence s = py::reinterpret_borrow<py::sequence>(obj);
    *first = intValue(function, what, s[0]);
    *second = intValue(function, what, s[1]);
}

// Yields both the result's size and the ratio for each axis. With size= or out= the ratios are
// derived from the size, with scale= the size from the ratios. out is consulted only when both
// others are None.
Scaling scaling(const char *function, const Geometry &src, py::handle size, py::handle scale,
                py::handle out, bool planar) {
    Scaling s;
    if (!size.is_none() && !scale.is_none()) typeError(function, "give size= or scale=, not both");
    if (!size.is_none()) {
        // The pair is demanded here because intPair alone would take a plain 7 as 7 by 7.
        if (!isPair(size) || py::len(size) != 2)
            typeError(function, "size must be a (width, height) pair, not " + text(size));
        intPair(function, "size", size, &s.width, &s.height);
        if (s.width < 1 || s.height < 1)
            valueError(function, "size " + text(size) + " must be positive");
    } else if (!scale.is_none()) {
        if (isPair(scale)) {
            if (py::len(scale) != 2)
                typeError(function, "scale must be a number or an (x, y) pair");
            py::sequence p = py::reinterpret_borrow<py::sequence>(scale);
            s.ratios.x = ratioOf(function, p[0]);
            s.ratios.y = ratioOf(function, p[1]);
        } else {
            s.ratios.x = s.ratios.y = ratioOf(function, scale);
        }
        // The library writes floor(size * ratio) pixels on each axis, which
        // is the result's size; an axis that would come out empty becomes
        // one pixel, and gets the ratio of that pixel to the source, since
        // with the ratio asked for the library would write nothing.
        long long w = src.width * s.ratios.x.num / s.ratios.x.den;
        long long h = src.height * s.ratios.y.num / s.ratios.y.den;
        if (w > INT_MAX || h > INT_MAX)
            valueError(function, "scale " + text(scale) + " makes too large an image");
        // A width of 3 at 1/8 comes to 0, so it becomes 1 with the ratio 1/3. The other axis keeps
        // its own ratio.
        if (w < 1) w = 1, s.ratios.x = sizeRatio(1, src.width);
        if (h < 1) h = 1, s.ratios.y = sizeRatio(1, src.height);
        s.width = static_cast<int>(w);
        s.height = static_cast<int>(h);
        // Returns before the ratios are recomputed from the size. A width of 5 at 1/2 gives 2
        // pixels and must keep 1/2, where sizeRatio would make it 2/5.
        return s;
    } else if (!out.is_none()) {
        // The size of out: its shape read like src's.
        if (!py::isinstance<py::array>(out))
            typeError(function, std::string("out must be a numpy.ndarray, not ") +
                                    Py_TYPE(out.ptr())->tp_name);
        auto a = py::reinterpret_borrow<py::array>(out);
        if (a.ndim() < 2 || a.ndim() > 3)
            valueError(function, "out must have 2 or 3 axes, like src");
        // Planar arrays have the channels first, so (3, 480, 640) is 480 high and 640 wide. With 2
        // axes there are no channels, and the shape is height, width in either layout.
        bool p = planar && a.ndim() == 3;
        // Limited before the cast, so that a huge axis does not wrap to a wrong or negative int.
        s.height = static_cast<int>(std::min<py::ssize_t>(a.shape(p ? 1 : 0), INT_MAX));
        s.width = static_cast<int>(std::min<py::ssize_t>(a.shape(p ? 2 : 1), INT_MAX));
        if (s.width < 1 || s.height < 1) valueError(function, "out is empty");
    } else {
        typeError(function, "give size=(width, height), scale= or out=");
    }
    s.ratios.x = sizeRatio(s.width, src.width);
    s.ratios.y = sizeRatio(s.height, src.height);
    return s;
}

void borders(const char *function, py::handle mode, py::handle value, int modes[4], int values[4]) {
    auto one = [&](py::handle m) {
        if (!py::isinstance<py::str>(m))
            typeError(
                function,
                "border must be a name or a (top, bottom, left, right) sequence, not " + text(m));
        std::string n = m.cast<std::string>();
        if (n == "constant") return static_cast<int>(zel::Border::Constant);
        if (n == "replicate") return static_cast<int>(zel::Border::Replicate);
        if (n == "reflect") return static_cast<int>(zel::Border::Reflect);
        if (n == "wrap") return static_cast<int>(zel::Border::Wrap);
        valueError(function,
                   "border must be \"constant\", \"replicate\", \"reflect\" or \"wrap\", not \"" +
                       n + "\"");
    };
    // Fills the four sides in the order top, bottom, left, right, either from a sequence of
    // exactly 4 or by repeating one converted value. A str is no pair by isPair, so a border name
    // is taken whole.
    auto four = [&](py::handle h, const char *what, auto &&convert, int into[4]) {
        if (isPair(h)) {
            if (py::len(h) != 4)
                typeError(function, std::string(what) +
                                        " sequences have 4 entries: top, bottom, left, right");
            py::sequence s = py::reinterpret_borrow<py::sequence>(h);
            for (int i = 0; i < 4; ++i) into[i] = convert(s[i]);
        } else {
            into[0] = into[1] = into[2] = into[3] = convert(h);
        }
    };
    four(mode, "border", one, modes);
    four(
        value, "border_value", [&](py::handle v) { return intValue(function, "border_value", v); },
        values);
}

void doubles(const char *function, const char *what, py::handle obj, int rows, int cols,
             double *into) {
    using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;
    // Converts to a contiguous row-major array of doubles, which is what allows the flat index
    // below: in a matrix with 3 columns, entry [1][2] is 1*3+2 = 5.
    Doubles a = Doubles::ensure(obj);
    if (!a) {
        PyErr_Clear();
        typeError(function, std::string(what) + " must be an array of numbers, not " + text(obj));
    }
    if (a.ndim() != 2 || a.shape(0) != rows || a.shape(1) != cols)
        valueError(function, std::string(what) + " must have shape (" + std::to_string(rows) +
                                 ", " + std::to_string(cols) + ")");
    // Values are checked as they are copied, so into may be partly filled when this throws.
    for (int i = 0; i < rows * cols; ++i) {
        into[i] = a.data()[i];
        if (!std::isfinite(into[i]))
            valueError(function, std::string(what) + " has a value that is not finite");
    }
}

}  // namespace zelpy
