#!/usr/bin/env python3
"""Each program's command line is written once, in packaging/man/<program>.md (a small part of
Markdown: headings, paragraphs, two-column tables, definition items, bullets, code blocks). From
that one source this makes the manual page and zevra-rpc's bash completion, and it keeps README's
copies of its sections the same as the source.

  commanddocs.py man SOURCE OUTPUT VERSION       the manual page (roff)
  commanddocs.py completion SOURCE TEMPLATE OUTPUT
                                                 the bash completion: @OPTIONS@, @VALUE_OPTIONS@
                                                 and @PROCEDURES@ of TEMPLATE filled from SOURCE
  commanddocs.py readme README [--check]         rewrites README's copied blocks from their
                                                 sources; --check only says which differ (exit 1)
  commanddocs.py options SOURCE                  the option names of SOURCE, one a line
  commanddocs.py procedures SOURCE               the remote procedures of SOURCE, one a line

A copied block in README reads
  <!-- begin packaging/man/zevra-rpc.md#SYNOPSIS -->
  ...
  <!-- end -->
and holds the text of that section of the source, up to its next heading.
"""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)


class Source:
    def __init__(self, path):
        self.path = path
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
        title = re.fullmatch(r"# (\S+)\((\d)\) -- (.+)", lines[0])
        if not title:
            raise SystemExit(f"{path}:1: the first line must be '# name(section) -- summary'")
        self.name, self.section, self.summary = title.groups()
        # (level, heading, body lines) in order; level 2 is a manual section, 3 a subsection.
        self.parts = []
        for number, line in enumerate(lines[1:], start=2):
            heading = re.fullmatch(r"(#{2,3}) (.+)", line)
            if heading:
                self.parts.append((len(heading.group(1)), heading.group(2), []))
            elif self.parts:
                self.parts[-1][2].append(line)
            elif line.strip():
                raise SystemExit(f"{path}:{number}: text before the first section")

    def body(self, heading):
        for _, name, body in self.parts:
            if name == heading:
                return trim(body)
        raise SystemExit(f"{self.path}: no section '{heading}'")

    def whole(self, heading):
        """The section's text with its subsections."""
        lines, level = [], None
        for part_level, name, body in self.parts:
            if level is not None and part_level <= level:
                break
            if name == heading:
                level = part_level
            if level is not None:
                lines += body
        if level is None:
            raise SystemExit(f"{self.path}: no section '{heading}'")
        return lines

    def table_keys(self, heading):
        """The code spans of each first cell of the tables of the section and its subsections."""
        keys = []
        for row in table_rows(self.whole(heading)):
            keys.extend(re.findall(r"`([^`]+)`", row[0]))
        return keys


def trim(lines):
    start, end = 0, len(lines)
    while start < end and not lines[start].strip():
        start += 1
    while end > start and not lines[end - 1].strip():
        end -= 1
    return lines[start:end]


def split_row(line):
    cells = re.split(r"(?<!\\)\|", line.strip()[1:-1])
    return [c.strip().replace("\\|", "|") for c in cells]


def table_rows(lines):
    """The data rows of every table among `lines` (header and rule rows left out)."""
    rows, header_seen = [], False
    for line in lines:
        if not line.startswith("|"):
            header_seen = False
            continue
        if re.fullmatch(r"\|[-| :]+\|", line.strip()):
            header_seen = True
            continue
        if header_seen:
            rows.append(split_row(line))
    return rows


# ---------------------------------------------------------------------------------------------
# Manual page

def escape(text):
    text = text.replace("\\", "\\e")
    # A dash that starts a word is a minus (an option), one inside a word a hyphen.
    return re.sub(r"(?<![A-Za-z0-9])-", r"\\-", text)


def inline(text):
    out, pos = [], 0
    pattern = re.compile(r"`([^`]+)`(\((\d)\))?|\*\*(.+?)\*\*|\*([^*]+)\*|\[([^\]]+)\]\([^)]+\)")
    for m in pattern.finditer(text):
        out.append(escape(text[pos:m.start()]))
        if m.group(1) is not None:
            code = m.group(1).replace("\\", "\\e").replace("-", "\\-")
            out.append(f"\\fB{code}\\fR" + (f"({m.group(3)})" if m.group(2) else ""))
        elif m.group(4) is not None:
            out.append(f"\\fB{inline(m.group(4))}\\fR")
        elif m.group(5) is not None:
            out.append(f"\\fI{escape(m.group(5))}\\fR")
        else:
            out.append(escape(m.group(6)))
        pos = m.end()
    out.append(escape(text[pos:]))
    return "".join(out)


def text_line(text):
    """A roff text line: one that would start with a control character is guarded."""
    line = inline(text)
    return "\\&" + line if line.startswith((".", "'")) else line


