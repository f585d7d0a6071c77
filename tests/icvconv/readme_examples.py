#!/usr/bin/env python3
"""Runs the examples of the README's console blocks and checks that each
gives the output shown after it.

    readme_examples.py README ICVCONV_DIR EXAMPLES_DIR

Each "$ " line of a ```console block is run with bash in one scratch
directory that holds a copy of the examples folder, with ICVCONV_DIR first
on the PATH; its standard output and error together must be the lines that
follow it, up to the next "$ " line or the end of the block.
"""
import os
import shutil
import subprocess
import sys
import tempfile


def examples(readme):
    """(command, expected output) in the order the README shows them."""
    found = []
    in_block = False
    for line in readme.splitlines():
        if line.startswith("```"):
            in_block = line.strip() == "```console"
            continue
        if not in_block:
            continue
        if line.startswith("$ "):
            found.append([line[2:], []])
        elif found:
            found[-1][1].append(line)
    return [(command, "".join(out + "\n" for out in output)) for command, output in found]


def main(argv):
    if len(argv) != 4:
        raise SystemExit(__doc__)
    readme_path, icvconv_dir, examples_dir = (os.path.abspath(arg) for arg in argv[1:])
    with open(readme_path, encoding="utf-8") as f:
        cases = examples(f.read())
    if not cases:
        raise SystemExit("no console examples in " + readme_path)
    env = dict(os.environ, PATH=icvconv_dir + os.pathsep + os.environ["PATH"])
    env.pop("ICV_MODULE_PATH", None)
    failures = 0
    with tempfile.TemporaryDirectory(prefix="icvconv-readme-") as work:
        shutil.copytree(examples_dir, os.path.join(work, "examples"))
        for command, expected in cases:
            got = subprocess.run(["bash", "-c", command], cwd=work, env=env,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT).stdout
            got = got.decode("utf-8", "replace")
            if got != expected:
                failures += 1
                sys.stderr.write("$ %s\n-- shown:\n%s-- given:\n%s\n" % (command, expected, got))
    print("%d of %d README examples give what the README shows" % (len(cases) - failures,
                                                                    len(cases)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
