#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs: small movies of every kind the toolbox meets, a few of
them broken by hand, and typical paths, numbers and pictures for the other targets.

    python3 fuzz/make-seeds.py --mkmovie build-fuzz/bin/mkmovie --out build-fuzz/seeds

Makes OUT/movie, OUT/paths, OUT/conversions and OUT/bmpwriter afresh. The movies come from the
project's movie maker and from ffmpeg's test sources, all under a second and tiny, so that the
fuzzer spends its time on the files' structure rather than on decoding pictures.
"""

import argparse
import random
import shutil
import struct
import subprocess
import sys
from pathlib import Path

# mkmovie's options for each of its codecs: its smallest picture, a few frames.
MKMOVIE_SEEDS = {
    "mk-h264-bframes.mov": ["--codec", "h264", "--frames", "8", "--gop", "4", "--bframes", "2"],
    "mk-h264-silent.mov": ["--codec", "h264", "--frames", "5", "--no-audio"],
    "mk-mjpeg.mov": ["--codec", "mjpeg", "--frames", "4", "--no-audio"],
    "mk-prores.mov": ["--codec", "prores", "--frames", "3", "--no-audio"],
    "mk-png.mov": ["--codec", "png", "--frames", "2"],
    "mk-raw.mov": ["--codec", "raw", "--frames", "2", "--no-audio"],
}

PICTURE = ["-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=0.6"]
SOUND = ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=0.6"]
H264 = ["-c:v", "libx264", "-preset", "ultrafast", "-g", "3", "-pix_fmt", "yuv420p"]
AAC = ["-c:a", "aac", "-b:a", "16k"]
MPEG1 = ["-c:v", "mpeg1video", "-r", "25", "-g", "3"]
MPEG2 = ["-c:v", "mpeg2video", "-r", "25", "-g", "4", "-bf", "2"]
MP2 = ["-c:a", "mp2", "-b:a", "32k", "-ar", "32000"]

# ffmpeg's arguments after the inputs, and the inputs, for each seed.
FFMPEG_SEEDS = {
    "ff-faststart.mov": (PICTURE + SOUND, H264 + AAC + ["-movflags", "+faststart"]),
    "ff-moov-at-end.mov": (PICTURE + SOUND, ["-c:v", "mjpeg", "-q:v", "8", "-c:a", "pcm_s16le"]),
    "ff-fragmented.mp4": (PICTURE + SOUND, H264 + AAC + ["-movflags", "frag_keyframe+empty_moov"]),
    # Fragments whose data is placed from their own start, so that they can be moved whole.
    "ff-fragmented-moof.mp4": (PICTURE, H264 + ["-movflags", "frag_keyframe+empty_moov+default_base_moof"]),
    # The picture starts late: an empty edit before the video track's media.
    "ff-edit-offset.mov": (["-itsoffset", "0.3"] + PICTURE + SOUND, ["-map", "0:v", "-map", "1:a"] + H264 + AAC),
    "ff-tracks.mov": (
        PICTURE + ["-f", "lavfi", "-i", "smptebars=size=32x24:rate=5:duration=0.6"] + SOUND
        + ["-f", "lavfi", "-i", "sine=frequency=880:sample_rate=8000:duration=0.4"],
        ["-map", "0:v", "-map", "1:v", "-map", "2:a", "-map", "3:a"] + H264 + AAC,
    ),
    "ff-sound-only.m4a": (SOUND, AAC),
    "ff-sound-only.mov": (SOUND, ["-c:a", "pcm_s16le"]),
    "ff-matroska.mkv": (PICTURE + SOUND, H264 + AAC),
    "ff-webm.webm": (PICTURE + SOUND, ["-c:v", "libvpx", "-deadline", "realtime", "-c:a", "libopus", "-b:a", "16k"]),
    "ff-avi-bframes.avi": (PICTURE + SOUND, ["-c:v", "mpeg4", "-bf", "2", "-g", "4", "-c:a", "pcm_s16le"]),
    "ff-odd-size-png.mov": (["-f", "lavfi", "-i", "testsrc=size=33x17:rate=5:duration=0.6"], ["-c:v", "png"]),
    "ff-anamorphic.mov": (PICTURE, H264 + ["-vf", "setsar=2"]),
    "ff-rotated.mov": (PICTURE, H264 + ["-metadata:s:v:0", "rotate=90"]),
    "ff-variable-rate.mov": (PICTURE, H264 + ["-vf", "select='not(mod(n,3))'", "-fps_mode", "vfr"]),
    # Forty frames in groups of eight with B-frames: steps and seeks cross groups.
    "ff-groups-bframes.mov": (
        ["-f", "lavfi", "-i", "testsrc=size=64x48:rate=40:duration=1"],
        H264 + ["-g", "8", "-bf", "2"],
    ),
    # The containers without an index, whose frame table comes from reading their packets.
    "ff-mpeg1-system.mpg": (PICTURE + SOUND, MPEG1 + MP2 + ["-f", "mpeg"]),
    "ff-mpeg2-program.mpg": (PICTURE + SOUND, MPEG2 + MP2 + ["-f", "vob"]),
    "ff-mpeg2-video.m2v": (PICTURE, MPEG2 + ["-f", "mpeg2video"]),
    "ff-transport-h264.ts": (PICTURE + SOUND, H264 + ["-bf", "2"] + AAC + ["-f", "mpegts"]),
    "ff-transport-mpeg2.ts": (PICTURE + SOUND, MPEG2 + MP2 + ["-f", "mpegts"]),
    "ff-theora.ogv": (PICTURE + SOUND, ["-c:v", "libtheora", "-g", "3", "-c:a", "libvorbis", "-f", "ogg"]),
    "ff-vorbis.ogg": (SOUND, ["-c:a", "libvorbis", "-f", "ogg"]),
    # The other single-file containers with timing of their own.
    "ff-animated.gif": (PICTURE, ["-c:v", "gif", "-f", "gif"]),
    "ff-still.gif": (PICTURE, ["-c:v", "gif", "-frames:v", "1", "-f", "gif"]),
    # DV's frames have a fixed size (PAL's 144,000 bytes), so two of them.
    "ff-dv.dv": (
        ["-f", "lavfi", "-i", "testsrc=size=720x576:rate=25:duration=0.08"] + SOUND,
        ["-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-ar", "48000", "-ac", "2", "-f", "dv"],
    ),
    "ff-flash.flv": (PICTURE + SOUND, ["-c:v", "flv1", "-g", "3", "-c:a", "adpcm_swf", "-ar", "11025", "-f", "flv"]),
    "ff-windows.wmv": (PICTURE + SOUND, ["-c:v", "wmv2", "-g", "3", "-c:a", "wmav2", "-b:a", "32k", "-f", "asf"]),
    "ff-real.rm": (PICTURE, ["-c:v", "rv20", "-g", "3", "-f", "rm"]),
    "ff-yuv4mpeg.y4m": (PICTURE, ["-pix_fmt", "yuv420p", "-frames:v", "3", "-f", "yuv4mpegpipe"]),
    # The picture codecs of cameras and editing rooms, and their formats beyond 8-bit 4:2:0.
    "ff-hevc.mov": (PICTURE, ["-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=none",
                              "-g", "3", "-tag:v", "hvc1"]),
    "ff-av1.mp4": (PICTURE, ["-c:v", "libaom-av1", "-cpu-used", "8", "-usage", "realtime", "-g", "3"]),
    "ff-vp9-444.webm": (PICTURE, ["-c:v", "libvpx-vp9", "-pix_fmt", "yuv444p", "-deadline", "realtime", "-g", "3"]),
    "ff-prores-4444.mov": (PICTURE, ["-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le"]),
    # DNxHR's smallest picture.
    "ff-dnxhr.mov": (["-f", "lavfi", "-i", "testsrc=size=256x120:rate=10:duration=0.2"],
                     ["-c:v", "dnxhd", "-profile:v", "dnxhr_lb", "-pix_fmt", "yuv422p"]),
    # Sound laid out as the toolbox meets it less often.
    "ff-sound-5.1.mov": (PICTURE + SOUND, ["-c:v", "mjpeg", "-c:a", "pcm_s16le", "-ac", "6"]),
    "ff-sound-u8-mono.mov": (PICTURE + SOUND, ["-c:v", "mjpeg", "-c:a", "pcm_u8", "-ac", "1", "-ar", "11025"]),
    "ff-sound-aac-3.mov": (PICTURE + SOUND, ["-c:v", "mjpeg", "-c:a", "aac", "-ac", "3"]),
    # A timecode track beside the picture.
    "ff-timecode.mov": (PICTURE, ["-c:v", "mjpeg", "-timecode", "01:00:00:00"]),
}


def run(command):
    result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"make-seeds: {' '.join(command)} failed:\n{result.stderr[-2000:]}")


def make_movies(mkmovie, folder):
    for name, options in MKMOVIE_SEEDS.items():
        run([mkmovie, "--out", str(folder / name), "--size", "160x120", "--fps", "10"] + options)
    for name, (inputs, outputs) in FFMPEG_SEEDS.items():
        run(["ffmpeg", "-nostdin", "-v", "error", "-y"] + inputs + outputs + ["-shortest", str(folder / name)])
    # A copy cut between keyframes: the edit list starts inside the media.
    run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-ss", "0.25", "-i", str(folder / "ff-faststart.mov"),
         "-c", "copy", str(folder / "ff-edit-cut.mov")])
    # A text track beside the picture.
    subtitles = folder / "text.srt"
    subtitles.write_text("1\n00:00:00,000 --> 00:00:00,500\nhello\n")
    run(["ffmpeg", "-nostdin", "-v", "error", "-y"] + PICTURE + ["-i", str(subtitles), "-c:v", "mjpeg", "-c:s", "mov_text",
         str(folder / "ff-text.mov")])
    subtitles.unlink()


def atom_offset(data, kind):
    """The offset of the first atom of that kind, found by its type among the bytes."""
    at = data.find(kind.encode())
    return at - 4 if at >= 4 else None


def boxes_in(data, start, end):
    """(type, start, end) of each box that fills data[start:end]."""
    at, found = start, []
    while at + 8 <= end:
        size, kind = struct.unpack(">I4s", data[at : at + 8])
        if size < 8 or at + size > end:
            break
        found.append((kind.decode("latin-1"), at, at + size))
        at += size
    return found


def with_edit_list(data, entries):
    """The movie with every track's edit list replaced by one of that many one-tick edits."""
    return with_edits(data, [(1, n % 50) for n in range(entries)])