def man_body(lines):
    out, paragraph = [], []

    def flush():
        if paragraph:
            out.append(".PP")
            out.append(text_line(" ".join(paragraph)))
            paragraph.clear()

    i = 0
    while i < len(lines):
        line = lines[i]
        if not line.strip():
            flush()
            i += 1
        elif line.startswith("```"):
            flush()
            out += [".PP", ".RS 4", ".nf"]
            i += 1
            while i < len(lines) and not lines[i].startswith("```"):
                code = escape(lines[i])
                out.append("\\&" + code if code.startswith((".", "'")) else code)
                i += 1
            out += [".fi", ".RE"]
            i += 1
        elif line.startswith("|"):
            flush()
            block = []
            while i < len(lines) and lines[i].startswith("|"):
                block.append(lines[i])
                i += 1
            for row in table_rows(block):
                out += [".TP", text_line(row[0]), text_line(" \u2014 ".join(row[1:]))]
        elif line.startswith("- "):
            flush()
            item = [line[2:]]
            i += 1
            while i < len(lines) and lines[i].startswith("  ") and lines[i].strip():
                item.append(lines[i].strip())
                i += 1
            out += [".IP \\(bu 2", text_line(" ".join(item))]
        elif i + 1 < len(lines) and lines[i + 1].startswith(": "):
            flush()
            term = line
            item = [lines[i + 1][2:]]
            i += 2
            while i < len(lines) and lines[i].startswith("  ") and lines[i].strip():
                item.append(lines[i].strip())
                i += 1
            out += [".TP", text_line(term), text_line(" ".join(item))]
        else:
            paragraph.append(line.strip())
            i += 1
    flush()
    return out


def man_page(source, version):
    out = [f'.TH "{source.name.upper()}" "{source.section}" "" "Zevra {version}" "Zevra manual"',
           ".nh", ".SH NAME", f"{escape(source.name)} \\- {inline(source.summary)}"]
    for level, heading, body in source.parts:
        out.append((".SH " if level == 2 else ".SS ") + f'"{heading.upper() if level == 2 else heading}"')
        out += man_body(trim(body))
    return "\n".join(out) + "\n"


# ---------------------------------------------------------------------------------------------
# Option names and the completion

def option_names(source):
    """Each option of the OPTIONS section as typed: "S=", "DEBUG", "--context", "-h"."""
    names = []
    for key in source.table_keys("OPTIONS"):
        word = key.split(" ")[0]
        names.append(word[: word.index("=") + 1] if "=" in word else word)
    return names


def value_options(source):
    """The options whose value is the next argument ("--context NAME")."""
    return [k.split(" ")[0] for k in source.table_keys("OPTIONS") if k.startswith("--") and " " in k]


def completion(source, template_path, output):
    with open(template_path, encoding="utf-8") as f:
        text = f.read()
    procedures = source.table_keys("REMOTE PROCEDURES")
    for name in procedures:
        if "'" in name or "\n" in name:
            raise SystemExit(f"{source.path}: procedure name {name!r} cannot be completed")
    text = (text.replace("@OPTIONS@", " ".join(option_names(source)))
            .replace("@VALUE_OPTIONS@", " ".join(value_options(source)))
            .replace("@PROCEDURES@", "\n".join(procedures)))
    write(output, text)


# ---------------------------------------------------------------------------------------------
# README's copies

BLOCK = re.compile(r"(<!-- begin (\S+?)#(.+?) -->\n)(.*?)(<!-- end -->)", re.S)


def readme(path, check):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    differing = []

    def replace(m):
        source = Source(os.path.join(TOP, m.group(2)))
        wanted = "\n".join(source.body(m.group(3))) + "\n"
        if m.group(4) != wanted:
            differing.append(f"{m.group(2)}#{m.group(3)}")
        return m.group(1) + wanted + m.group(5)

    new = BLOCK.sub(replace, text)
    if check:
        for d in differing:
            print(f"{path}: the copy of {d} differs from its source", file=sys.stderr)
        if not BLOCK.search(text):
            print(f"{path}: no copied block", file=sys.stderr)
            return 1
        return 1 if differing else 0
    if new != text:
        write(path, new)
    return 0


def write(path, text):
    temporary = path + ".new"
    with open(temporary, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(temporary, path)


def main(argv):
    if len(argv) == 5 and argv[1] == "man":
        write(argv[3], man_page(Source(argv[2]), argv[4]))
    elif len(argv) == 5 and argv[1] == "completion":
        completion(Source(argv[2]), argv[3], argv[4])
    elif len(argv) in (3, 4) and argv[1] == "readme" and argv[3:] in ([], ["--check"]):
        return readme(argv[2], argv[3:] == ["--check"])
    elif len(argv) == 3 and argv[1] == "options":
        print("\n".join(option_names(Source(argv[2]))))
    elif len(argv) == 3 and argv[1] == "procedures":
        print("\n".join(Source(argv[2]).table_keys("REMOTE PROCEDURES")))
    else:
        print(__doc__, file=sys.stderr)
        return 64
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
