#!/usr/bin/env python3
"""Checks that the man page tells what a user of --flags and of several
inputs needs: every conversion that `icvconv -l` lists, every behaviour flag
of the framework's header with its value, and what an error in one input
does to the others.

    man_page_contents.py ICVCONV MAN_PAGE ICV_HEADER
"""
import os
import re
import subprocess
import sys


def main(argv):
    if len(argv) != 4:
        raise SystemExit(__doc__)
    icvconv, page_path, header_path = argv[1:]
    with open(page_path, encoding="utf-8") as f:
        page = f.read().replace("\\-", "-")
    with open(header_path, encoding="utf-8") as f:
        header = f.read()
    env = dict(os.environ)
    env.pop("ICV_MODULE_PATH", None)
    listing = subprocess.run([icvconv, "-l"], env=env, check=True, capture_output=True,
                             text=True).stdout
    missing = []
    for pair in re.findall(r"^\S+ -> \S+$", listing, re.M):
        if pair not in page:
            missing.append("the conversion " + pair)
    flags = page.partition(".SH BEHAVIOUR FLAGS")[2].partition(".SH ")[0]
    for name, value in re.findall(r"#define (ICV_FLAG_\w+) 0x([0-9A-Fa-f]+)U", header):
        if r"\fB0x%04X\fP" % int(value, 16) not in flags:
            missing.append("the flag %s (0x%s) among the behaviour flags" % (name, value))
    if "the inputs after it are not converted" not in page:
        missing.append("what an error in one input does to the others")
    for what in missing:
        sys.stderr.write("%s does not list %s\n" % (page_path, what))
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
