#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target (fuzz/corpus/<target>/).

The byte layouts are those that fuzz_bytes.c and check_entry.c read.  Exact
values go in through the raw forms: a size as 224 then 8 bytes of a double,
a side as 240 then 4 bytes of an int, an element of the special regime as
232 then 8 bytes of a double (all big-endian).
"""
import random
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

SMALL_INT, WIDE_INT, DYADIC, NEAR_LIMIT, SINGLE, FULL, SPECIAL, TIES, INT_BREAK = range(9)
NAN = float("nan")
INF = float("inf")


def size(x):
    return bytes([224]) + struct.pack(">d", x)


def side(n):
    return bytes([240]) + struct.pack(">i", n)


def small_ints(values):
    """Elements of the small-integer regime: byte v means v - 40, and a
    multiple of 5 means 0."""
    out = bytearray()
    for v in values:
        if v == 0:
            out.append(0)
        else:
            b = v + 40
            assert 0 < b < 256 and b % 5 != 0, v
            out.append(b)
    return bytes(out)


def exact(values):
    """Elements of the special regime given exactly."""
    return b"".join(bytes([232]) + struct.pack(">d", v) for v in values)


def image(regime, body=b"", e=0, shift=2):
    return bytes([regime, e, shift]) + body


def filled(regime, count, seed=1):
    """A whole image of count elements in a regime, every element's bytes
    given, so that whatever follows the image is read as the next field."""
    rng = random.Random(seed)
    if regime == SMALL_INT:
        body = bytes(rng.randrange(256) for _ in range(count))
    elif regime == WIDE_INT:
        body = bytes(rng.randrange(256) for _ in range(2 * count))
    elif regime == FULL:
        body = b"".join(bytes([255]) + rng.getrandbits(64).to_bytes(8, "big") for _ in range(count))
    else:
        raise ValueError(regime)
    return image(regime, body)


def colmajor(rows):
    return [rows[r][c] for c in range(len(rows[0])) for r in range(len(rows))]


EXAMPLE = colmajor([[3, 0, 0], [0, 6, 0], [0, 0, -1]])


def kernel_seeds(arg):
    """arg(x) encodes the size or side for the case."""
    return {
        "empty_0x5": bytes([0, 5]) + arg("size", 3) + image(SMALL_INT),
        "empty_4x0": bytes([4, 0]) + arg("size", 3) + image(SMALL_INT),
        "one_by_one": bytes([1, 1]) + arg("size", 1) + image(SMALL_INT, small_ints([7])),
        "example_3x3": bytes([3, 3]) + arg("size", 3) + image(SMALL_INT, small_ints(EXAMPLE)),
        "example_3x3_size4": bytes([3, 3]) + arg("size", 4) + image(SMALL_INT, small_ints(EXAMPLE)),
        "nan_size": bytes([8, 8]) + arg("nan", 0) + image(SMALL_INT),
        "huge_size": bytes([6, 7]) + arg("huge", 0) + image(WIDE_INT),
        "integer_40x33": bytes([40, 33]) + arg("size", 5) + image(WIDE_INT),
        "dyadic_tiny": bytes([20, 20]) + arg("size", 3) + image(DYADIC, e=0),
        "dyadic_huge": bytes([20, 20]) + arg("size", 7) + image(DYADIC, e=21),
        "near_limit": bytes([30, 30]) + arg("size", 61) + image(NEAR_LIMIT, shift=2),
        "single_values": bytes([25, 31]) + arg("size", 4) + image(SINGLE),
        "full_precision": bytes([64, 64]) + arg("size", 9) + image(FULL),
        "specials": bytes([12, 12]) + arg("size", 3) + image(SPECIAL, exact(
            [0.0, -0.0, NAN, INF, -INF, 5e-324, 1.7976931348623157e308, 1.7976931348623157e308,
             -1e6, -2e6, 2.2250738585072014e-308, 1.0])),
        "signed_zero_ties": bytes([16, 16]) + arg("size", 3) + image(TIES),
        "one_value_breaks": bytes([33, 17]) + arg("size", 5) + image(INT_BREAK),
        "even_side": bytes([10, 10]) + arg("size", 4) + image(SMALL_INT),
        "band_limit": bytes([7, 40]) + arg("size", 3) + image(SMALL_INT),
    }


def fill_extra():
    """Images larger than 64 (a shape byte of 240 + k means 65 + 36 k):
    several strips of rows for the ordered sums, a neighbourhood spanning
    a larger image; each within the target's bound on the reference's work
    (elements times the clipped window: 2^22)."""
    return {
        "spanning_101x20": bytes([241, 20]) + size(1000.0) + image(WIDE_INT),
        "general_strips_605x13": bytes([255, 13]) + size(7.0) + image(FULL),
        "general_strips_497x4": bytes([252, 4]) + size(201.0) + image(FULL),
        # 239 first: a large integer image against exact window sums (rows
        # 512 + 2 a, cols 128 + b % 128, half 32 + 2 c); the elements follow
        # from the generator.  With half 152 on 512 x 255 the box pass
        # works without its ring of columns; half 542 on 1022 x 255 spans
        # every column.
        "large_integer_ring": bytes([239, 0, 0, 0]),
        "large_integer_no_ring": bytes([239, 0, 127, 60]),
        "large_integer_spanning": bytes([239, 255, 127, 255]),
    }


def filter_extra():
    """A tall image (a shape byte of 255 means 4265 rows): two strips of rows."""
    return {
        "tall_strips_side1": bytes([255, 7]) + side(1) + image(WIDE_INT),
        "tall_strips_side3": bytes([255, 7]) + side(3) + image(TIES),
    }


def fill_arg(kind, v):
    return size({"size": float(v), "nan": NAN, "huge": 2147483648.0}[kind])


def filter_arg(kind, v):
    return side({"size": int(v), "nan": -2147483648, "huge": 2147483647}[kind])


# ---- entry points --------------------------------------------------------

DOUBLE, SINGLE_C, INT8, INT32, LOGICAL, CHAR, CELL, STRUCT, FUNCTION = 0, 10, 11, 15, 19, 20, 21, 22, 23
COUNT2, COUNT0, COUNT1, COUNT3, COUNT4 = 0, 6, 7, 8, 9
PLAIN, COMPLEX, SPARSE, SHAPE_ONLY = 0, 7, 0x38, 0xC0
HUGE_2_31 = 217  # a dimension byte meaning 2^31


def header(count=COUNT2, nlhs=1, refuse=False):
    return bytes([count, nlhs, 15 if refuse else 0])


def img_arg(dims, body=b"", cls=DOUBLE, flags=PLAIN):
    return bytes([cls, flags, len(dims)] + list(dims)) + body


def scalar_size(x, cls=DOUBLE):
    return bytes([cls, PLAIN, 1]) + size(x)


def shaped_size(dims, cls=DOUBLE, body=b""):
    return bytes([cls, PLAIN, 0, len(dims)] + list(dims)) + body


# Nine elements of a class other than double, each +0 (two bytes apiece).
ZEROS9 = bytes(18)


def entry_seeds():
    ex = image(SMALL_INT, small_ints(EXAMPLE))
    return {
        "example_3x3": header() + img_arg([3, 3], ex) + scalar_size(3.0),
        "no_output_requested": header(nlhs=0) + img_arg([3, 3], ex) + scalar_size(3.0),
        "empty_0x0": header() + img_arg([0, 0], image(SMALL_INT)) + scalar_size(3.0),
        "empty_3x0": header() + img_arg([3, 0], image(SMALL_INT)) + scalar_size(3.0),
        "empty_0x4": header() + img_arg([0, 4], image(SMALL_INT)) + scalar_size(3.0),
        "one_by_one": header() + img_arg([1, 1], image(SMALL_INT, small_ints([7]))) + scalar_size(1.0),
        "nan_size": header() + img_arg([9, 9], filled(WIDE_INT, 81)) + scalar_size(NAN),
        "size_3e9": header() + img_arg([9, 9], filled(WIDE_INT, 81)) + scalar_size(3e9),
        "stack_3d": header() + img_arg([12, 10, 3], filled(WIDE_INT, 360)) + scalar_size(3.0),
        "stack_4d": header() + img_arg([9, 8, 2, 2], filled(FULL, 288)) + scalar_size(2.5),
        "scalar_0d": header() + img_arg([], image(SMALL_INT, small_ints([7]))) + scalar_size(3.0),
        "sparse_image": header() + img_arg([5, 5], bytes([3]) + exact([1.0, 2.0, 3.0]), flags=SPARSE)
                        + scalar_size(3.0),
        "cell_size": header() + img_arg([4, 4], filled(SMALL_INT, 16)) + shaped_size([1, 1], CELL),
        "struct_size": header() + img_arg([4, 4], filled(SMALL_INT, 16)) + shaped_size([1, 1], STRUCT),
        "function_size": header() + img_arg([4, 4], filled(SMALL_INT, 16)) + shaped_size([1, 1], FUNCTION),
        "empty_size": header() + img_arg([4, 4], filled(SMALL_INT, 16)) + shaped_size([0, 0]),
        "matrix_size": header() + img_arg([6, 6], filled(SMALL_INT, 36))
                       + shaped_size([2, 2], body=exact([3.0, 9.0, 9.0, 9.0])),
        "int32_size": header() + img_arg([10, 10], filled(SMALL_INT, 100)) + scalar_size(3.0, INT32),
        "char_size": header() + img_arg([10, 10], filled(SMALL_INT, 100)) + scalar_size(3.0, CHAR),
        "logical_size": header() + img_arg([10, 10], filled(SMALL_INT, 100)) + scalar_size(1.0, LOGICAL),
        "no_inputs": header(COUNT0),
        "one_input": header(COUNT1) + img_arg([3, 3], ex),
        "three_inputs": header(COUNT3) + img_arg([3, 3], ex) + scalar_size(3.0) + scalar_size(1.0),
        "single_image": header() + img_arg([3, 3], ZEROS9, cls=SINGLE_C) + scalar_size(3.0),
        "int8_image": header() + img_arg([3, 3], ZEROS9, cls=INT8) + scalar_size(3.0),
        "logical_image": header() + img_arg([3, 3], ZEROS9, cls=LOGICAL) + scalar_size(3.0),
        "char_image": header() + img_arg([3, 3], ZEROS9, cls=CHAR) + scalar_size(3.0),
        "cell_image": header() + img_arg([1, 1], cls=CELL) + scalar_size(3.0),
        "complex_image": header() + img_arg([3, 3], ex, flags=COMPLEX) + scalar_size(3.0),
        "empty_2_31_x_0": header() + img_arg([HUGE_2_31, 0], image(SMALL_INT)) + scalar_size(3.0),
        "empty_0_x_2_31": header() + img_arg([0, HUGE_2_31], image(SMALL_INT)) + scalar_size(3.0),
        "too_large_page": header() + bytes([DOUBLE, SHAPE_ONLY, 3, 1, 0]) + scalar_size(3.0),
        "creation_refused": header(refuse=True) + img_arg([3, 3], ex) + scalar_size(3.0),
    }


def write(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    write("fuzz_fill_positive_mean", {**kernel_seeds(fill_arg), **fill_extra()})
    write("fuzz_max_filter", {**kernel_seeds(filter_arg), **filter_extra()})
    write("fuzz_fillVoids_entry", entry_seeds())
    write("fuzz_greyDilate_entry", entry_seeds())
