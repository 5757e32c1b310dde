#!/usr/bin/env python3
"""The user guide of a package, in plain text, made from the README.

    python3 packaging/make_guide.py --for windows|linux [--crlf] [--title TEXT] README.md GUIDE.txt

Takes the README's Italian user guide (from its heading "## Guida per
l'utente" to the next heading of that level), leaves out the blocks marked for
the other platform or for the README alone, strips the Markdown and wraps the
paragraphs at 78 columns. A mark is an HTML comment on a line of its own right
before the block it applies to:

    <!-- solo linux -->     the block is in the Linux guide only
    <!-- solo windows -->   the block is in the Windows guide only
    <!-- solo readme -->    the block is in neither guide (a pointer to the
                            source tree, say)

A block is a paragraph, a list or a fenced code block; a mark before a heading
applies to its whole section, down to the next heading of the same or a higher
level. The guide is 7-bit ASCII with no line longer than 80 columns; anything
else (a code line too long, a mark not known) stops the script with an error.
Python's standard library only.
"""

import argparse
import re
import sys
import textwrap

WIDTH = 78  # paragraphs are wrapped here; no line may pass 80 columns
MAX_COLUMNS = 80
GUIDE_HEADING = "## Guida per l'utente"
MARK = re.compile(r"^<!--\s*solo\s+(\w+)\s*-->\s*$")
PLACES = ("linux", "windows", "readme")
LIST_ITEM = re.compile(r"^(\s*)(-|\d+\.)\s+(.*)$")
HEADING = re.compile(r"^(#{2,6})\s+(.*?)\s*#*\s*$")


class GuideError(Exception):
    pass


def guide_lines(readme):
    """The lines of the Italian guide, its heading first."""
    lines = readme.splitlines()
    starts = [i for i, line in enumerate(lines) if line.startswith(GUIDE_HEADING)]
    if len(starts) != 1:
        raise GuideError("the README has no single heading starting with %r" % GUIDE_HEADING)
    start = starts[0]
    end = next((i for i in range(start + 1, len(lines)) if re.match(r"^##\s", lines[i])), len(lines))
    return lines[start:end]


def blocks(lines):
    """(kind, lines, level) for each block: "heading", "code", "list", "text"."""
    i = 0
    while i < len(lines):
        line = lines[i]
        if not line.strip():
            i += 1
            continue
        heading = HEADING.match(line)
        if heading:
            yield "heading", [heading.group(2)], len(heading.group(1))
            i += 1
        elif line.startswith("```"):
            end = i + 1
            while end < len(lines) and not lines[end].startswith("```"):
                end += 1
            if end == len(lines):
                raise GuideError("a code block that does not end: %r" % line)
            yield "code", lines[i + 1:end], 0
            i = end + 1
        elif line.lstrip().startswith("<!--"):
            if not line.rstrip().endswith("-->"):
                raise GuideError("a comment must stand on one line: %r" % line)
            yield "comment", [line], 0
            i += 1
        else:
            end = i
            while end < len(lines) and lines[end].strip() and not HEADING.match(lines[end]) \
                    and not lines[end].startswith("```") and not lines[end].lstrip().startswith("<!--"):
                end += 1
            yield ("list" if LIST_ITEM.match(line) else "text"), lines[i:end], 0
            i = end


def kept_blocks(lines, target):
    """The blocks of the guide for target ("linux" or "windows"), marks applied."""
    pending = None  # the place of a mark waiting for its block
    skip_below = None  # a left-out section: headings deeper than this stay out
    for kind, body, level in blocks(lines):
        if kind == "comment":
            mark = MARK.match(body[0])
            if mark is None:
                continue  # a plain comment is no text of the guide
            if mark.group(1) not in PLACES:
                raise GuideError("unknown mark %r (known: %s)" % (body[0], ", ".join(PLACES)))
            if pending is not None:
                raise GuideError("two marks for one block: %r" % body[0])
            pending = mark.group(1)
            continue
        place, pending = pending, None
        left_out = place is not None and place != target
        if kind == "heading":
            if skip_below is not None and level > skip_below:
                continue  # inside a section left out
            skip_below = level if left_out else None
            if left_out:
                continue
        elif skip_below is not None or left_out:
            continue
        yield kind, body, level


