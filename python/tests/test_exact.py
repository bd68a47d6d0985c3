"""Every function and dtype against the C interface on the same pixels: the
module's result must be the library's, byte for byte."""
import ctypes
from fractions import Fraction

import numpy as np
import pytest
import zel

from conftest import INTERP, Header, sample

ALL = [np.uint8, np.int8, np.uint16, np.int16, np.int32, np.float32]
GEOMETRIC = [np.uint8, np.uint16, np.float32]
# (shape, planar): odd sizes, so that rows are no multiple of 4 bytes.
LAYOUTS = {"gray": ((23, 37), False), "rgb": ((23, 37, 3), False), "planar": ((3, 23, 37), True)}


def same_bytes(got, want):
    assert got.shape == want.shape and got.dtype == want.dtype
    if got.tobytes() != want.tobytes():
        bad = np.argwhere(got.view(np.uint8) != want.view(np.uint8))[0]
        pytest.fail(f"first difference at byte index {tuple(bad)}: {got.ravel()[:8]} vs {want.ravel()[:8]}")


def result_shape(src, planar, w, h, c=None):
    if src.ndim == 2 and c is None:
        return (h, w)
    c = c or (src.shape[0] if planar else src.shape[2])
    return (c, h, w) if planar else (h, w, c)


def size_of(src, planar):
    h, w = src.shape[1:] if planar and src.ndim == 3 else src.shape[:2]
    return w, h


# (name, kwargs, result size or None for src's, C call name, C arguments after the headers)
RESIZE = [(dict(size=(53, 41), interp=i), (53, 41)) for i in ("nearest", "linear", "cubic")] + [
    (dict(size=(20, 15), interp=i), (20, 15)) for i in ("nearest", "linear", "cubic", "super")] + [
    (dict(scale=Fraction(3, 2), interp="cubic"), (55, 34)),
    (dict(scale=(2, 0.5), interp="linear"), (74, 11))]


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("dtype", GEOMETRIC)
@pytest.mark.parametrize("kwargs,size", RESIZE)
def test_resize(clib, layout, dtype, kwargs, size):
    shape, planar = LAYOUTS[layout]
    src = sample(shape, dtype, 1)
    w, h = size_of(src, planar)
    got = zel.resize(src, planar=planar, **kwargs)
    if "scale" in kwargs:  # the ratio as given
        sx, sy = kwargs["scale"] if isinstance(kwargs["scale"], tuple) else (kwargs["scale"],) * 2
        fx, fy = Fraction(sx), Fraction(sy)
        args = (fx.numerator, fx.denominator, fy.numerator, fy.denominator)
    else:  # the ratio of the sizes, as the zel tool passes it
        args = (size[0], w, size[1], h)
    want = clib.run("Resize", src, np.zeros(result_shape(src, planar, *size), dtype), *args,
                    INTERP[kwargs["interp"]], planar=planar)
    same_bytes(got, want)


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("dtype", GEOMETRIC)
@pytest.mark.parametrize("interp", ["nearest", "linear", "cubic", "super"])
def test_decimate(clib, layout, dtype, interp):
    shape, planar = LAYOUTS[layout]
    src = sample(shape, dtype, 2)
    got = zel.decimate(src, scale=(Fraction(2, 3), Fraction(1, 2)), interp=interp, planar=planar)
    want = clib.run("Decimate", src, np.zeros(result_shape(src, planar, 24, 11), dtype), 2, 3, 1, 2,
                    INTERP[interp], planar=planar)
    same_bytes(got, want)


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("dtype", GEOMETRIC)
@pytest.mark.parametrize("interp,ksize", [("nearest", None), ("linear", None), ("cubic", (3, 5)),
                                          ("linear", 4)])
def test_decimate_blur(clib, layout, dtype, interp, ksize):
    shape, planar = LAYOUTS[layout]
    src = sample(shape, dtype, 3)
    got = zel.decimate_blur(src, (15, 9), interp=interp, ksize=ksize, planar=planar)
    cols, rows = (0, 0) if ksize is None else (ksize, ksize) if isinstance(ksize, int) else ksize
    want = clib.run("DecimateBlur", src, np.zeros(result_shape(src, planar, 15, 9), dtype), 15, 37, 9,
                    23, INTERP[interp], cols, rows, planar=planar)
    same_bytes(got, want)


