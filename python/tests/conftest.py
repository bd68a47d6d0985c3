"""The C interface through ctypes, as the tests' reference: each call builds
headers with zelCreateImageHeader over a buffer laid out with the library's
own row stride, runs the operation and reads the destination back, so the
module's results can be compared byte for byte with the library's."""
import ctypes
import os

import numpy as np
import pytest

c_int, c_double, c_char_p, c_void_p = ctypes.c_int, ctypes.c_double, ctypes.c_char_p, ctypes.c_void_p


class ZelROI(ctypes.Structure):
    _fields_ = [(n, c_int) for n in ("coi", "xOffset", "yOffset", "width", "height")]


class ZelImage(ctypes.Structure):
    pass


ZelImage._fields_ = [
    ("headerSize", c_int), ("version", c_int), ("nChannels", c_int), ("alphaChannel", c_int),
    ("depth", c_int), ("colorModel", ctypes.c_char * 4), ("channelSeq", ctypes.c_char * 4),
    ("dataOrder", c_int), ("origin", c_int), ("rowAlign", c_int), ("width", c_int),
    ("height", c_int), ("roi", ctypes.POINTER(ZelROI)), ("maskImage", ctypes.POINTER(ZelImage)),
    ("userTag", c_void_p), ("tileInfo", c_void_p), ("dataSize", c_int), ("imageData", c_void_p),
    ("widthStep", c_int), ("borderModes", c_int * 4), ("borderValues", c_int * 4),
    ("allocatedData", c_void_p)]

SIGN = -0x80000000
DEPTHS = {np.dtype(np.uint8): 8, np.dtype(np.int8): SIGN | 8, np.dtype(np.uint16): 16,
          np.dtype(np.int16): SIGN | 16, np.dtype(np.int32): SIGN | 32, np.dtype(np.float32): 32}
INTERP = {"nearest": 0, "linear": 1, "cubic": 2, "super": 3}
BORDERS = {"constant": 0, "replicate": 1, "reflect": 2, "wrap": 3}
Report = ctypes.CFUNCTYPE(c_int, c_int, c_char_p, c_char_p, c_char_p, c_int)


class Header:
    """A header made by the library over a padded copy of an array."""

    def __init__(self, lib, array, planar, color=b"RGB", align=8):
        flat = array.ndim == 2
        if flat:
            h, w, c = array.shape[0], array.shape[1], 1
        elif planar:
            c, h, w = array.shape
        else:
            h, w, c = array.shape
        depth = 1 if array.dtype == np.bool_ else DEPTHS[array.dtype]
        order = 1 if planar and not flat else 0
        self.ptr = lib.zelCreateImageHeader(c, 0, depth, color, color, order, 0, align, w, h,
                                            None, None, None, None)
        assert self.ptr
        hd = self.ptr.contents
        self.lib, self.shape, self.dtype = lib, array.shape, array.dtype
        self.buffer = np.zeros(hd.dataSize, np.uint8)
        hd.imageData = self.buffer.ctypes.data
        self.rows = self._rows(hd, h, w, c, order)
        self.set(array)

    def _rows(self, hd, h, w, c, order):
        """The array's pixels seen in the buffer, as an array of the same shape."""
        if self.dtype == np.bool_:
            return None
        item = self.dtype.itemsize
        planes = c if order else 1
        rows = self.buffer.reshape(planes, hd.height, hd.widthStep)
        width = w * item * (1 if order else c)
        view = rows[:, :, :width].view(self.dtype)
        if order:
            return view
        return view.reshape(h, w) if len(self.shape) == 2 else view.reshape(h, w, c)

    def set(self, array):
        if self.dtype == np.bool_:
            step = self.ptr.contents.widthStep
            packed = np.packbits(array, axis=1)
            self.buffer.reshape(-1, step)[:, :packed.shape[1]] = packed
        else:
            self.rows[...] = array

    def get(self):
        return self.rows.copy()

    def __del__(self):
        if getattr(self, "ptr", None):
            self.lib.zelDeallocateHeader(self.ptr)


class Library:
    """zel's C interface; each call returns the destination's pixels."""

    def __init__(self, path):
        self.lib = lib = ctypes.CDLL(path)
        img = ctypes.POINTER(ZelImage)
        lib.zelCreateImageHeader.restype = img
        lib.zelCreateImageHeader.argtypes = [c_int, c_int, c_int, c_char_p, c_char_p, c_int, c_int,
                                             c_int, c_int, c_int, c_void_p, c_void_p, c_void_p,
                                             c_void_p]
        lib.zelDeallocateHeader.argtypes = [img]
        lib.zelSetBorderMode.argtypes = [img, c_int, c_int, c_int]
        lib.zelRedirectError.argtypes = [Report]
        lib.zelRedirectError.restype = c_void_p
        lib.zelGetStatus.restype = c_int
        lib.zelWarpPerspective.argtypes = [img, img, c_double * 9, c_int, c_int]
        lib.zelWarpPerspectiveQ.argtypes = [img, img, c_double * 8, c_int, c_int]
        self.reports = []
        self._report = Report(lambda s, f, c, file, line: self.reports.append((s, f, c)) or 0)

    def run(self, name, src, dst, *args, planar=False, dst_planar=None, mask=None, border=None,
            src_color=b"RGB", dst_color=b"RGB"):
        """Runs zel<name>(src, dst, *args) on copies; dst is the destination's
        initial content, mask a bool array for the destination."""
        s = Header(self.lib, src, planar, src_color)
        d = Header(self.lib, dst, planar if dst_planar is None else dst_planar, dst_color)
        if mask is not None:
            m = Header(self.lib, mask, False, b"GRAY", align=4)
            d.ptr.contents.maskImage = m.ptr
        if border is not None:
            mode, value = border
            self.lib.zelSetBorderMode(s.ptr, BORDERS[mode], 15, value)
        previous = self.lib.zelRedirectError(self._report)
        try:
            getattr(self.lib, "zel" + name)(s.ptr, d.ptr, *args)
            status = self.lib.zelGetStatus()
        finally:
            self.lib.zelResetStatus()
            self.lib.zelRedirectError(ctypes.cast(previous, Report) if previous else Report())
        assert status >= 0 and not self.reports, self.reports
        return d.get()


@pytest.fixture(scope="session")
def clib():
    path = os.environ.get("ZEL_C_LIBRARY")
    if not path:
        pytest.skip("ZEL_C_LIBRARY (the shared library's path) is not set; ctest sets it")
    return Library(path)


def sample(shape, dtype, seed):
    """Random pixels over the dtype's whole range (floats: -1000 ... 1000)."""
    rng = np.random.default_rng(seed)
    dtype = np.dtype(dtype)
    if dtype.kind == "f":
        return rng.uniform(-1000, 1000, shape).astype(dtype)
    info = np.iinfo(dtype)
    return rng.integers(info.min, info.max, shape, dtype=dtype, endpoint=True)
