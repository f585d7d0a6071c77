#!/usr/bin/env python3
"""Writes the man page icvconv.1 from what `icvconv --help` says, so that the
two say the same: the usage lines become the synopsis, the option list the
options, and each later paragraph the section its first words name (its
indented lines a list). The conversions are what `icvconv -l` gives for the
modules beside that icvconv (the build tree's), so that the page lists
those of the release. Only the name line, the examples and the cross
reference are the generator's own.

    python3 tools/gen_man.py BUILD/tools/icvconv > tools/icvconv.1
    python3 tools/gen_man.py --check BUILD/tools/icvconv tools/icvconv.1

--check fails when the committed page differs from the one the help gives.
"""
import os
import re
import subprocess
import sys

MODULE_DIR_MARK = "/MODULE-DIRECTORY"
MODULE_DIR_TEXT = r"\fIlibdir\fP/icv/modules, beside the installed library libicv_framework"

# The first words of each paragraph after the options, and its section.
SECTIONS = [
    ("Codeset names are", "CODESET NAMES"),
    ("When the conversion stops", "DIAGNOSTICS"),
    ("At the end, standard error", "DIAGNOSTICS"),
    ("The bits of --flags", "BEHAVIOUR FLAGS"),
    ("Of the bits", "BEHAVIOUR FLAGS"),
    ("Exit status:", "EXIT STATUS"),
    ("Modules are looked up", "ENVIRONMENT"),
]

NAME_LINE = r"icvconv \- convert text between codesets through conversion modules"

EXAMPLES = r""".SH EXAMPLES
Convert a BIG5-HKSCS:2004 file into UTF-8 on standard output:
.PP
.RS
.nf
icvconv \-f BIG5\-HKSCS:2004 \-t UTF\-8 notice.big5
.fi
.RE
.PP
Convert a UTF-8 file into BIG5-HKSCS:2004 in place, transliterating what
BIG5-HKSCS:2004 lacks:
.PP
.RS
.nf
icvconv \-f UTF\-8 \-t BIG5\-HKSCS2004//TRANSLIT \-o notes.txt notes.txt
.fi
.RE
.PP
Write illegal bytes as hex, and turn them back into the same bytes:
.PP
.RS
.nf
icvconv \-f BIG5\-HKSCS2004 \-t UTF\-8 \-\-illegal=hex damaged.big5 |
    icvconv \-f UTF\-8 \-t BIG5\-HKSCS2004 \-\-restore\-hex
.fi
.RE
"""

SEE_ALSO = r""".SH SEE ALSO
.BR iconv (1)
"""

OPTION_COLUMN = 27


def escape(text):
    text = text.replace("\\", r"\e").replace("-", r"\-")
    return re.sub(r"^([.'])", r"\\&\1", text)


def emphasise_placeholders(text):
    """FROM, TO, FILE and the other upper-case words of the help in italics."""
    return re.sub(r"\b([A-Z][A-Z]+)\b(?![-:])", r"\\fI\1\\fP", text)


def run_help(icvconv):
    env = dict(os.environ, ICV_MODULE_PATH=MODULE_DIR_MARK)
    help_text = subprocess.run([icvconv, "--help"], env=env, check=True,
                               capture_output=True, text=True).stdout
    version = subprocess.run([icvconv, "--version"], env=env, check=True,
                             capture_output=True, text=True).stdout.splitlines()[0]
    own_modules = dict(os.environ)
    own_modules.pop("ICV_MODULE_PATH", None)
    listing = subprocess.run([icvconv, "-l"], env=own_modules, check=True,
                             capture_output=True, text=True).stdout
    return help_text, version, listing


def paragraphs(text):
    return [block.split("\n") for block in text.strip("\n").split("\n\n")]


def synopsis(lines):
    out = [".SH SYNOPSIS"]
    for i, line in enumerate(lines):
        words = re.sub(r"^\s*(Usage:|or:)\s*", "", line)
        command, _, rest = words.partition(" ")
        if i:
            out.append(".br")
        out.append(".B " + command)
        out.append(emphasise_placeholders(escape(rest)))
    return out


