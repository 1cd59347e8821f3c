"""Tests of the harness's pictures: image files, XWD dumps and comparisons, checked against ImageMagick."""

import math
import os
import random
import struct
import subprocess
import tempfile
import unittest

import ximage

RED = (255, 0, 0)


def convert_to_image(data_or_path, kind=None):
    """Decodes a picture with ImageMagick, an implementation independent of ours."""
    if isinstance(data_or_path, bytes):
        result = subprocess.run(["convert", kind + ":-", "ppm:-"], input=data_or_path, capture_output=True, check=True)
    else:
        result = subprocess.run(["convert", data_or_path, "ppm:-"], capture_output=True, check=True)
    return ximage.decode_ppm(result.stdout)


def random_image(width, height, seed):
    generator = random.Random(seed)
    return ximage.Image(width, height, bytes(generator.getrandbits(8) for _ in range(width * height * 3)))


class ImageFiles(unittest.TestCase):
    def test_bmp_round_trip_in_every_layout(self):
        picture = random_image(5, 3, seed=1)  # 5 pixels: 24-bit rows need padding
        with tempfile.TemporaryDirectory() as tmp:
            for bits in (24, 32):
                for top_down in (False, True):
                    with self.subTest(bits=bits, top_down=top_down):
                        path = os.path.join(tmp, "p.bmp")
                        picture.save_bmp(path, bits=bits, top_down=top_down)
                        self.assertEqual(ximage.load_bmp(path), picture)
                        self.assertEqual(convert_to_image(path), picture)

    def test_reads_bmp_written_by_imagemagick(self):
        picture = random_image(7, 4, seed=2)
        with tempfile.TemporaryDirectory() as tmp:
            source = os.path.join(tmp, "p.ppm")
            picture.save_ppm(source)
            # BMP3 is a plain 24-bit file; a 32-bit one with alpha comes with bit-field masks.
            for bits, options, prefix in [(24, [], "BMP3:"), (32, ["-alpha", "on"], "BMP:")]:
                with self.subTest(bits=bits):
                    target = os.path.join(tmp, "p%d.bmp" % bits)
                    subprocess.run(["convert", source] + options + [prefix + target], check=True)
                    with open(target, "rb") as f:
                        self.assertEqual(struct.unpack_from("<H", f.read(), 28)[0], bits)
                    self.assertEqual(ximage.load_bmp(target), picture)

    def test_ppm_and_png_round_trip(self):
        picture = random_image(6, 5, seed=3)
        with tempfile.TemporaryDirectory() as tmp:
            ppm, png = os.path.join(tmp, "p.ppm"), os.path.join(tmp, "p.png")
            picture.save_ppm(ppm)
            self.assertEqual(ximage.load_ppm(ppm), picture)
            picture.save_png(png)
            self.assertEqual(convert_to_image(png), picture)
        commented = b"P6\n# made by hand\n6 5\n# depth follows\n255\n" + picture.data
        self.assertEqual(ximage.decode_ppm(commented), picture)

    def test_xwd_in_both_byte_orders(self):
        picture = random_image(9, 4, seed=4)
        with tempfile.TemporaryDirectory() as tmp:
            source = os.path.join(tmp, "p.ppm")
            picture.save_ppm(source)
            msb_first = subprocess.run(["convert", source, "xwd:-"], capture_output=True, check=True).stdout
        self.assertEqual(struct.unpack_from(">I", msb_first, 28)[0], 1)  # ImageMagick writes MSBFirst
        self.assertEqual(ximage.decode_xwd(msb_first), picture)
        self.assertEqual(ximage.decode_xwd(msb_first, 2, 1, 5, 3), picture.crop(2, 1, 5, 3))
        self.assertEqual(ximage.decode_xwd(_as_lsb_first_32(msb_first)), picture)


def _as_lsb_first_32(xwd):
    """The same 24-bit MSBFirst XWD picture stored as a 32-bit LSBFirst one, as an Intel server dumps it."""
    fields = list(struct.unpack_from(">25I", xwd, 0))
    header_size, width, height, bytes_per_line = fields[0], fields[4], fields[5], fields[12]
    pixels_at = header_size + 12 * fields[19]
    rows = []
    for row in range(height):
        packed = xwd[pixels_at + row * bytes_per_line:pixels_at + row * bytes_per_line + width * 3]
        rows.append(b"".join(packed[i:i + 3][::-1] + b"\0" for i in range(0, len(packed), 3)))
    fields[7], fields[11], fields[12] = 0, 32, width * 4
    return struct.pack(">25I", *fields) + xwd[100:pixels_at] + b"".join(rows)


class ImageComparison(unittest.TestCase):
    def test_psnr_and_differences(self):
        base = random_image(64, 48, seed=5)
        brighter = ximage.Image(64, 48, bytes(min(v + 1, 255) if v < 255 else 254 for v in base.data))
        one_spot = bytearray(base.data)
        one_spot[0] = (one_spot[0] + 128) % 256
        spotted = ximage.Image(64, 48, bytes(one_spot))
        spot_mse = 128 ** 2 / (64 * 48 * 3)
        cases = [
            # other, psnr, differing pixels at tolerance 0, at tolerance 1
            (base, math.inf, 0, 0),
            (brighter, 10 * math.log10(255 ** 2), 64 * 48, 0),
            (spotted, 10 * math.log10(255 ** 2 / spot_mse), 1, 1),
        ]
        for other, expected_psnr, strict, tolerant in cases:
            with self.subTest(expected_psnr=expected_psnr):
                self.assertAlmostEqual(ximage.psnr(base, other), expected_psnr, places=9)
                self.assertEqual(ximage.count_different(base, other), strict)
                self.assertEqual(ximage.count_different(base, other, tolerance=1), tolerant)
                self.assertEqual(ximage.equal(base, other), strict == 0)

    def test_sizes_must_match(self):
        with self.assertRaises(ValueError):
            ximage.psnr(ximage.Image.solid(2, 2, RED), ximage.Image.solid(2, 3, RED))
        with self.assertRaises(ValueError):
            ximage.count_different(ximage.Image.solid(2, 2, RED), ximage.Image.solid(3, 2, RED))

    def test_crop_and_pixel(self):
        picture = random_image(10, 8, seed=6)
        part = picture.crop(3, 2, 4, 5)
        self.assertEqual(part.size, (4, 5))
        self.assertEqual([part.pixel(x, y) for x in range(4) for y in range(5)],
                         [picture.pixel(x + 3, y + 2) for x in range(4) for y in range(5)])
        with self.assertRaises(ValueError):
            picture.crop(8, 0, 3, 1)


if __name__ == "__main__":
    unittest.main()