def code_span(match):
    """A name or value as is; in double quotes when it holds a blank or only
    signs, which the text around it would swallow ("Punto e virgola", ".")."""
    code = match.group(1)
    return '"%s"' % code if " " in code or not re.search(r"[A-Za-z0-9]", code) else code


def plain(text):
    """Inline Markdown stripped: code spans, emphasis, links, escapes."""
    text = re.sub(r"\[([^\]]*)\]\(([^)]*)\)", r"\1 (\2)", text)
    text = re.sub(r"`([^`]*)`", code_span, text)
    text = re.sub(r"\*\*(.+?)\*\*", r"\1", text)
    text = re.sub(r"(?<![\w*])\*(?!\s)(.+?)(?<!\s)\*(?![\w*])", r"\1", text)
    text = re.sub(r"\\([\\`*_{}\[\]()#+.!-])", r"\1", text)
    return text


def wrapped(text, first, rest):
    return textwrap.wrap(plain(text), width=WIDTH, initial_indent=first, subsequent_indent=rest,
                         break_long_words=False, break_on_hyphens=False)


def list_lines(body):
    """A list: each item wrapped under its own marker."""
    items = []
    for line in body:
        item = LIST_ITEM.match(line)
        if item:
            items.append([item.group(2), item.group(3)])
        elif items:
            items[-1][1] += " " + line.strip()
        else:
            raise GuideError("a list that starts with a continuation: %r" % line)
    out = []
    for marker, text in items:
        out += wrapped(text, marker + " ", " " * (len(marker) + 1))
    return out


def render(lines, target, title):
    out = []
    under_heading = False
    for kind, body, level in kept_blocks(lines, target):
        if kind == "heading":
            text = title if not out and title else plain(body[0])
            if out:
                out += ["", ""] if level <= 3 else [""]
            out += [text, ("=" if level <= 2 else "-") * len(text)]
            under_heading = True
            continue
        if out and not under_heading:
            out.append("")
        under_heading = False
        if kind == "code":
            out += ["    " + line if line.strip() else "" for line in body]
        elif kind == "list":
            out += list_lines(body)
        else:
            out += wrapped(" ".join(line.strip() for line in body), "", "")
    return out


def check(out):
    for number, line in enumerate(out, 1):
        if len(line) > MAX_COLUMNS:
            raise GuideError("line %d has %d columns: %r" % (number, len(line), line))
        if any(ord(c) > 126 or (ord(c) < 32) for c in line):
            raise GuideError("line %d is not printable 7-bit ASCII: %r" % (number, line))
        if "`" in line or "**" in line or line.lstrip().startswith("#") or "<!--" in line:
            raise GuideError("line %d still holds Markdown: %r" % (number, line))


def make_guide(readme, target, title=None):
    """The guide for target as a list of lines; title, when given, in place of
    the README's heading of the guide."""
    out = render(guide_lines(readme), target, title)
    check(out)
    return out


def main(argv):
    parser = argparse.ArgumentParser(description="The plain-text user guide of a package, made from the README.")
    parser.add_argument("--for", dest="target", choices=("linux", "windows"), required=True)
    parser.add_argument("--crlf", action="store_true", help="CR LF line ends (the Windows package)")
    parser.add_argument("--title", help="the guide's title, in place of the README's heading")
    parser.add_argument("readme")
    parser.add_argument("output")
    args = parser.parse_args(argv)
    with open(args.readme, encoding="ascii", newline="") as source:
        readme = source.read().replace("\r\n", "\n")
    try:
        out = make_guide(readme, args.target, args.title)
    except GuideError as error:
        print("make_guide.py: %s: %s" % (args.readme, error), file=sys.stderr)
        return 1
    end = "\r\n" if args.crlf else "\n"
    with open(args.output, "w", encoding="ascii", newline="") as guide:
        guide.write(end.join(out) + end)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
