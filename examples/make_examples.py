#!/usr/bin/env python3
"""Writes the sample images in this folder. Run from anywhere; needs only Python."""
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent
WIDTH, HEIGHT = 64, 48


def gradient_rgb16():
    """A smooth 16-bit colour ramp, one (r, g, b) tuple per pixel."""
    for y in range(HEIGHT):
        for x in range(WIDTH):
            yield (x * 65535 // (WIDTH - 1), y * 65535 // (HEIGHT - 1), (x + y) * 65535 // (WIDTH + HEIGHT - 2))


def pam_header(depth, maxval, tuple_type):
    return f"P7\nWIDTH {WIDTH}\nHEIGHT {HEIGHT}\nDEPTH {depth}\nMAXVAL {maxval}\nTUPLTYPE {tuple_type}\nENDHDR\n".encode()


def main():
    samples = [s for pixel in gradient_rgb16() for s in pixel]
    header = pam_header(3, 65535, "RGB")
    # What a writer that forgot the byte order produces: little-endian samples.
    (HERE / "gradient-16bit-wrong-order.pam").write_bytes(header + struct.pack(f"<{len(samples)}H", *samples))
    (HERE / "gradient-16bit.pam").write_bytes(header + struct.pack(f">{len(samples)}H", *samples))

    gray = bytes((x * 4 + y) % 256 for y in range(HEIGHT) for x in range(WIDTH))
    (HERE / "gray-8bit.pgm").write_bytes(f"P5\n{WIDTH} {HEIGHT}\n255\n".encode() + gray)

    rows = [" ".join(str(v) for v in (x * 1000, y * 1000, 65535 - x * 1000)) for y in range(4) for x in range(4)]
    (HERE / "tiny-16bit-plain.ppm").write_text("P3\n4 4\n65535\n" + "\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
