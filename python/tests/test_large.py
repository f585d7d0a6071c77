"""Large inputs, converted with the GIL released, on several threads."""

import threading

import icv
from conftest import CODEC

CHINESE = "香港日常佢哋喺深水埗食咗早餐啲嘢好好食我哋坐落去行去鰂魚涌街市攞餸"


def mixed_text(copies):
    return ("Tram fare HK$3.30 " + CHINESE + "\U00028ae2\n") * copies


def test_threads_convert_at_once():
    text = mixed_text(40000)  # about 2 MiB of BIG5-HKSCS
    data = text.encode(CODEC)
    line_bytes = len(mixed_text(1).encode(CODEC))
    results = {}

    def work(index):
        at = index * 5000 * line_bytes
        damaged = data[:at] + b"\x80" + data[at:]
        results[index] = (damaged.decode(CODEC, "replace"), text.encode(CODEC),
                          icv.convert(data, "BIG5-HKSCS2004", "UTF-8"))

    threads = [threading.Thread(target=work, args=(i,)) for i in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    # A thread that raised stored nothing.
    assert sorted(results) == list(range(8))
    for index, (decoded, encoded, converted) in results.items():
        cut = index * 5000 * len(mixed_text(1))
        assert decoded == text[:cut] + "\ufffd" + text[cut:]
        assert encoded == data
        assert converted == text.encode("utf-8")


def test_a_late_error_in_a_large_input():
    # Its str and bytes are large enough to ask for huge pages.
    data = mixed_text(60000).encode(CODEC)
    damaged = data + b"\xa4\x80" + data
    try:
        damaged.decode(CODEC)
    except UnicodeDecodeError as error:
        assert (error.start, error.end) == (len(data), len(data) + 2)
    else:
        raise AssertionError("no error")
    assert damaged.decode(CODEC, "surrogateescape").encode(CODEC, "surrogateescape") == damaged


def test_many_errors_in_a_large_input():
    data = (b"A\x80" * 300000) + b"\xa4\x40"
    assert data.decode(CODEC, "backslashreplace") == "A\\x80" * 300000 + "\u4e00"
    assert data.decode(CODEC, "ignore") == "A" * 300000 + "\u4e00"
