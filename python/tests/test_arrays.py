"""Arrays as images: slices as regions without a copy, out= and masks keeping
the pixels not written, and the refusals (TypeError, ValueError, zel.Error)
that come before any pixel is touched."""
from fractions import Fraction

import numpy as np
import pytest
import zel
from conftest import sample


def same(got, want):
    assert got.dtype == want.dtype and got.shape == want.shape
    assert got.tobytes() == want.tobytes()


# A slice's pixels are its own image: the border rules apply at its edges,
# not the parent's neighbouring pixels.
SLICES = [
    ("rgb rows and columns", (40, 50, 3), False, np.s_[3:26, 5:42]),
    ("gray odd row stride", (31, 41), False, np.s_[2:, 1:38]),
    ("planar channels and rows", (4, 23, 37), True, np.s_[1:3]),
    ("one row", (9, 37, 3), False, np.s_[4:5]),
    ("one column", (23, 9), False, np.s_[:, 4:5]),
]
CALLS = {
    "blur": lambda a, p, out=None: zel.blur(a, (5, 3), border="reflect", out=out, planar=p),
    "resize": lambda a, p, out=None: zel.resize(a, (13, 7), interp="cubic", out=out, planar=p),
    "warp": lambda a, p, out=None: zel.warp_perspective(
        a, quad=[[0, 0], [12, 1], [12, 6], [1, 6]], dsize=(13, 7), out=out, planar=p),
}


@pytest.mark.parametrize("name,shape,planar,region", SLICES, ids=[s[0] for s in SLICES])
@pytest.mark.parametrize("call", CALLS)
def test_slice_is_an_image_without_a_copy(name, shape, planar, region, call):
    big = sample(shape, np.uint16, 11)
    view = big[region]
    if call == "warp" and 1 in view.shape:
        pytest.skip("the library refuses to warp a source one pixel wide or high")
    same(CALLS[call](view, planar), CALLS[call](np.ascontiguousarray(view), planar))


@pytest.mark.parametrize("call", CALLS)
def test_out_slice_keeps_the_rest_of_its_array(call):
    src = sample((23, 37, 3), np.float32, 12)
    canvas = sample((40, 60, 3), np.float32, 13)
    before = canvas.copy()
    h, w = CALLS[call](src, False).shape[:2]
    region = canvas[5:5 + h, 9:9 + w]
    want = CALLS[call](src, False, out=region.copy())
    assert CALLS[call](src, False, out=region) is region
    same(canvas[5:5 + h, 9:9 + w], want)
    canvas[5:5 + h, 9:9 + w] = before[5:5 + h, 9:9 + w]
    same(canvas, before)


# The blur reads its whole bordered source before writing: its result may
# land on its own source, wholly or shifted, on images large enough to be
# split among threads.
IN_PLACE = [("same pixels", np.s_[:], np.s_[:]), ("rows shifted", np.s_[:-5], np.s_[5:]),
            ("columns shifted", np.s_[:, 3:], np.s_[:, :-3])]


@pytest.mark.parametrize("name,src_part,out_part", IN_PLACE, ids=[c[0] for c in IN_PLACE])
def test_blur_onto_its_own_source_equals_blur_into_another_array(name, src_part, out_part):
    a = sample((601, 705, 3), np.uint8, 14)
    want = zel.blur(a[src_part], 7)
    out = a[out_part]
    assert zel.blur(a[src_part], 7, out=out) is out
    same(out, want)


def reference_masked(result, out, mask):
    expected = out.copy()
    expected[mask] = result[mask]
    return expected


MASKS = [  # width not a multiple of 8, a strided bool view, all False
    ("random", lambda m: m),
    ("strided view", lambda m: np.repeat(m, 2, axis=1)[:, ::2]),
    ("none set", lambda m: np.zeros_like(m)),
]
MASKED = {
    "copy": lambda src, out, mask: zel.copy(src, out, mask=mask),
    "blur": lambda src, out, mask: zel.blur(src, 5, mask=mask, out=out),
    "resize": lambda src, out, mask: zel.resize(src, interp="linear", mask=mask, out=out),
}


@pytest.mark.parametrize("kind,make", MASKS, ids=[m[0] for m in MASKS])
@pytest.mark.parametrize("call", MASKED)
@pytest.mark.parametrize("dtype", [np.uint8, np.float32])
def test_mask_writes_only_where_true(kind, make, call, dtype):
    src = sample((23, 37, 3), dtype, 15)
    out = sample((23, 37, 3), dtype, 16)
    mask = make(np.random.default_rng(17).random((23, 37)) < 0.5)
    unmasked = MASKED[call](src, out.copy(), None if call == "copy" else np.ones_like(mask))
    expected = reference_masked(unmasked, out, mask)
    assert MASKED[call](src, out, mask) is out
    same(out, expected)


