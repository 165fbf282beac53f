"""Numbers as text, against Python's own correctly rounded conversions."""

import random
import struct

import numpy as np
import pytest

AWKWARD = [0.0, -0.0, 0.5, 1.5, 2.5, 0.125, 0.375, 2.675, 1.005, 0.1 + 0.2, 1 / 3, -0.004, 9.995, 99999.5, 1e-5, 1e-4]
AWKWARD += [1e5, 1e15, 1e16, 1e21, 1e23, 123456789.125, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308]


def short_exponent(text):
    digits, exponent = text.split("e")
    return f"{digits}e{int(exponent)}"


ORACLES = {
    "{}": lambda x: np.format_float_positional(x, trim="-"),
    "{:.0}": lambda x: f"{x:.0f}",
    "{:.2}": lambda x: f"{x:.2f}",
    "{:+09.3}": lambda x: f"{x:+09.3f}",
    "{:e}": lambda x: short_exponent(np.format_float_scientific(x, trim="-")),
    "{:.18e}": lambda x: short_exponent(f"{x:.18e}"),
    "{:?}": lambda x: short_exponent(repr(x)) if "e" in repr(x) else repr(x),
}


@pytest.mark.parametrize("pattern", ORACLES)
def test_formats_agree_with_python(program, pattern):
    any_bits = struct.unpack("<300d", random.Random(1).randbytes(2400))
    values = AWKWARD + [x for x in any_bits if np.isfinite(x)]
    printed = program("format_numbers", stdin="".join(f"{pattern}\t{x!r}\n" for x in values))
    assert printed.splitlines() == [ORACLES[pattern](x) for x in values]


def test_floats_are_written_as_floats(program):
    any_bits = struct.unpack("<300f", random.Random(2).randbytes(1200))
    values = [0.1, 0.3, 1e-5, 1e5, 16777217.0, 3.4028234663852886e38, 1.401298464324817e-45] + [
        x for x in any_bits if np.isfinite(x)
    ]
    printed = program("format_numbers", stdin="".join(f"{{}}\t{x!r}\tfloat\n" for x in values))
    assert printed.splitlines() == [np.format_float_positional(np.float32(x), trim="-") for x in values]
