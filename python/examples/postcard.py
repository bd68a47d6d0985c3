"""A postcard from the test card: a disc blurred through a round mask,
a super-sampled thumbnail warped onto a tilted frame in the top-left
corner (a region of the same array, written through a slice).

    PYTHONPATH=build/python python3 python/examples/postcard.py [in.png] [out.png]
"""
import os
import sys
from fractions import Fraction

import numpy as np
import zel

import png

here = os.path.dirname(os.path.abspath(__file__))
source = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "../../docs/images/card.png")
target = sys.argv[2] if len(sys.argv) > 2 else "postcard.png"

card = png.read(source)                       # (H, W, 3) uint8
h, w = card.shape[:2]
postcard = card.copy()

# Blur only inside a disc: the mask is a bool array, out= keeps the rest.
y, x = np.mgrid[:h, :w]
disc = (x - w * 0.6) ** 2 + (y - h * 0.55) ** 2 < (h * 0.3) ** 2
zel.blur(card, 15, border="reflect", mask=disc, out=postcard)

# A thumbnail at 1/3 by super-sampling, warped onto a quadrangle inside a
# region of the postcard; only the pixels inside the quadrangle change.
thumb = zel.resize(card, scale=Fraction(1, 3), interp="super")
tw, th = thumb.shape[1], thumb.shape[0]
corner = postcard[8:8 + th + 24, 8:8 + tw + 24]
quad = [[14, 6], [tw + 20, 16], [tw + 10, th + 20], [4, th + 12]]
zel.warp_perspective(thumb, quad=quad, interp="cubic", blend=True, out=corner)

png.write(target, postcard)
print(f"wrote {target} ({w} x {h})")
