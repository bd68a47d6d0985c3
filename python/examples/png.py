"""Reads and writes 8-bit grey, RGB and RGBA PNG files with NumPy and zlib
alone, so that the examples need nothing else installed."""
import struct
import zlib

import numpy as np

CHANNELS = {0: 1, 2: 3, 6: 4}  # colour type: channels


def read(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    width, height, bits, colour, _, _, interlace = header
    if bits != 8 or colour not in CHANNELS or interlace:
        raise ValueError(f"{path}: only 8-bit grey, RGB or RGBA PNG files without interlacing")
    c = CHANNELS[colour]
    raw = np.frombuffer(zlib.decompress(idat), np.uint8).reshape(height, 1 + width * c)
    out = np.zeros((height, width * c), np.int32)
    for y in range(height):
        f, line = raw[y, 0], raw[y, 1:].astype(np.int32)
        up = out[y - 1] if y else np.zeros_like(line)
        if f == 0:
            out[y] = line
        elif f == 2:
            out[y] = (line + up) & 255
        else:  # sub, average and Paeth depend on the pixel to the left
            row = out[y]
            for x in range(width * c):
                left = row[x - c] if x >= c else 0
                corner = up[x - c] if x >= c else 0
                if f == 1:
                    pred = left
                elif f == 3:
                    pred = (left + up[x]) // 2
                else:
                    p = left + up[x] - corner
                    pa, pb, pc = abs(p - left), abs(p - up[x]), abs(p - corner)
                    pred = left if pa <= pb and pa <= pc else up[x] if pb <= pc else corner
                row[x] = (line[x] + pred) & 255
    image = out.astype(np.uint8).reshape(height, width, c)
    return image[:, :, 0] if c == 1 else image


def write(path, image):
    image = np.ascontiguousarray(image, np.uint8)
    height, width = image.shape[:2]
    c = 1 if image.ndim == 2 else image.shape[2]
    colour = {1: 0, 3: 2, 4: 6}[c]
    rows = np.hstack([np.zeros((height, 1), np.uint8), image.reshape(height, width * c)])

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows.tobytes(), 9)) + chunk(b"IEND", b""))