a8 = sample((23, 37, 3), np.uint8, 18)
f32 = sample((23, 37), np.float32, 19)
big_endian = a8.astype(">u2")
read_only = a8.copy()
read_only.flags.writeable = False

REFUSALS = [  # call, exception, text in the message
    (lambda: zel.blur([[1, 2], [3, 4]], 3), TypeError, "must be a numpy.ndarray"),
    (lambda: zel.blur(a8.astype(np.float64), 3), TypeError, "float64"),
    (lambda: zel.blur(a8 > 9, 3), TypeError, "bool arrays are masks"),
    (lambda: zel.blur(big_endian, 3), TypeError, "byte order"),
    (lambda: zel.blur(a8[None], 3), ValueError, "shape (1, 23, 37, 3)"),
    (lambda: zel.blur(a8[:0], 3), ValueError, "empty"),
    (lambda: zel.blur(a8[:, ::2], 3), ValueError, "pixels that are not next to each other"),
    (lambda: zel.blur(a8[..., ::-1], 3), ValueError, "np.ascontiguousarray(src)"),
    (lambda: zel.blur(a8[::-1], 3), ValueError, "rows that overlap or run backwards"),
    (lambda: zel.blur(np.ascontiguousarray(a8.transpose(2, 0, 1))[:, 2:9], 3, planar=True), ValueError, "planes"),
    (lambda: zel.blur(a8, 3, out=read_only), ValueError, "read-only"),
    (lambda: zel.blur(a8, 3, out=np.zeros((23, 37, 3), np.int8)), TypeError, "dtype int8"),
    (lambda: zel.blur(a8, 3, out=np.zeros((23, 37, 4), np.uint8)), ValueError, "(23, 37, 3)"),
    (lambda: zel.blur(a8, 3, mask=np.ones((23, 37), bool)), ValueError, "mask= needs out="),
    (lambda: zel.blur(a8, 3, mask=np.ones((23, 37), np.uint8), out=a8.copy()), TypeError, "bool"),
    (lambda: zel.blur(a8, 3, mask=np.ones((37, 23), bool), out=a8.copy()), ValueError, "mask"),
    (lambda: zel.blur(a8, 2.5), TypeError, "ksize"),
    (lambda: zel.blur(a8, 1 << 40), ValueError, "out of range"),
    (lambda: zel.blur(a8, 3, border="mirror"), ValueError, "border"),
    (lambda: zel.blur(a8, 3, border=("wrap", "wrap")), TypeError, "4 entries"),
    (lambda: zel.resize(a8), TypeError, "size="),
    (lambda: zel.resize(a8, (4, 4), scale=2), TypeError, "not both"),
    (lambda: zel.resize(a8, (0, 4)), ValueError, "positive"),
    (lambda: zel.resize(a8, scale=-1), ValueError, "positive"),
    (lambda: zel.resize(a8, scale=np.pi), ValueError, "Fraction"),
    (lambda: zel.resize(a8, (2**31 - 1, 2**31 - 1)), ValueError, "too large"),
    (lambda: zel.resize(a8, scale=(1, 1 << 30)), ValueError, "too large"),
    (lambda: zel.resize(a8, (4, 4), interp="area"), ValueError, "interp"),
    (lambda: zel.resize(a8, scale=0.5, interp="super", mask=np.ones((11, 18), bool),
                        out=np.zeros((11, 18, 3), np.uint8)), ValueError, "super-sampling"),
    (lambda: zel.resize(a8, (37, 23), out=a8), ValueError, "shares memory"),
    (lambda: zel.copy(a8[:, :30], a8[:, 7:]), ValueError, "shares memory"),
    (lambda: zel.decimate_blur(f32, (9, 9), interp="super"), ValueError, "interp"),
    (lambda: zel.decimate_blur(f32, (1, 9)), ValueError, "writes nothing"),
    (lambda: zel.decimate_blur(f32, scale=(1, Fraction(1, 23))), ValueError, "writes nothing"),
    (lambda: zel.warp_perspective(f32), TypeError, "matrix= or quad="),
    (lambda: zel.warp_perspective(f32, quad=[[0, 0], [1, 1]]), ValueError, "shape (4, 2)"),
    (lambda: zel.warp_perspective(f32, matrix=np.full((3, 3), np.nan)), ValueError, "not finite"),
    (lambda: zel.warp_perspective(f32, quad=np.ones((4, 2)), inverse=True, blend=True), ValueError,
     "blend"),
    (lambda: zel.yuv_to_rgb(f32), ValueError, "Y, U and V"),
    (lambda: zel.yuv_to_rgb(a8, order="rbg"), ValueError, "order"),
    (lambda: zel.set_threads("4"), TypeError, "int"),
]


