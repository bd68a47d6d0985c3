from fractions import Fraction
from typing import Literal, Optional, Sequence, Tuple, TypeVar, Union

import numpy as np
import numpy.typing as npt

__version__: str

Image = npt.NDArray[Union[np.uint8, np.int8, np.uint16, np.int16, np.int32, np.float32]]
Mask = npt.NDArray[np.bool_]
Out = TypeVar("Out", bound=np.ndarray)
Number = Union[int, float, Fraction]
Scale = Union[Number, Tuple[Number, Number]]
Size = Tuple[int, int]
IntPair = Union[int, Tuple[int, int]]
Interp = Literal["nearest", "linear", "cubic", "super"]
SamplingInterp = Literal["nearest", "linear", "cubic"]
BorderRule = Literal["constant", "replicate", "reflect", "wrap"]

class Error(ValueError):
    """A failure reported by the library."""
    status: int
    function: str
    context: str
    file: str
    line: int

def resize(src: Image, size: Optional[Size] = None, scale: Optional[Scale] = None,
           interp: Interp = "linear", out: Optional[Image] = None, *,
           mask: Optional[Mask] = None, planar: bool = False) -> Image:
    """Enlarges or reduces src by rational ratios (size=(width, height), scale= or out's size)."""

def decimate(src: Image, size: Optional[Size] = None, scale: Optional[Scale] = None,
             interp: Interp = "linear", out: Optional[Image] = None, *,
             planar: bool = False) -> Image:
    """Reduces src by rational ratios of at most 1."""

def decimate_blur(src: Image, size: Optional[Size] = None, scale: Optional[Scale] = None,
                  interp: SamplingInterp = "linear", ksize: Optional[IntPair] = None,
                  out: Optional[Image] = None, *, planar: bool = False) -> Image:
    """Reduces src, sampling a ksize box blur of it."""

def blur(src: Image, ksize: IntPair, anchor: Optional[Tuple[int, int]] = None,
         border: Union[BorderRule, Sequence[BorderRule]] = "replicate",
         border_value: Union[int, Sequence[int]] = 0, mask: Optional[Mask] = None,
         out: Optional[Image] = None, *, planar: bool = False) -> Image:
    """Box blur with a ksize window placed at anchor; border rules beyond the edges."""

def warp_perspective(src: Image, matrix: Optional[npt.ArrayLike] = None,
                     quad: Optional[npt.ArrayLike] = None, dsize: Optional[Size] = None,
                     interp: SamplingInterp = "linear", inverse: bool = False,
                     blend: bool = False, out: Optional[Image] = None, *,
                     planar: bool = False) -> Image:
    """Warps src by a 3 x 3 perspective matrix or onto / from a quadrangle."""

def copy(src: Image, dst: Out, mask: Optional[Mask] = None, *, planar: bool = False) -> Out:
    """Copies src into dst through mask; returns dst."""

def yuv_to_rgb(src: Image, out: Optional[Image] = None, *, order: Literal["rgb", "bgr"] = "rgb",
               planar: bool = False, out_planar: Optional[bool] = None) -> Image:
    """Converts Y, U, V channels into RGB or BGR."""

def set_threads(n: int) -> int:
    """Sets the threads per call (0: one per core); returns the previous count."""
