#!/usr/bin/env python3
"""Copies ctest's output from standard input into a log file, and says in
one line how many tests each area of the tree has, then which areas are
done as their last tests end, those that end within a second of each other
on one line. An area is the folder that adds a test, without its "tests"
part: tests/codecs is codecs, gconv/tests is gconv.

    ctest ... | tools/test_progress.py BUILD LOG
"""
import json
import os
import re
import subprocess
import sys
import time

# "  12/373 Test  #34: Name ...   Passed    0.01 sec", or "***Skipped",
# "***Failed", "***Timeout" and the like in place of "   Passed".
ENDED = re.compile(r"^\s*\d+/\d+ Test\s+#(\d+): ")
WENT_WELL = re.compile(r"(\sPassed|\*\*\*Skipped)\s+[0-9.]+ sec\s*$")


def say(text):
    print(f"make test: {text}", flush=True)


def source_dir(build):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            if line.startswith("CMAKE_HOME_DIRECTORY:"):
                return line.split("=", 1)[1].strip()
    return build


def area_of(folder, roots):
    for root in roots:
        relative = os.path.relpath(folder, root)
        if not relative.startswith(".."):
            parts = [p for p in relative.split(os.sep) if p not in ("tests", ".")]
            return "/".join(parts) or "top"
    return "other"


def test_areas(build):
    """The area of each test, by its number (1 for the first ctest lists)."""
    listed = subprocess.run(
        ["ctest", "--test-dir", build, "--show-only=json-v1"],
        capture_output=True, text=True, check=True)
    tests = json.loads(listed.stdout)
    files = tests["backtraceGraph"]["files"]
    nodes = tests["backtraceGraph"]["nodes"]
    roots = [os.path.realpath(build), os.path.realpath(source_dir(build))]
    areas = {}
    for number, test in enumerate(tests["tests"], start=1):
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        if "backtrace" in test:
            folder = os.path.dirname(files[nodes[test["backtrace"]]["file"]])
        else:
            folder = properties.get("WORKING_DIRECTORY", build)
        areas[number] = area_of(os.path.realpath(folder), roots)
    return areas


class done_areas:
    """Areas that are done, said a second after the first of them ended."""

    def __init__(self, start):
        self.start = start
        self.waiting = []
        self.first_ended = self.last_ended = 0.0

    def add(self, area, failed):
        self.last_ended = time.monotonic()
        if not self.waiting:
            self.first_ended = self.last_ended
        self.waiting.append(f"{area} ({failed} failed)" if failed else area)

    def say_when_due(self, at_the_end=False):
        if self.waiting and (at_the_end or time.monotonic() - self.first_ended >= 1):
            seconds = self.last_ended - self.start
            say(f"  done after {seconds:.0f} s: {', '.join(self.waiting)}")
            self.waiting = []


def main():
    # ctest starts with this script, and runs while the areas are looked up.
    start = time.monotonic()
    build, log_path = sys.argv[1], sys.argv[2]
    try:
        areas = test_areas(build)
    except (OSError, subprocess.CalledProcessError, ValueError, KeyError):
        areas = {}
    left = {}
    for area in areas.values():
        left[area] = left.get(area, 0) + 1
    if left:
        counts = ", ".join(f"{area} {count}" for area, count in left.items())
        say(f"running {len(areas)} tests: {counts}")
    failed = {area: 0 for area in left}
    done = done_areas(start)
    with open(log_path, "w", encoding="utf-8", errors="replace") as log:
        for line in sys.stdin:
            log.write(line)
            done.say_when_due()
            ended = ENDED.match(line)
            if not ended or int(ended.group(1)) not in areas:
                continue
            area = areas.pop(int(ended.group(1)))
            left[area] -= 1
            if not WENT_WELL.search(line):
                failed[area] += 1
            if left[area] == 0:
                done.add(area, failed[area])
    done.say_when_due(at_the_end=True)


if __name__ == "__main__":
    main()
