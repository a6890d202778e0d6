#!/usr/bin/env python3
"""Makes the thumbnails of chat pictures for the messaging service, outside its event loop.

The service starts this worker and listens on a Unix socket for it; the worker connects and reads
one job a line, {"id", "source", "target"} in JSON, and answers each with {"id", "ok"} or
{"id", "ok": false, "reason"}, in the order the jobs end. A few jobs run at once, each an ffmpeg
of its own. Before anything is decoded the picture's header gives its size: a picture of more
than --max-pixels pixels is refused, except a JPEG, which is decoded at 1/2, 1/4 or 1/8 of its
size when that brings it under the limit. The worker ends when the service closes the socket,
and takes its running ffmpegs with it.

    thumbnailer.py SOCKET [--size 200] [--max-pixels 25000000] [--jobs 2] [--timeout 20]
"""

import argparse
import concurrent.futures
import json
import os
import signal
import socket
import struct
import subprocess
import sys
import threading

# How far into a JPEG its frame header is looked for: the segments before it (metadata, an
# embedded preview) are skipped by their lengths, but not forever.
MAX_JPEG_SEGMENTS = 256
HEADER_BYTES = 64


class Refused(Exception):
    """The file gets no thumbnail; the reason goes back to the service."""


def jpeg_size(f):
    f.seek(2)
    for _ in range(MAX_JPEG_SEGMENTS):
        marker = f.read(2)
        while len(marker) == 2 and marker[0] == 0xFF and marker[1] == 0xFF:  # fill bytes
            marker = marker[1:] + f.read(1)
        if len(marker) < 2 or marker[0] != 0xFF:
            break
        kind = marker[1]
        if kind == 0x01 or 0xD0 <= kind <= 0xD7:  # no length follows
            continue
        if kind in (0xD9, 0xDA):  # the end, or the image data before any frame header
            break
        length_bytes = f.read(2)
        if len(length_bytes) < 2:
            break
        (length,) = struct.unpack(">H", length_bytes)
        if length < 2:
            break
        if 0xC0 <= kind <= 0xCF and kind not in (0xC4, 0xC8, 0xCC):  # a start of frame
            frame = f.read(5)
            if len(frame) < 5:
                break
            _, height, width = struct.unpack(">BHH", frame)
            return width, height
        f.seek(length - 2, os.SEEK_CUR)
    raise Refused("the JPEG has no readable frame header")


