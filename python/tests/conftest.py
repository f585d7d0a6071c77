import os
from pathlib import Path

import pytest

import icv  # noqa: F401  (registers the codec)

SOURCE_DIR = Path(os.environ.get("ICV_SOURCE_DIR", Path(__file__).resolve().parents[2]))
CODEC = "big5-hkscs:2004"


@pytest.fixture(scope="session")
def source_dir():
    return SOURCE_DIR


@pytest.fixture(scope="session")
def mapping():
    """The mapping data: each two-byte code with a value, and those without."""
    mapped, unmapped = {}, []
    with open(SOURCE_DIR / "tools" / "data" / "big5hkscs2004.txt") as lines:
        for line in lines:
            if line.startswith("#") or not line.strip():
                continue
            code, value = line.split()
            if value == "-":
                unmapped.append(bytes.fromhex(code))
            else:
                mapped[bytes.fromhex(code)] = chr(int(value, 16))
    return mapped, unmapped
