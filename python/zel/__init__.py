"""zel: bit-exact image processing on NumPy arrays.

Arrays of uint8, int8, uint16, int16, int32 or float32 shaped (H, W),
(H, W, C) or, with planar=True, (C, H, W) are processed in place of their
memory: slices with a row stride are images without a copy. See help(zel._zel)
for the conventions shared by every function.
"""
from ._zel import (Error, __version__, blur, copy, decimate, decimate_blur, resize,
                   set_threads, warp_perspective, yuv_to_rgb)
from ._zel import __doc__ as _conventions

__doc__ = _conventions
__all__ = ["Error", "blur", "copy", "decimate", "decimate_blur", "resize", "set_threads",
           "warp_perspective", "yuv_to_rgb"]