def option_entries(lines):
    entries = []
    for line in lines:
        if len(line) > OPTION_COLUMN and line[:OPTION_COLUMN].strip() == "":
            entries[-1][1].append(line[OPTION_COLUMN:])
            continue
        # An option too long for its column stands alone on its line, its
        # description on the lines below.
        if len(line.rstrip()) > OPTION_COLUMN and line[OPTION_COLUMN - 1] != " ":
            entries.append((line.strip(), []))
            continue
        entries.append((line[:OPTION_COLUMN].strip(), [line[OPTION_COLUMN:].strip()]))
    return entries


def option_heading(option_names):
    parts = []
    for name in option_names.split(", "):
        option, equals, argument = name.partition("=")
        optional = option.endswith("[")
        option = option.rstrip("[")
        text = r"\fB" + escape(option) + r"\fP"
        if equals:
            argument = argument.rstrip("]")
            text += ("[" if optional else "") + "=" + r"\fI" + escape(argument) + r"\fP"
            text += "]" if optional else ""
        parts.append(text)
    return ", ".join(parts)


def options(lines):
    out = [".SH OPTIONS"]
    for option_names, description in option_entries(lines):
        out += [".TP", option_heading(option_names), escape(" ".join(description))]
    return out


def section_of(paragraph):
    for start, section in SECTIONS:
        if paragraph[0].startswith(start):
            return section
    raise SystemExit("gen_man.py: no section for the help paragraph: " + paragraph[0])


def list_items(lines):
    """Indented lines "  WORD  text" as tagged paragraphs."""
    out = []
    for line in lines:
        tag, _, text = line.strip().partition("  ")
        out += [".TP", r"\fB" + escape(tag) + r"\fP", escape(text.strip())]
    return out


def later_sections(blocks):
    out = []
    current = None
    for block in blocks:
        section = section_of(block)
        prose = [line for line in block if not line.startswith("  ")]
        text = " ".join(prose)
        if section == "EXIT STATUS":
            text = text[len("Exit status:"):].strip()
            text = text[0].upper() + text[1:]
        if section != current:
            out.append(".SH " + section)
            current = section
        else:
            out.append(".PP")
        text = escape(text).replace(escape(MODULE_DIR_MARK), MODULE_DIR_TEXT)
        out.append(text)
        out += list_items(block[len(prose):])
    return out


def conversions(listing):
    pairs, _, names = listing.strip("\n").partition("\n\n")
    out = [".SH CONVERSIONS",
           "The modules of this release serve these conversions; "
           r"\fBicvconv \-l\fP lists those of the module directory in use:",
           ".PP", ".RS", ".nf"]
    out += [escape(line) for line in pairs.split("\n")]
    out += [".fi", ".RE"]
    if names:
        heading, *lines = names.split("\n")
        out += [".PP", escape(heading), ".PP", ".RS", ".nf"]
        out += [escape(line) for line in lines]
        out += [".fi", ".RE"]
    return out


def man_page(help_text, version, listing):

    blocks = paragraphs(help_text)
    usage = [line for line in blocks[0] if re.match(r"^\s*(Usage:|or:)", line)]
    description = [line for line in blocks[0] if line not in usage]
    out = [r'.TH ICVCONV 1 "" "%s" "User Commands"' % escape(version), ".SH NAME", NAME_LINE]
    out += synopsis(usage)
    out += [".SH DESCRIPTION", escape(" ".join(description))]
    out += options(blocks[1])
    out += conversions(listing)
    out += later_sections(blocks[2:])
    return "\n".join(out) + "\n" + EXAMPLES + SEE_ALSO


def main(argv):
    check = argv[1:2] == ["--check"]
    args = argv[2:] if check else argv[1:]
    if len(args) != (2 if check else 1):
        raise SystemExit(__doc__)
    page = man_page(*run_help(args[0]))
    if not check:
        sys.stdout.write(page)
        return 0
    with open(args[1], encoding="utf-8") as committed:
        if committed.read() == page:
            return 0
    sys.stderr.write("%s differs from what `icvconv --help` gives; regenerate it with\n"
                     "  python3 tools/gen_man.py %s > %s\n" % (args[1], args[0], args[1]))
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
