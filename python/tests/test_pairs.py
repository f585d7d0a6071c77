"""icv.convert on every pair of the build's pair list (pairs.txt), byte for
byte against the module of the pair as the build tree's icvconv runs it,
under each policy."""

import codecs
import os
import re
import subprocess
from pathlib import Path

import pytest

import icv
from icv import _icv

BUILD_DIR = os.environ.get("ICV_BUILD_DIR")
BIG5 = "BIG5-HKSCS2004"
# icv.convert's policies by icvconv's names.
UNCONVERTIBLE = {"replace": "subst", "drop": "drop", "hex": "hex"}
# A character BIG5-HKSCS:2004 lacks, and the letter and mark that its
# composition reads as one code.
LACKING = "\u0e01"
COMPOSED = "\u00ca\u0304"
COMPOSED_CODE = b"\x88\x62"


def build_pairs():
    if not BUILD_DIR:
        return []
    lines = Path(BUILD_DIR, "pairs.txt").read_text().splitlines()
    return [tuple(line.split()[:2]) for line in lines]


PAIRS = build_pairs()


@pytest.fixture(scope="module")
def icvconv():
    if not BUILD_DIR:
        pytest.skip("ICV_BUILD_DIR names no build tree (run_installed.sh sets it)")
    return Path(BUILD_DIR, "tools", "icvconv")


def python_codec(codeset):
    """Python's codec of a Unicode form, by any of the registry's names."""
    for name in _icv.codeset_names(codeset):
        try:
            return codecs.lookup(name).name
        except LookupError:
            continue
    raise LookupError(f"Python has no codec for {codeset}")


@pytest.fixture(scope="module")
def hkscs(mapping):
    """HKSCS characters of the mapping, as BIG5-HKSCS:2004 bytes and as
    text: one of the BMP, an ordinary Big5 one and one of plane 2."""
    mapped, _ = mapping
    bmp = next(code for code, c in mapped.items() if code[0] < 0xA1 and "\u4e00" <= c <= "\u9fff")
    plane2 = next(code for code, c in mapped.items() if ord(c) >= 0x20000)
    codes = [bmp, b"\xa4\x40", plane2]
    return b"".join(codes), "".join(mapped[code] for code in codes)


@pytest.fixture(scope="module")
def inputs(hkscs):
    """For each source codeset, a text with an illegal sequence in its
    middle, a hex sequence for restoring, and one cut off at its end."""
    codes, text = hkscs

    def damaged(codeset):
        if codeset == BIG5:
            return b"A" + codes + COMPOSED_CODE + b"\x80BIL--80NI--41" + codes
        # A lone surrogate is illegal in every Unicode form.
        unicode_text = "A" + text + COMPOSED + "\udc00B" + LACKING + "IL--80NI--41" + text
        return unicode_text.encode(python_codec(codeset), "surrogatepass")
    made = {}
    for from_code, _ in PAIRS:
        data = damaged(from_code)
        made[from_code] = {"illegal in the middle": data, "cut off at the end": data[:-1]}
    return made


def icvconv_run(icvconv, path, from_code, to_code, illegal, unconvertible, restore_hex):
    restore = [f"--restore-hex={restore_hex}"] if restore_hex else []
    return subprocess.run([str(icvconv), "-j", "1", "-f", from_code, "-t", to_code,
                           f"--illegal={illegal}",
                           f"--unconvertible={UNCONVERTIBLE[unconvertible]}", *restore,
                           str(path)], capture_output=True, check=False)


def test_the_build_lists_pairs():
    if not BUILD_DIR:
        pytest.skip("ICV_BUILD_DIR names no build tree (run_installed.sh sets it)")
    assert (BIG5, "UTF-16LE") in PAIRS and ("UTF-32", BIG5) in PAIRS


@pytest.mark.parametrize("from_code, to_code", PAIRS)
@pytest.mark.parametrize("shape", ["illegal in the middle", "cut off at the end"])
@pytest.mark.parametrize("illegal", ["stop", "drop", "subst", "hex"])
@pytest.mark.parametrize("unconvertible, restore_hex",
                         [("replace", None), ("drop", None), ("hex", None), ("replace", "both")])
def test_every_pair_gives_what_its_module_gives(tmp_path, icvconv, inputs, from_code, to_code,
                                                shape, illegal, unconvertible, restore_hex):
    data = inputs[from_code][shape]
    path = tmp_path / "input"
    path.write_bytes(data)
    done = icvconv_run(icvconv, path, from_code, to_code, illegal, unconvertible, restore_hex)
    # Input cut off at its end stops the conversion under every policy.
    assert (done.returncode != 0) == (illegal == "stop" or shape == "cut off at the end")
    policies = {"illegal": illegal, "unconvertible": unconvertible, "restore_hex": restore_hex}
    if done.returncode == 0:
        assert icv.convert(data, from_code, to_code, **policies) == done.stdout
        return
    with pytest.raises(UnicodeDecodeError) as caught:
        icv.convert(data, from_code, to_code, **policies)
    stopped_at = int(re.search(r"byte (\d+)", done.stderr.decode()).group(1))
    assert caught.value.start == stopped_at


@pytest.mark.parametrize("from_code, to_code", PAIRS)
def test_every_name_of_a_pair_reaches_its_module(from_code, to_code):
    text = "A\u4e00"
    data = text.encode(python_codec(from_code)) if from_code != BIG5 else b"A\xa4\x40"
    expected = icv.convert(data, from_code, to_code)
    for from_name in _icv.codeset_names(from_code):
        for to_name in _icv.codeset_names(to_code):
            assert icv.convert(data, from_name.lower(), to_name.lower()) == expected
