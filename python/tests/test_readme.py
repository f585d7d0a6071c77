"""The README's Python examples, each ```pycon block run as a doctest from
the top of the source tree."""

import doctest
import re

import pytest

from conftest import SOURCE_DIR


def python_examples():
    readme = (SOURCE_DIR / "README.md").read_text(encoding="utf-8")
    section = readme.split("\n## Python\n", 1)[1].split("\n## ", 1)[0]
    return re.findall(r"```pycon\n(.*?)```", section, re.S)


def test_the_readme_has_python_examples():
    assert len(python_examples()) >= 4


def test_the_readme_s_python_examples(monkeypatch):
    monkeypatch.chdir(SOURCE_DIR)
    # One session: later blocks use what earlier ones made.
    session = "\n".join(python_examples())
    test = doctest.DocTestParser().get_doctest(session, {}, "README", "README.md", 0)
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    runner.run(test)
    results = runner.summarize(verbose=False)
    assert results.attempted > 0
    if results.failed:
        pytest.fail(f"{results.failed} of {results.attempted} README examples failed")
