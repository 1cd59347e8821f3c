"""RGB images for the end-to-end tests: XWD decoding, BMP/PPM/PNG files and comparisons.

Everything is plain Python. Channel shuffles use extended slice assignment on
bytearrays and comparisons use map() over C-level operators, so a 1280x720
frame is compared in well under a second without a per-pixel Python loop.
"""

import collections
import math
import operator
import struct
import zlib

_LSB_FIRST = 0
_XWD_VERSION = 7
_ZPIXMAP = 2
_COLORMAPPED_CLASSES = (0, 1, 2, 3)  # StaticGray, GrayScale, StaticColor, PseudoColor


class Image:
    """A width x height picture stored as packed 8-bit RGB rows, top row first."""

    def __init__(self, width, height, data):
        if len(data) != width * height * 3:
            raise ValueError("%dx%d RGB needs %d bytes, got %d" % (width, height, width * height * 3, len(data)))
        self.width = width
        self.height = height
        self.data = bytes(data)

    @classmethod
    def solid(cls, width, height, rgb):
        return cls(width, height, bytes(rgb) * (width * height))

    def __repr__(self):
        return "Image(%dx%d)" % (self.width, self.height)

    def __eq__(self, other):
        return isinstance(other, Image) and equal(self, other)

    __hash__ = None

    @property
    def size(self):
        return self.width, self.height

    def pixel(self, x, y):
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise IndexError("pixel (%d, %d) outside %dx%d" % (x, y, self.width, self.height))
        offset = (y * self.width + x) * 3
        return tuple(self.data[offset:offset + 3])

    def is_uniform(self):
        """Whether every pixel has the same colour."""
        return self.data == self.data[:3] * (self.width * self.height)

    def crop(self, x, y, width, height):
        if x < 0 or y < 0 or width < 0 or height < 0 or x + width > self.width or y + height > self.height:
            raise ValueError("crop %dx%d+%d+%d outside %dx%d" % (width, height, x, y, self.width, self.height))
        stride = self.width * 3
        rows = (self.data[row * stride + x * 3:row * stride + (x + width) * 3] for row in range(y, y + height))
        return Image(width, height, b"".join(rows))

    def rows(self):
        stride = self.width * 3
        return [self.data[row * stride:(row + 1) * stride] for row in range(self.height)]

    def count_color(self, rgb, tolerance=0):
        """How many pixels are within tolerance (per channel) of the colour rgb."""
        return self.width * self.height - count_different(self, Image.solid(self.width, self.height, rgb), tolerance)

    def color_counts(self):
        """A Counter from (r, g, b) to the number of pixels of that colour."""
        data = self.data
        return collections.Counter(zip(data[0::3], data[1::3], data[2::3]))

    def save_ppm(self, path):
        with open(path, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (self.width, self.height))
            f.write(self.data)

    def save_png(self, path, level=6):
        with open(path, "wb") as f:
            f.write(encode_png(self, level))

    def save_bmp(self, path, bits=24, top_down=False):
        with open(path, "wb") as f:
            f.write(encode_bmp(self, bits, top_down))

    @classmethod
    def from_xwd(cls, data, x=0, y=0, width=None, height=None):
        return decode_xwd(data, x, y, width, height)

    @classmethod
    def load_ppm(cls, path):
        return load_ppm(path)

    @classmethod
    def load_bmp(cls, path):
        return load_bmp(path)


def _channel_bytes(mask, bytes_per_pixel, lsb_first):
    """Which byte of a pixel holds the channel that mask selects, or None when it is not a whole byte."""
    if mask == 0:
        return None
    shift = (mask & -mask).bit_length() - 1
    if mask != 0xFF << shift or shift % 8:
        return None
    index = shift // 8
    return index if lsb_first else bytes_per_pixel - 1 - index