BLURS = [  # kwargs, window and anchor given to the C call, border
    (dict(ksize=(5, 3)), (5, 3, 2, 1), ("replicate", 0)),
    (dict(ksize=4, anchor=(0, 3), border="constant", border_value=77), (4, 4, 0, 3), ("constant", 77)),
    (dict(ksize=(7, 9), border="reflect"), (7, 9, 3, 4), ("reflect", 0)),
    (dict(ksize=(31, 2), border="wrap"), (31, 2, 15, 1), ("wrap", 0)),
    (dict(ksize=1), (1, 1, 0, 0), ("replicate", 0)),
]


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("dtype", ALL)
@pytest.mark.parametrize("kwargs,window,border", BLURS)
def test_blur(clib, layout, dtype, kwargs, window, border):
    shape, planar = LAYOUTS[layout]
    src = sample(shape, dtype, 4)
    got = zel.blur(src, planar=planar, **kwargs)
    want = clib.run("Blur", src, np.zeros_like(src), *window, planar=planar, border=border)
    same_bytes(got, want)


def test_blur_sides_take_their_own_rules(clib):
    src = sample((23, 37), np.uint8, 5)
    got = zel.blur(src, 9, border=("constant", "replicate", "reflect", "wrap"),
                   border_value=(10, 0, 0, 0))
    s, d = Header(clib.lib, src, False), Header(clib.lib, np.zeros_like(src), False)
    for side, (mode, value) in zip((1, 2, 4, 8), ((0, 10), (1, 0), (2, 0), (3, 0))):
        clib.lib.zelSetBorderMode(s.ptr, mode, side, value)
    clib.lib.zelBlur(s.ptr, d.ptr, 9, 9, 4, 4)
    same_bytes(got, d.get())


QUAD = [[3.5, 2.0], [33.0, 4.5], [30.0, 21.0], [1.0, 19.5]]
MATRIX = [[0.9, 0.12, 2.0], [-0.08, 0.95, 1.5], [0.001, -0.002, 1.0]]
WARPS = [  # kwargs, C name, coefficients, warpFlag, flag added to the interpolation
    (dict(quad=QUAD), "WarpPerspectiveQ", QUAD, 0, 0),
    (dict(quad=QUAD, blend=True), "WarpPerspectiveQ", QUAD, 0, 16),
    (dict(quad=QUAD, inverse=True), "WarpPerspectiveQ", QUAD, 1, 0),
    (dict(matrix=MATRIX), "WarpPerspective", MATRIX, 0, 0),
    (dict(matrix=MATRIX, inverse=True, dsize=(29, 31)), "WarpPerspective", MATRIX, 1, 0),
]


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("dtype", GEOMETRIC)
@pytest.mark.parametrize("interp", ["nearest", "linear", "cubic"])
@pytest.mark.parametrize("kwargs,name,coeffs,flag,extra", WARPS)
def test_warp_perspective(clib, layout, dtype, interp, kwargs, name, coeffs, flag, extra):
    shape, planar = LAYOUTS[layout]
    src = sample(shape, dtype, 6)
    got = zel.warp_perspective(src, interp=interp, planar=planar, **kwargs)
    w, h = kwargs.get("dsize", size_of(src, planar))
    flat = np.asarray(coeffs, np.float64).ravel()
    want = clib.run(name, src, np.zeros(result_shape(src, planar, w, h), dtype),
                    (ctypes.c_double * flat.size)(*flat), flag, INTERP[interp] + extra, planar=planar)
    same_bytes(got, want)


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("dtype", ALL)
def test_copy(clib, layout, dtype):
    shape, planar = LAYOUTS[layout]
    src = sample(shape, dtype, 7)
    dst = sample(shape, dtype, 8)
    want = clib.run("Copy", src, dst, planar=planar)
    assert zel.copy(src, dst, planar=planar) is dst
    same_bytes(dst, want)


YUV = [  # src planar, result planar
    (False, False), (True, True), (True, False)]


