"""Sample movies for end-to-end tests, and FFmpeg's own decode of their frames as references."""

import os
import subprocess

from xharness import Image, bin_path

# The conversion the toolbox draws with: swscale's bicubic, full-chroma conversion to 32-bit RGB.
TOOLBOX_SCALE_FLAGS = "bicubic+full_chroma_int"


def make_movie(path, size="320x240", fps=25, seconds=None, frames=None, codec="h264", extra=()):
    """Writes a sample movie with mkmovie; returns its path."""
    argv = [bin_path("mkmovie"), "--out", path, "--size", size, "--fps", str(fps), "--codec", codec]
    if frames is not None:
        argv += ["--frames", str(frames)]
    else:
        argv += ["--seconds", str(seconds if seconds is not None else 2)]
    subprocess.run(argv + list(extra), check=True)
    return path


def reference_frame(movie, index, width, height, flags=TOOLBOX_SCALE_FLAGS):
    """Frame `index` of the movie as FFmpeg decodes and converts it, an Image of RGB pixels."""
    out = subprocess.run(
        ["ffmpeg", "-loglevel", "error", "-i", movie, "-an",
         "-vf", f"select=eq(n\\,{index}),scale=flags={flags},format=bgra",
         "-frames:v", "1", "-f", "rawvideo", "-"],
        check=True, stdout=subprocess.PIPE).stdout
    if len(out) != width * height * 4:
        raise AssertionError(f"ffmpeg gave {len(out)} bytes for a {width}x{height} frame")
    rgb = bytearray(width * height * 3)
    rgb[0::3] = out[2::4]
    rgb[1::3] = out[1::4]
    rgb[2::3] = out[0::4]
    return Image(width, height, bytes(rgb))


def frame_number(image, directory):
    """The frame number a picture carries, read by the framecode tool; None when unreadable."""
    path = os.path.join(directory, "picture.ppm")
    image.save_ppm(path)
    result = subprocess.run([bin_path("framecode"), "read", path], stdout=subprocess.PIPE, text=True)
    return int(result.stdout.strip()) if result.returncode == 0 else None