@pytest.mark.parametrize("call,error,text", REFUSALS)
def test_refusals_come_before_any_pixel(call, error, text):
    before = a8.tobytes()
    with pytest.raises(error) as caught:
        call()
    assert not isinstance(caught.value, zel.Error)
    assert text in str(caught.value)
    assert a8.tobytes() == before


LIBRARY_FAILURES = [  # call into out, out's shape and dtype, status, function, text in the context
    (lambda out: zel.decimate(a8, scale=2, out=out), (46, 74, 3), np.uint8, -5, "Decimate",
     "xDst > xSrc"),
    (lambda out: zel.resize(a8.astype(np.int16), out=out), (5, 5, 3), np.int16, -5, "zelZoom",
     "srcImage->depth"),
    (lambda out: zel.blur(a8, 0, out=out), (23, 37, 3), np.uint8, -5, "zelBlur", "anchorX>=nCols"),
    (lambda out: zel.warp_perspective(a8, quad=[[0, 0], [9, 0], [9, 0], [0, 9]], out=out),
     (23, 37, 3), np.uint8, -5, "zelWarpPerspectiveQ", "degenerate"),
    (lambda out: zel.yuv_to_rgb(a8.astype(np.int8), out=out), (23, 37, 3), np.int8, -5,
     "ownYUV2RGB", "Error input depth"),
]


@pytest.mark.parametrize("call,shape,dtype,status,function,context", LIBRARY_FAILURES)
def test_library_failure_is_zel_error_and_the_next_call_runs(call, shape, dtype, status, function,
                                                             context):
    out = np.full(shape, 7, dtype)
    with pytest.raises(zel.Error) as caught:
        call(out)
    e = caught.value
    assert isinstance(e, ValueError)
    assert (e.status, e.function) == (status, function) and context in e.context
    assert e.file and e.line > 0
    message = str(e)
    assert "\n" not in message and function in message and str(status) in message
    assert f"{e.file}:{e.line}" in message
    assert (out == 7).all()
    same(zel.blur(a8, 1), a8)


def test_numpy_scalars_stand_for_numbers():
    same(zel.resize(f32, (np.int64(18), np.int32(11))), zel.resize(f32, (18, 11)))
    same(zel.resize(f32, scale=np.float32(0.5)), zel.resize(f32, scale=0.5))
    same(zel.blur(f32, np.uint8(3), anchor=(np.int16(0), 2)), zel.blur(f32, 3, anchor=(0, 2)))


def test_every_function_has_a_docstring_signature_and_stub():
    import ast
    import inspect
    import os
    stub = ast.parse(open(os.path.join(os.path.dirname(zel.__file__), "__init__.pyi")).read())
    stubbed = {n.name: n for n in stub.body if isinstance(n, (ast.FunctionDef, ast.ClassDef))}
    for name in zel.__all__:
        assert name in stubbed, name
        if name == "Error":
            continue
        fn = getattr(zel, name)
        assert len(fn.__doc__) > 100, name
        params = list(inspect.signature(fn).parameters)
        a = stubbed[name].args
        assert params == [p.arg for p in a.args + a.kwonlyargs], name


def test_stub_accepts_the_documented_calls_and_flags_a_wrong_one(tmp_path):
    pytest.importorskip("mypy")
    import subprocess
    import sys
    usage = tmp_path / "usage.py"
    usage.write_text("""
from fractions import Fraction
import numpy as np
import zel
a = np.zeros((10, 12, 3), np.uint8)
zel.resize(a, (20, 24), interp="cubic", mask=np.ones((24, 20), bool), out=np.zeros((24, 20, 3), np.uint8))
zel.decimate(a, scale=(Fraction(1, 2), 0.5), interp="super")
zel.decimate_blur(a, scale=0.5, ksize=(3, 3))
zel.blur(a, (3, 5), border=("wrap", "constant", "reflect", "replicate"), border_value=(1, 2, 3, 4))
zel.warp_perspective(a, quad=[[0, 0], [9, 0], [9, 9], [0, 9]], blend=True)
zel.copy(a, np.empty_like(a), mask=np.ones((10, 12), bool))
zel.yuv_to_rgb(a, order="bgr", out_planar=True)
count: int = zel.set_threads(0)
try:
    zel.resize(a, scale=2, interp="super")
except zel.Error as e:
    status: int = e.status
zel.resize(a, interp="area")
""")
    run = subprocess.run([sys.executable, "-m", "mypy", "--no-incremental", "--cache-dir=/dev/null",
                          str(usage)], capture_output=True, text=True)
    errors = [line for line in run.stdout.splitlines() if ": error:" in line]
    assert len(errors) == 1 and '"area"' in errors[0].replace("'", '"'), run.stdout