def webp_size(header):
    chunk = header[12:16]
    if chunk == b"VP8 " and len(header) >= 30:
        width, height = struct.unpack("<HH", header[26:30])
        return width & 0x3FFF, height & 0x3FFF
    if chunk == b"VP8L" and len(header) >= 25:
        (bits,) = struct.unpack("<I", header[21:25])
        return (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1
    if chunk == b"VP8X" and len(header) >= 30:
        return (int.from_bytes(header[24:27], "little") + 1, int.from_bytes(header[27:30], "little") + 1)
    raise Refused("the WebP picture has no readable header")


def picture_kind_and_size(path):
    """('jpeg' | 'png' | 'gif' | 'bmp' | 'webp', width, height) from the file's header alone."""
    with open(path, "rb") as f:
        header = f.read(HEADER_BYTES)
        if header.startswith(b"\xff\xd8"):
            return ("jpeg", *jpeg_size(f))
    if header.startswith(b"\x89PNG\r\n\x1a\n") and header[12:16] == b"IHDR" and len(header) >= 24:
        return ("png", *struct.unpack(">II", header[16:24]))
    if header[:6] in (b"GIF87a", b"GIF89a") and len(header) >= 10:
        return ("gif", *struct.unpack("<HH", header[6:10]))
    if header.startswith(b"BM") and len(header) >= 26:
        (info_size,) = struct.unpack("<I", header[14:18])
        if info_size == 12:  # the oldest header: 16-bit sizes
            return ("bmp", *struct.unpack("<HH", header[18:22]))
        width, height = struct.unpack("<ii", header[18:26])
        return "bmp", abs(width), abs(height)  # a negative height means top-down rows
    if header.startswith(b"RIFF") and header[8:12] == b"WEBP":
        return ("webp", *webp_size(header))
    raise Refused("the file is not a picture")


# ffmpeg's reader for each kind, named so that it decodes the file as the kind its header was read
# as, never as whatever else it might also look like.
DEMUXERS = {"jpeg": "jpeg_pipe", "png": "png_pipe", "gif": "gif", "bmp": "bmp_pipe", "webp": "webp_pipe"}


def decoding_options(kind, width, height, max_pixels):
    """The input options that keep the decoded picture within max_pixels, or Refused."""
    if width <= 0 or height <= 0:
        raise Refused(f"the picture's size {width}x{height} is not valid")
    if width * height <= max_pixels:
        return ["-max_pixels", str(max_pixels)]  # the decoder's own check, should a header lie
    if kind == "jpeg":
        for reduction in (1, 2, 3):
            scaled = -(-width >> reduction) * -(-height >> reduction)
            if scaled <= max_pixels:
                return ["-lowres", str(reduction)]
    raise Refused(f"the picture is too large: {width}x{height} pixels, at most {max_pixels} are decoded")


class Worker:
    def __init__(self, args, connection):
        self.args = args
        self.connection = connection
        self.write_lock = threading.Lock()
        self.running = set()  # the ffmpeg processes of the jobs in progress
        self.running_lock = threading.Lock()

    def answer(self, reply):
        line = (json.dumps(reply) + "\n").encode()
        with self.write_lock:
            try:
                self.connection.sendall(line)
            except OSError:
                pass  # the service is gone; the reading loop ends the worker

    def run_ffmpeg(self, command):
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE)
        with self.running_lock:
            self.running.add(process)
        try:
            _, errors = process.communicate(timeout=self.args.timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            raise Refused(f"the picture was not decoded within {self.args.timeout} s")
        finally:
            with self.running_lock:
                self.running.discard(process)
        if process.returncode != 0:
            lines = errors.decode(errors="replace").strip().splitlines()
            raise Refused("the picture could not be decoded" + (f": {lines[-1]}" if lines else ""))

    def make(self, source, target):
        kind, width, height = picture_kind_and_size(source)
        options = decoding_options(kind, width, height, self.args.max_pixels)
        partial = target + ".part"
        size = self.args.size
        try:
            self.run_ffmpeg(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", DEMUXERS[kind], *options,
                             "-i", source, "-frames:v", "1", "-vf",
                             f"scale='min({size},iw)':'min({size},ih)':force_original_aspect_ratio=decrease",
                             "-f", "image2", "-c:v", "mjpeg", partial])
            if os.path.getsize(partial) == 0:
                raise Refused("the picture could not be decoded")
            os.replace(partial, target)
        finally:
            if os.path.exists(partial):
                os.remove(partial)

    def job(self, request):
        reply = {"id": request.get("id"), "ok": True}
        try:
            self.make(str(request["source"]), str(request["target"]))
        except Refused as refusal:
            reply.update(ok=False, reason=str(refusal))
        except (OSError, KeyError) as error:
            reply.update(ok=False, reason=f"the thumbnail could not be made: {error}")
        self.answer(reply)

    def serve(self):
        with concurrent.futures.ThreadPoolExecutor(max_workers=self.args.jobs) as pool:
            for line in self.connection.makefile("rb"):
                try:
                    request = json.loads(line)
                except ValueError:
                    continue
                if isinstance(request, dict):
                    pool.submit(self.job, request)
            # The service closed the socket: what is still decoding is of no use to anyone.
            with self.running_lock:
                for process in self.running:
                    process.kill()
            pool.shutdown(cancel_futures=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("socket", help="the service's Unix socket to connect to")
    parser.add_argument("--size", type=int, default=200, help="the longest side of a thumbnail")
    parser.add_argument("--max-pixels", type=int, default=25_000_000, help="the most pixels decoded")
    parser.add_argument("--jobs", type=int, default=2, help="thumbnails made at once")
    parser.add_argument("--timeout", type=float, default=20, help="seconds an ffmpeg may take")
    args = parser.parse_args()
    # Started from the service, this process inherits its descriptors, listening ports included:
    # holding them would keep the ports from a restarted service.
    os.closerange(3, os.sysconf("SC_OPEN_MAX"))
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        connection.connect(args.socket)
    except OSError as error:
        sys.exit(f"thumbnailer: cannot connect to {args.socket}: {error}")
    Worker(args, connection).serve()


if __name__ == "__main__":
    main()
