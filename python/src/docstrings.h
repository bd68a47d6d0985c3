// Docstrings of the zel Python module (the type stub zel/__init__.pyi
// repeats the signatures).
#ifndef ZEL_PYTHON_DOCSTRINGS_H
#define ZEL_PYTHON_DOCSTRINGS_H

namespace zelpy::doc {

// Holds the help texts that module.cpp passes to pybind11 for the module, its error type and its
// functions. A function's text opens with its Python signature and a line of two dashes, the form
// from which CPython derives the signature that inspect reports. Names, order and defaults there
// must therefore agree with the arg() lists in module.cpp. The texts are raw strings, so line
// breaks appear as typed, and a closing parenthesis directly followed by a double quote would end
// one early.
constexpr const char *module = R"(Bit-exact image processing on NumPy arrays.

Images are arrays of uint8, int8, uint16, int16, int32 or float32 with the
shape (H, W) or (H, W, C) (pixel order), or (C, H, W) with planar=True. An
array is used in place, without a copy: a slice such as a[10:200, 30:400]
is an image of its own whose rows lie a row stride apart. Arrays whose
pixels within a row (or channels within a pixel, or planes) are not
contiguous are refused with a ValueError; np.ascontiguousarray() makes
them usable. Results are new zero-filled arrays unless out= names an
existing one, which then keeps every pixel the call does not write.
Masks are bool arrays of (H, W): a pixel is written only where True.

Every call releases the GIL; calls from several threads are safe. The
library runs each call on set_threads() threads (all cores unless the
ZEL_THREADS environment variable says otherwise); results are the same
bytes for every count. Bad arguments raise TypeError or ValueError before
a pixel is read; failures the library reports raise zel.Error.)";

// raiseError in module.cpp sets these attributes on the instance it creates; they are not class
// attributes, so a zel.Error constructed in Python code lacks them.
constexpr const char *error = R"(A failure reported by the library (a ValueError).

Attributes: status (the negative status code), function, context (often the
failed condition), file and line (the library's own report site).)";

// The two limits on mask= are enforced in module.cpp's resize before the destination is made: a
// mask without out= and a mask with "super" both raise ValueError.
constexpr const char *resize =
    R"(resize(src, size=None, scale=None, interp="linear", out=None, *, mask=None, planar=False)
--

Enlarges or reduces src by rational ratios.

size: (width, height) of the result; or scale: a number, a Fraction or an
(x, y) pair of them, the result then being floor(W * x) by floor(H * y);
an axis that would come out empty is one pixel, scaled by 1 / W (1 / H);
or, without either, the size of out. interp: "nearest",
"linear", "cubic", or "super" (super-sampling, reductions only).
mask: bool array of the result's (H, W); needs out=, whose pixels stay
where the mask is False (not with "super"). Depths: uint8, uint16 and
float32. Returns out or the new array.)";

// Takes no mask=, unlike resize, and the binding has no such parameter.
constexpr const char *decimate =
    R"(decimate(src, size=None, scale=None, interp="linear", out=None, *, planar=False)
--

Reduces src by rational ratios of at most 1 (size and scale as in resize).
interp: "nearest", "linear", "cubic" or "super" (the mean of the source
pixels each result pixel covers). Integral ratios on both axes sample
like "nearest" except with "super". Depths: uint8, uint16 and float32.
Returns out or the new array.)";

// The size rule mirrors the empty test in module.cpp's decimateBlur: 3 * 1/2 = 1.5 is more than 1
// and passes, while 2 * 1/2 = 1 is refused. A ksize of None reaches the library as 0 by 0.
constexpr const char *decimateBlur =
    R"(decimate_blur(src, size=None, scale=None, interp="linear", ksize=None, out=None, *, planar=False)
--

Reduces src (ratios of at most 1, size and scale as in resize), sampling a
box blur of it: each result pixel is the mean of a ksize window (an int or
(cols, rows)) around its sample; None or 0 takes the window from the
ratio. interp: "nearest", "linear" or "cubic". The window counts pixels
beyond the image's edges as 0. Every axis reduced by a ratio x other than
1 must keep more than one pixel's worth of source, W * x > 1 (H * y > 1),
else the library writes nothing and the call raises ValueError: halving
3 pixels gives one, halving 2 or a size of 1 from more pixels is refused.
Depths: uint8, uint16 and float32.
Returns out or the new array.)";

// The default anchor uses integer division, so a window 4 wide has its anchor at cell 2, right of
// the middle. The order top, bottom, left, right is also the order in which the binding applies
// the rules.
constexpr const char *blur =
    R"(blur(src, ksize, anchor=None, border="replicate", border_value=0, mask=None, out=None, *, planar=False)
--

Box blur: each pixel becomes the mean of a ksize window (an int or
(cols, rows)) whose cell anchor=(x, y) lies on it (the centre, cols // 2
and rows // 2, when None). Beyond the image's edges the border rule
supplies pixels: "constant" (border_value, an int clamped to the dtype's
range), "replicate", "reflect" or "wrap", or a (top, bottom, left, right)
sequence of rules (and of values). mask: bool array of (H, W); needs
out=, whose pixels stay where the mask is False. out may be src itself
(in place). Every dtype. Returns out or the new array.)";

// matrix and quad both default to None, yet exactly one must be given; the binding raises
// TypeError otherwise. blend=True together with inverse=True raises ValueError. The zeros in
// unwritten pixels come from newResult's zero-filled buffer.
constexpr const char *warpPerspective =
    R"(warp_perspective(src, matrix=None, quad=None, dsize=None, interp="linear", inverse=False, blend=False, out=None, *, planar=False)
--

Warps src by a perspective map given as a 3 x 3 matrix or as a quadrangle
(4 x 2: top-left, top-right, bottom-right, bottom-left vertices, x then y).

inverse=False: src is mapped onto the quadrangle in the result (matrix:
source to result coordinates); only the pixels inside it are written,
blend=True blends its edges into what is there. inverse=True: the
quadrangle lies in src (matrix: result to source coordinates) and is
mapped onto the whole result; pixels whose source lies outside src are
not written. dsize: (width, height) of the result, else out's or src's
size. interp: "nearest", "linear" or "cubic". Depths: uint8, uint16,
float32. Returns out or the new array (zeros where nothing was written).)";

// dst has no default and None is refused, unlike out= elsewhere. Copying an array onto itself
// passes the sharing check, but a partly overlapping dst does not.
constexpr const char *copy = R"(copy(src, dst, mask=None, *, planar=False)
--

Copies src into dst (same shape and dtype), through mask: a bool array of
(H, W), True where dst is written. Every dtype. Returns dst.)";

// Channels after the third are accepted in src but have no counterpart in the result, which has
// three in either layout.
constexpr const char *yuvToRgb =
    R"(yuv_to_rgb(src, out=None, *, order="rgb", planar=False, out_planar=None)
--

Converts an image whose first three channels are Y, U and V into
three-channel RGB (order="rgb") or BGR ("bgr") of the same dtype.
out_planar: the result's layout, src's when None. Depths: uint8, uint16,
int32, float32; an 8-bit planar src into a pixel-order result takes the
library's fixed-point path, whose results differ slightly from the
others. Returns out or the new array.)";

// The binding hands n to the library as it is, so the meaning of 0 and negative counts is the
// library's.
constexpr const char *setThreads = R"(set_threads(n)
--

Sets how many threads each later call may use, for every Python thread
(0 or less: one per core), and returns the previous count. Results are the
same bytes for every count.)";

}  // namespace zelpy::doc

#endif