def with_edits(data, edits):
    """The movie with every track's edit list replaced by these (duration, media time) edits, each
    box around it resized; the movie's header must follow its media, whose offsets stay."""
    elst = struct.pack(">II", 0, len(edits)) + b"".join(struct.pack(">IiI", length, at, 0x10000) for length, at in edits)
    edts = struct.pack(">I4s", 16 + len(elst), b"edts") + struct.pack(">I4s", 8 + len(elst), b"elst") + elst

    def rebuilt(start, end, inside):
        out = b""
        for kind, at, stop in boxes_in(data, start, end):
            if kind == "edts" and inside == "trak":
                continue
            if kind in ("moov", "trak"):
                body = rebuilt(at + 8, stop, kind)
                out += struct.pack(">I4s", 8 + len(body), kind.encode()) + body
            else:
                out += data[at:stop]
            if kind == "tkhd":
                out += edts
        return out

    return rebuilt(0, len(data), "")


def chunk_offsets_64(data):
    """The movie with each track's 32-bit chunk offsets (stco) stored as 64-bit ones (co64), as
    files past 4 GB have them; the movie's header must follow its media."""

    def rebuilt(start, end):
        out = b""
        for kind, at, stop in boxes_in(data, start, end):
            if kind in ("moov", "trak", "mdia", "minf", "stbl"):
                body = rebuilt(at + 8, stop)
                out += struct.pack(">I4s", 8 + len(body), kind.encode()) + body
            elif kind == "stco":
                count = struct.unpack(">I", data[at + 12 : at + 16])[0]
                offsets = struct.unpack(f">{count}I", data[at + 16 : at + 16 + 4 * count])
                body = data[at + 8 : at + 16] + b"".join(struct.pack(">Q", offset) for offset in offsets)
                out += struct.pack(">I4s", 8 + len(body), b"co64") + body
            else:
                out += data[at:stop]
        return out

    return rebuilt(0, len(data))