@pytest.mark.parametrize("dtype", [np.uint8, np.uint16, np.int32, np.float32])
@pytest.mark.parametrize("planar,out_planar", YUV)
@pytest.mark.parametrize("order", ["rgb", "bgr"])
def test_yuv_to_rgb(clib, dtype, planar, out_planar, order):
    src = sample((3, 23, 37) if planar else (23, 37, 3), dtype, 9)
    if dtype == np.int32:  # within the range the formulas keep finite
        src //= 4096
    if planar and not out_planar and dtype != np.uint8:
        with pytest.raises(zel.Error):
            zel.yuv_to_rgb(src, order=order, planar=planar, out_planar=out_planar)
        return
    got = zel.yuv_to_rgb(src, order=order, planar=planar, out_planar=out_planar)
    want = clib.run("YUV2RGB", src, np.zeros((3, 23, 37) if out_planar else (23, 37, 3), dtype),
                    planar=planar, dst_planar=out_planar, src_color=b"YUV",
                    dst_color=order.upper().encode())
    same_bytes(got, want)


# Tiny sources, where a reduction keeps one pixel or none on an axis. The
# library is run twice on the ratio the module documents (the scale as given,
# or 1 / W on an axis it would leave empty; the sizes' ratio for size= and
# out=), over destinations filled with 0x00 and with 0xAB: the bytes that
# agree are the ones it wrote. The module must return exactly those when the
# library writes the whole result, and raise ValueError, out untouched, when
# it writes nothing.
TINY = [((1, 5), np.uint8), ((5, 1), np.uint8), ((2, 2), np.uint8), ((3, 1), np.uint8),
        ((1, 3, 3), np.float32), ((1, 2), np.uint16)]
REDUCERS = {  # name: C call, interpolation, extra C arguments
    "resize": ("Resize", "linear", ()), "resize super": ("Resize", "super", ()),
    "decimate": ("Decimate", "cubic", ()), "decimate_blur": ("DecimateBlur", "linear", (0, 0))}


def scaled(n, ratio):
    m = n * ratio.numerator // ratio.denominator
    return (m, ratio.numerator, ratio.denominator) if m >= 1 else (1, 1, n)


@pytest.mark.parametrize("shape,dtype", TINY, ids=[f"{s[0]}x{s[1]}" for s, _ in TINY])
@pytest.mark.parametrize("name", REDUCERS)
@pytest.mark.parametrize("how", ["scale 1/2", "size 1 x 1", "size of out"])
def test_tiny_reductions_write_their_whole_result_or_refuse(clib, shape, dtype, name, how):
    call, interp, extra = REDUCERS[name]
    function = getattr(zel, name.split()[0])
    src = sample(shape, dtype, 10)
    h, w = shape[:2]
    if how == "scale 1/2":
        (dw, xn, xd), (dh, yn, yd) = scaled(w, Fraction(1, 2)), scaled(h, Fraction(1, 2))
        kwargs = dict(scale=Fraction(1, 2))
    else:
        dw, dh = (1, 1) if how == "size 1 x 1" else ((w + 1) // 2, (h + 1) // 2)
        xn, xd, yn, yd = dw, w, dh, h
        kwargs = dict(size=(dw, dh)) if how == "size 1 x 1" else {}
    out_shape = result_shape(src, False, dw, dh)
    marked = np.full(np.prod(out_shape) * np.dtype(dtype).itemsize, 0xAB, np.uint8).view(dtype).reshape(out_shape)
    runs = [clib.run(call, src, start, xn, xd, yn, yd, INTERP[interp], *extra)
            for start in (np.zeros(out_shape, dtype), marked)]
    written = runs[0].view(np.uint8) == runs[1].view(np.uint8)
    out = marked.copy()
    if not written.any():
        with pytest.raises(ValueError, match="writes nothing") as caught:
            function(src, interp=interp, out=out, **kwargs)
        assert not isinstance(caught.value, zel.Error)
        same_bytes(out, marked)
        return
    assert written.all(), "the library writes part of the result"
    assert function(src, interp=interp, out=out, **kwargs) is out
    same_bytes(out, runs[0])
    if kwargs:
        same_bytes(function(src, interp=interp, **kwargs), runs[0])
