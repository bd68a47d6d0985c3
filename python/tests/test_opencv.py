"""Closeness to OpenCV's Python module on a photograph, where both are
installed. The sampling grids differ (zel puts the first and last result
pixels of a linear or cubic resize on the first and last source pixels), so
only the mean difference is bounded there; area averages, box blurs and
warps agree to rounding."""
import importlib.util
import os

import numpy as np
import pytest
import zel

cv2 = pytest.importorskip("cv2")


def photograph():
    """A photograph shipped with scikit-image's data, or $ZEL_TEST_PHOTO."""
    path = os.environ.get("ZEL_TEST_PHOTO")
    if not path:
        found = importlib.util.find_spec("skimage")
        if found and found.submodule_search_locations:
            path = os.path.join(found.submodule_search_locations[0], "data", "astronaut.png")
    image = cv2.imread(path) if path and os.path.exists(path) else None
    if image is None:
        pytest.skip("no photograph (install python3-skimage or set ZEL_TEST_PHOTO)")
    return image


@pytest.fixture(scope="module")
def photo():
    return photograph()


def differences(a, b, margin=0):
    if margin:
        a, b = a[margin:-margin, margin:-margin], b[margin:-margin, margin:-margin]
    d = np.abs(a.astype(np.float64) - b.astype(np.float64))
    return d.mean(), np.percentile(d, 99), d.max()


M = np.array([[0.95, 0.1, 10], [-0.05, 0.9, 20], [0.0001, 0.0002, 1]])
CASES = [  # name, zel call, OpenCV call, mean, 99th percentile, maximum, margin
    ("super 1/2", lambda a, w, h: zel.resize(a, (w // 2, h // 2), interp="super"),
     lambda a, w, h: cv2.resize(a, (w // 2, h // 2), interpolation=cv2.INTER_AREA), 0.01, 0, 1, 0),
    ("super 2/5", lambda a, w, h: zel.resize(a, (w * 2 // 5, h * 2 // 5), interp="super"),
     lambda a, w, h: cv2.resize(a, (w * 2 // 5, h * 2 // 5), interpolation=cv2.INTER_AREA),
     0.01, 0, 1, 0),
    ("linear 3/2", lambda a, w, h: zel.resize(a, (w * 3 // 2, h * 3 // 2)),
     lambda a, w, h: cv2.resize(a, (w * 3 // 2, h * 3 // 2)), 2, 12, 255, 0),
    ("cubic 3/2", lambda a, w, h: zel.resize(a, (w * 3 // 2, h * 3 // 2), interp="cubic"),
     lambda a, w, h: cv2.resize(a, (w * 3 // 2, h * 3 // 2), interpolation=cv2.INTER_CUBIC),
     2, 15, 255, 0),
    ("linear 2/5", lambda a, w, h: zel.resize(a, (w * 2 // 5, h * 2 // 5)),
     lambda a, w, h: cv2.resize(a, (w * 2 // 5, h * 2 // 5)), 6, 50, 255, 0),
    ("blur 7x5", lambda a, w, h: zel.blur(a, (7, 5)),
     lambda a, w, h: cv2.blur(a, (7, 5), borderType=cv2.BORDER_REPLICATE), 1, 1, 1, 0),
    ("warp to source", lambda a, w, h: zel.warp_perspective(a, matrix=M, inverse=True),
     lambda a, w, h: cv2.warpPerspective(a, M, (w, h), flags=cv2.INTER_LINEAR | cv2.WARP_INVERSE_MAP),
     1, 2, 8, 20),
    ("warp to result", lambda a, w, h: zel.warp_perspective(a, matrix=M),
     lambda a, w, h: cv2.warpPerspective(a, M, (w, h), flags=cv2.INTER_LINEAR), 1, 2, 255, 40),
]


@pytest.mark.parametrize("name,ours,theirs,mean,p99,most,margin", CASES, ids=[c[0] for c in CASES])
def test_close_to_opencv(photo, name, ours, theirs, mean, p99, most, margin):
    h, w = photo.shape[:2]
    a, b = ours(photo, w, h), theirs(photo, w, h)
    assert a.shape == b.shape
    got = differences(a, b, margin)
    assert got[0] <= mean and got[1] <= p99 and got[2] <= most, got