def reference_movie(target):
    """A reference movie: a header that only names another movie file, with no tracks of its own."""
    box = lambda kind, body: struct.pack(">I4s", 8 + len(body), kind) + body
    name = target.encode() + b"\0"
    rdrf = box(b"rdrf", struct.pack(">I4sI", 0, b"url ", len(name)) + name)
    ftyp = box(b"ftyp", b"qt  " + struct.pack(">I", 0x200) + b"qt  ")
    return ftyp + box(b"moov", box(b"rmra", box(b"rmda", rdrf)))


def broken_variants(folder):
    """Hand-broken copies: cut short, and the tables that the toolbox trusts most damaged."""
    rng = random.Random(1)
    good = (folder / "ff-faststart.mov").read_bytes()
    reordered = (folder / "mk-h264-bframes.mov").read_bytes()  # the only one with B-frames' ctts
    variants = {
        "broken-cut-half.mov": good[: len(good) // 2],
        "broken-cut-in-moov.mov": good[: atom_offset(good, "moov") + 300],
        "broken-avi-cut.avi": (folder / "ff-avi-bframes.avi").read_bytes()[:3000],
        "broken-mkv-cut.mkv": (folder / "ff-matroska.mkv").read_bytes()[:1500],
        "broken-program-cut.mpg": (folder / "ff-mpeg2-program.mpg").read_bytes()[:5000],
        "broken-transport-cut.ts": (folder / "ff-transport-h264.ts").read_bytes()[:3000],
        "broken-ogg-cut.ogv": (folder / "ff-theora.ogv").read_bytes()[:6000],
        # Past the edits a movie is opened with: its frames as they are.
        "broken-elst-long.mov": with_edit_list((folder / "ff-edit-cut.mov").read_bytes(), 1500),
        # Sound edits: an empty edit, two spans of the media out of order, a span at half speed's
        # length. Durations are in the movie's time scale (1000 for ffmpeg's files), media times
        # in each track's own, so they land differently in each track.
        "edits-several.mov": with_edits((folder / "ff-moov-at-end.mov").read_bytes(),
                                        [(100, -1), (200, 3000), (150, 0), (100, 1000)]),
        "edits-sixty-four-bit.mov": chunk_offsets_64((folder / "ff-moov-at-end.mov").read_bytes()),
        "reference-movie.mov": reference_movie("other movie.mov"),
    }
    # Entry counts sit 8 bytes into each table (after its size, type, version and flags);
    # stsz has its common sample size first.
    count_at = {"stts": 12, "stsz": 16, "stsc": 12, "stco": 12, "ctts": 12, "elst": 12, "stss": 12}
    for kind, at in count_at.items():
        source = reordered if kind == "ctts" else good
        offset = atom_offset(source, kind)
        if offset is None:
            continue
        for label, value in (("huge", 0xFFFFFFF0), ("zero", 0)):
            data = bytearray(source)
            data[offset + at : offset + at + 4] = struct.pack(">I", value)
            variants[f"broken-{kind}-count-{label}.mov"] = bytes(data)
    # A sync-sample table whose first entry names a later frame than the first.
    offset = atom_offset(good, "stss")
    if offset is not None:
        data = bytearray(good)
        data[offset + 16 : offset + 20] = struct.pack(">I", 3)
        variants["broken-stss-first.mov"] = bytes(data)
    # A first sample size 100 bytes too large, which shifts the rest of its chunk.
    offset = atom_offset(good, "stsz")
    if offset is not None:
        data = bytearray(good)
        first = struct.unpack(">I", data[offset + 20 : offset + 24])[0]
        data[offset + 20 : offset + 24] = struct.pack(">I", first + 100)
        variants["broken-stsz-first.mov"] = bytes(data)
    # A fragment's run that claims more samples than the file has bytes.
    fragmented = bytearray((folder / "ff-fragmented.mp4").read_bytes())
    offset = atom_offset(fragmented, "trun")
    if offset is not None:
        fragmented[offset + 12 : offset + 16] = struct.pack(">I", 0x01FFFFFF)
        variants["broken-trun-count-huge.mp4"] = bytes(fragmented)
    # The fragments stored last first, each still whole.
    source = (folder / "ff-fragmented-moof.mp4").read_bytes()
    top = boxes_in(source, 0, len(source))
    head = b"".join(source[at:end] for kind, at, end in top if kind not in ("moof", "mdat", "mfra"))
    pieces, current = [], b""
    for kind, at, end in top:
        if kind == "moof" and current:
            pieces.append(current)
            current = b""
        if kind in ("moof", "mdat"):
            current += source[at:end]
    pieces.append(current)
    variants["broken-fragments-reversed.mp4"] = head + b"".join(reversed(pieces))
    for kind in ("moov", "stts", "stsz", "stsd", "mdhd", "tkhd", "avcC"):
        offset = atom_offset(good, kind)
        if offset is None:
            continue
        size = struct.unpack(">I", good[offset : offset + 4])[0]
        data = bytearray(good)
        for _ in range(6):
            position = offset + 8 + rng.randrange(max(1, min(size, len(good) - offset) - 8))
            data[position] ^= 1 << rng.randrange(8)
        variants[f"broken-{kind}-flipped.mov"] = bytes(data)
    for name, data in variants.items():
        (folder / name).write_bytes(data)


def write_all(folder, inputs):
    for index, data in enumerate(inputs):
        (folder / f"seed-{index:02d}").write_bytes(data)


# The first byte: bit 0 the separator '\', bits 1-2 how many delimiter characters follow.
PATH_SEEDS = [
    b"\x00/home/u/shot.bmp",
    b"\x01C:\\dir\\sub\\clip.bmp",
    b"\x01\\\\srv\\share\\dir\\clip.bmp",
    b"\x01C:\\",
    b"\x01C:\\a\\\\b\\clip.bmp",
    b"\x00clip.jp",
    b"\x00clip.jpeg",
    b"\x00clip.",
    b"\x00name.bm\x00p",
    b"\x02,a,b,,c",
    b"\x06;,/dir/a;b,c",
    bytes([21 << 3 | 2]) + b"//a/b.bmp",
    bytes([22 << 3 | 2]) + b"/a/b",
]

# A number's text, then after a newline the digit pattern for FormatNumber.
CONVERSION_SEEDS = [
    b"12", b"  2.5 \n0", b"-3.5\n0000", b"1e3\n0.00", b"1.5E+20\n0", b".5\n.0", b"5.", b"&H10", b"",
    b"1e400", b"4.9e-324\n0.000", b"32767.5\n0", b"-32768.5", b"2.345\n0.00", b"0.125\n0.00",
    b"-0.004\n0.00", b"123456789012345678\n0", b"\t+7e-5\t\n00.0000", b"1.2.3", b"9\n0#0",
]


def picture_seed(width, height, format_index, content=b"\x10\x80\xf0\x20\x40"):
    wide = 0x80 | (width >> 8) if width > 255 else 0
    return bytes([width & 0xFF, wide, height, format_index]) + content


# Widths around the sixteen- and four-pixel loops, every pixel format, and a picture big enough
# for the writer's pieces to fill more than once.
BMP_SEEDS = [picture_seed(w, h, f) for f, (w, h) in enumerate([(1, 1), (15, 2), (16, 3), (17, 5), (4, 1), (255, 7),
                                                                   (3, 3), (33, 9), (64, 2), (7, 7), (5, 4), (2, 2)])]
BMP_SEEDS += [picture_seed(0, 5, 0), picture_seed(9, 0, 0), picture_seed(2047, 63, 0, bytes(range(256)))]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mkmovie", required=True, help="the movie maker's program")
    parser.add_argument("--out", required=True, help="the folder to make the seed folders in")
    args = parser.parse_args()
    out = Path(args.out)
    folders = {name: out / name for name in ("movie", "paths", "conversions", "bmpwriter")}
    for folder in folders.values():
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
    make_movies(args.mkmovie, folders["movie"])
    broken_variants(folders["movie"])
    write_all(folders["paths"], PATH_SEEDS)
    write_all(folders["conversions"], CONVERSION_SEEDS)
    write_all(folders["bmpwriter"], BMP_SEEDS)
    for name, folder in folders.items():
        files = list(folder.iterdir())
        print(f"make-seeds: {len(files):3d} seeds for {name:12s} {sum(f.stat().st_size for f in files):8d} bytes")


if __name__ == "__main__":
    main()