def _interleave(packed, bytes_per_pixel, channel_offsets):
    """Packed pixels of bytes_per_pixel each to RGB, given the byte offset of R, G and B in a pixel."""
    out = bytearray(len(packed) // bytes_per_pixel * 3)
    for channel, offset in enumerate(channel_offsets):
        out[channel::3] = packed[offset::bytes_per_pixel]
    return bytes(out)


def _scale_to_byte(value, mask):
    if mask == 0:
        return 0
    shift = (mask & -mask).bit_length() - 1
    top = mask >> shift
    return ((value & mask) >> shift) * 255 // top


def _slow_pixels(packed, bytes_per_pixel, lsb_first, masks, colormap):
    """Any bits-per-pixel that is a whole number of bytes, pixel by pixel; rare formats only."""
    order = "little" if lsb_first else "big"
    out = bytearray()
    for offset in range(0, len(packed), bytes_per_pixel):
        value = int.from_bytes(packed[offset:offset + bytes_per_pixel], order)
        if colormap is not None:
            out += bytes(colormap.get(value, (0, 0, 0)))
        else:
            out += bytes(_scale_to_byte(value, mask) for mask in masks)
    return bytes(out)


def _xwd_header(data):
    for order in (">", "<"):
        fields = struct.unpack_from(order + "25I", data, 0)
        if fields[1] == _XWD_VERSION and 100 <= fields[0] <= len(data):
            return order, fields
    raise ValueError("not an XWD version 7 file")


def _xwd_colormap(data, order, offset, count):
    colors = {}
    for index in range(count):
        pixel, red, green, blue = struct.unpack_from(order + "IHHH", data, offset + 12 * index)
        colors[pixel] = (red >> 8, green >> 8, blue >> 8)
    return colors


def decode_xwd(data, x=0, y=0, width=None, height=None):
    """The RGB picture (or the given part of it) in an XWD dump as xwd writes it."""
    order, h = _xwd_header(data)
    header_size, _, pixmap_format, _, full_width, full_height = h[:6]
    byte_order, bits_per_pixel, bytes_per_line, visual_class = h[7], h[11], h[12], h[13]
    masks, color_count = h[14:17], h[19]
    if pixmap_format != _ZPIXMAP or bits_per_pixel % 8:
        raise ValueError("unsupported XWD: format %d, %d bits per pixel" % (pixmap_format, bits_per_pixel))
    width = full_width - x if width is None else width
    height = full_height - y if height is None else height
    if x < 0 or y < 0 or width < 0 or height < 0 or x + width > full_width or y + height > full_height:
        raise ValueError("area %dx%d+%d+%d outside %dx%d" % (width, height, x, y, full_width, full_height))
    pixels_at = header_size + 12 * color_count
    bpp = bits_per_pixel // 8
    if pixels_at + bytes_per_line * full_height > len(data):
        raise ValueError("XWD data is truncated")
    start = pixels_at + x * bpp
    packed = b"".join(data[start + row * bytes_per_line:start + row * bytes_per_line + width * bpp]
                      for row in range(y, y + height))
    lsb_first = byte_order == _LSB_FIRST
    if visual_class in _COLORMAPPED_CLASSES:
        colormap = _xwd_colormap(data, order, header_size, color_count)
        return Image(width, height, _slow_pixels(packed, bpp, lsb_first, masks, colormap))
    offsets = [_channel_bytes(mask, bpp, lsb_first) for mask in masks]
    if None in offsets:
        return Image(width, height, _slow_pixels(packed, bpp, lsb_first, masks, None))
    return Image(width, height, _interleave(packed, bpp, offsets))


def decode_xrgb32(data, width, height):
    """The RGB picture in pixels of 32 bits, blue in the lowest byte: what a 24-bit TrueColor X
    server answers to GetImage over a little-endian connection."""
    if len(data) < width * height * 4:
        raise ValueError("%d bytes for a %dx%d picture of 32-bit pixels" % (len(data), width, height))
    return Image(width, height, _interleave(data[:width * height * 4], 4, [2, 1, 0]))


def encode_png(image, level=6):
    def chunk(kind, payload):
        return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload))

    # Filter type 0 on every row: screenshots are for people, not for the smallest file.
    raw = b"".join(b"\0" + row for row in image.rows())
    header = struct.pack(">IIBBBBB", image.width, image.height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, level))
            + chunk(b"IEND", b""))


def encode_bmp(image, bits=24, top_down=False):
    if bits not in (24, 32):
        raise ValueError("BMP files are written with 24 or 32 bits per pixel")
    bpp = bits // 8
    row_size = (image.width * bpp + 3) & ~3
    rows = []
    for rgb in image.rows():
        packed = bytearray(image.width * bpp)
        packed[0::bpp], packed[1::bpp], packed[2::bpp] = rgb[2::3], rgb[1::3], rgb[0::3]
        if bpp == 4:
            packed[3::4] = b"\xff" * image.width
        rows.append(bytes(packed) + b"\0" * (row_size - len(packed)))
    if not top_down:
        rows.reverse()
    pixels = b"".join(rows)
    height = -image.height if top_down else image.height
    info = struct.pack("<IiiHHIIiiII", 40, image.width, height, 1, bits, 0, len(pixels), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    return header + info + pixels


def decode_bmp(data):
    """A 24- or 32-bit uncompressed (or bit-field) BMP, bottom-up or top-down."""
    if data[:2] != b"BM":
        raise ValueError("not a BMP file")
    pixels_at, info_size = struct.unpack_from("<II", data, 10)
    if info_size < 40:
        raise ValueError("OS/2 BMP headers are not supported")
    width, height, _, bits, compression = struct.unpack_from("<iiHHI", data, 18)
    if bits not in (24, 32) or compression not in (0, 3, 6):
        raise ValueError("unsupported BMP: %d bits, compression %d" % (bits, compression))
    bpp = bits // 8
    if bits == 32 and compression in (3, 6):
        # The masks follow a 40-byte header and sit inside the larger V4/V5 headers: same place.
        masks = struct.unpack_from("<III", data, 54)
    else:
        masks = (0xFF0000, 0xFF00, 0xFF)
    offsets = [_channel_bytes(mask, bpp, True) for mask in masks]
    if None in offsets:
        raise ValueError("unsupported BMP channel masks %r" % (masks,))
    rows_top_first = height < 0
    height = abs(height)
    row_size = (width * bpp + 3) & ~3
    if pixels_at + row_size * height > len(data):
        raise ValueError("BMP data is truncated")
    rows = [data[pixels_at + row * row_size:pixels_at + row * row_size + width * bpp] for row in range(height)]
    if not rows_top_first:
        rows.reverse()
    return Image(width, height, _interleave(b"".join(rows), bpp, offsets))


def _ppm_tokens(data, count):
    """The first count whitespace-separated header tokens (comments skipped) and where the pixels start."""
    tokens, position = [], 0
    while len(tokens) < count:
        while position < len(data) and data[position:position + 1].isspace():
            position += 1
        if data[position:position + 1] == b"#":
            position = data.index(b"\n", position) + 1
            continue
        start = position
        while position < len(data) and not data[position:position + 1].isspace():
            position += 1
        if start == position:
            raise ValueError("truncated PPM header")
        tokens.append(data[start:position])
    return tokens, position + 1


def decode_ppm(data):
    tokens, pixels_at = _ppm_tokens(data, 4)
    if tokens[0] != b"P6":
        raise ValueError("only binary PPM (P6) is supported")
    width, height, maxval = (int(token) for token in tokens[1:])
    if maxval != 255:
        raise ValueError("only 8-bit PPM is supported, maxval %d" % maxval)
    return Image(width, height, data[pixels_at:pixels_at + width * height * 3])


def load_ppm(path):
    with open(path, "rb") as f:
        return decode_ppm(f.read())


def load_bmp(path):
    with open(path, "rb") as f:
        return decode_bmp(f.read())


def _check_same_size(a, b):
    if a.size != b.size:
        raise ValueError("images differ in size: %dx%d and %dx%d" % (a.width, a.height, b.width, b.height))


def _changed_rows(a, b):
    """Pairs of rows that are not byte-for-byte equal; equal rows cost only a memcmp."""
    stride = a.width * 3
    for start in range(0, len(a.data), stride):
        row_a = a.data[start:start + stride]
        row_b = b.data[start:start + stride]
        if row_a != row_b:
            yield row_a, row_b


def equal(a, b):
    return a.size == b.size and a.data == b.data


# Indexed by a difference d in -255..255; a negative d wraps to the end of the list.
_SQUARES = [d * d for d in range(256)] + [(256 - i) ** 2 for i in range(256)]


def _exceeds_table(tolerance):
    return [int(d > tolerance) for d in range(256)] + [int(256 - i > tolerance) for i in range(256)]


def count_different(a, b, tolerance=0):
    """Pixels whose difference in any channel is larger than tolerance."""
    _check_same_size(a, b)
    exceeds = _exceeds_table(tolerance).__getitem__
    total = 0
    for row_a, row_b in _changed_rows(a, b):
        red, green, blue = (map(exceeds, map(operator.sub, row_a[c::3], row_b[c::3])) for c in range(3))
        total += sum(map(operator.or_, map(operator.or_, red, green), blue))
    return total


def mean_squared_error(a, b):
    _check_same_size(a, b)
    if a.width * a.height == 0:
        return 0.0
    square = _SQUARES.__getitem__
    total = sum(sum(map(square, map(operator.sub, row_a, row_b))) for row_a, row_b in _changed_rows(a, b))
    return total / (a.width * a.height * 3)


def psnr(a, b):
    """Peak signal-to-noise ratio in dB over all three channels; infinite for identical pictures."""
    mse = mean_squared_error(a, b)
    if mse == 0:
        return math.inf
    return 10 * math.log10(255 * 255 / mse)
