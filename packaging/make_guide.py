#!/usr/bin/env python3
"""A package's plain-text page, or the manual page, made from a Markdown page
of the tree (GUIDA.md, GUIDA_TECNICA.md).

    python3 packaging/make_guide.py --for windows|linux [--crlf] PAGE.md PAGE.txt
    python3 packaging/make_guide.py --for linux --man CHANGELOG --doc-folder FOLDER GUIDA.md NAME.1

The whole page is taken, from its title (a "# " heading on the first line).
Blocks marked for the other platform, or for the tree alone, are left out; a
mark is an HTML comment on a line of its own right before the block it
applies to:

    <!-- solo linux -->     the block is in the Linux texts only
    <!-- solo windows -->   the block is in the Windows texts only
    <!-- solo readme -->    the block is in no package (a pointer to the
                            source tree, say)

A block is a paragraph, a list, a table or a fenced code block; a mark before
a heading applies to its whole section, down to the next heading of the same
or a higher level.

The plain text: Markdown stripped, paragraphs wrapped at 78 columns, code
blocks as they stand, without an indent, so that an example copied from the
text is the file it shows. A table becomes one entry a row: its first cell,
then each other cell under the name of its column. A link to another page of
the tree (GUIDA_TECNICA.md) names that page as a package holds it
(GUIDA_TECNICA.txt). The text is 7-bit ASCII with no line longer than 80
columns; anything else (a code line too long, a mark not known) stops the
script with an error.

The manual page (--man): section 1, in Italian, from the Linux blocks: the
name, the synopsis (the bare command: it has no options and ignores its
arguments), the page's sections (code blocks from the left edge, as in the
plain text), the files and the exit status; its date and
version are those of the latest entry of the Debian changelog given, and the
links to other pages name them in FOLDER. Python's standard library only.
"""

import argparse
import email.utils
import re
import sys
import textwrap

WIDTH = 78  # paragraphs are wrapped here; no line may pass 80 columns
MAX_COLUMNS = 80
MARK = re.compile(r"^<!--\s*solo\s+(\w+)\s*-->\s*$")
PLACES = ("linux", "windows", "readme")
LIST_ITEM = re.compile(r"^(\s*)(-|\d+\.)\s+(.*)$")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
TABLE_ROW = re.compile(r"^\|.*\|\s*$")
TABLE_RULE = re.compile(r"^\|(\s*:?-+:?\s*\|)+\s*$")
LOCAL_PAGE = re.compile(r"^([A-Za-z0-9_]+)\.md$")
CHANGELOG_TOP = re.compile(r"^(\S+) \(([^)]+)\) ")
CHANGELOG_TRAILER = re.compile(r"^ -- (.+?)  (.+)$")

PROGRAM = "calbonestrivadumpel"
# The manual page's own parts, around the sections of the guide.
MAN_NAME = "calcolo di travature reticolari piane isostatiche"
MAN_OPTIONS = ("Nessuna. Il programma non ha opzioni: gli argomenti scritti dopo il comando sono "
               "ignorati, e il nome del file dati si scrive alla richiesta.")
MAN_FILES = [("Relazione.csv", "la relazione, scritta nella cartella in cui si avvia il programma."),
             ("{doc}/", "la guida (GUIDA.txt), la guida tecnica (GUIDA_TECNICA.txt) e, in examples/, "
                        "i file dati di esempio.")]
MAN_EXIT = [("0", "fine normale, anche dopo dati rifiutati o un equilibrio non verificato."),
            ("217", "errore di run-time; il messaggio va sull'errore standard.")]


class GuideError(Exception):
    pass


def page_lines(page):
    """The lines of a page, its "# " title first."""
    lines = page.splitlines()
    if not lines or not re.match(r"^#\s", lines[0]):
        raise GuideError("the page does not start with its title (a line \"# ...\")")
    return lines


def split_row(line):
    """The cells of a table row; an escaped bar (\\|) stays in its cell."""
    return [cell.strip() for cell in re.split(r"(?<!\\)\|", line.strip()[1:-1])]


def blocks(lines):
    """(kind, lines, level) for each block: "heading", "code", "list", "table", "text", "comment"."""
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
        elif TABLE_ROW.match(line):
            end = i
            while end < len(lines) and TABLE_ROW.match(lines[end]):
                end += 1
            body = lines[i:end]
            if len(body) < 2 or not TABLE_RULE.match(body[1]):
                raise GuideError("a table without its header and rule lines: %r" % line)
            width = len(split_row(body[0]))
            for row in body[2:]:
                if len(split_row(row)) != width:
                    raise GuideError("a table row with %d cells, not %d: %r" % (len(split_row(row)), width, row))
            yield "table", body, 0
            i = end
        else:
            end = i
            while end < len(lines) and lines[end].strip() and not HEADING.match(lines[end]) \
                    and not lines[end].startswith("```") and not lines[end].lstrip().startswith("<!--") \
                    and not TABLE_ROW.match(lines[end]):
                end += 1
            yield ("list" if LIST_ITEM.match(line) else "text"), lines[i:end], 0
            i = end


def kept_blocks(lines, target):
    """The blocks of the page for target ("linux" or "windows"), marks applied."""
    pending = None  # the place of a mark waiting for its block
    skip_below = None  # a left-out section: headings deeper than this stay out
    for kind, body, level in blocks(lines):
        if kind == "comment":
            mark = MARK.match(body[0])
            if mark is None:
                continue  # a plain comment is no text of the page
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


def list_items(body):
    """(marker, text) of each item of a list."""
    items = []
    for line in body:
        item = LIST_ITEM.match(line)
        if item:
            items.append([item.group(2), item.group(3)])
        elif items:
            items[-1][1] += " " + line.strip()
        else:
            raise GuideError("a list that starts with a continuation: %r" % line)
    return items


def table_rows(body):
    """The header's cells and the rows' cells of a table."""
    return split_row(body[0]), [split_row(row) for row in body[2:]]


def joined(body):
    return " ".join(line.strip() for line in body)


def link_target(target, folder):
    """Where a link leads, as a package's reader finds it: another page of the
    tree by its name in the package (in folder, when given), else as written."""
    page = LOCAL_PAGE.match(target)
    if page is None:
        return target
    name = page.group(1) + ".txt"
    return folder.rstrip("/") + "/" + name if folder else name


# ---------------------------------------------------------------------------
# Plain text.

def code_span(match):
    """A name or value as is; in double quotes when it holds a blank or only
    signs, which the text around it would swallow ("Punto e virgola", ".")."""
    code = match.group(1)
    return '"%s"' % code if " " in code or not re.search(r"[A-Za-z0-9]", code) else code


def plain(text, folder=None):
    """Inline Markdown stripped: code spans, emphasis, links, escapes."""
    text = re.sub(r"\[([^\]]*)\]\(([^)]*)\)", lambda m: "%s (%s)" % (m.group(1), link_target(m.group(2), folder)),
                  text)
    text = re.sub(r"`([^`]*)`", code_span, text)
    text = re.sub(r"\*\*(.+?)\*\*", r"\1", text)
    text = re.sub(r"(?<![\w*])\*(?!\s)(.+?)(?<!\s)\*(?![\w*])", r"\1", text)
    text = re.sub(r"\\([\\`*_{}\[\]()#+.!|-])", r"\1", text)
    return text


def wrapped(text, first, rest):
    return textwrap.wrap(text, width=WIDTH, initial_indent=first, subsequent_indent=rest,
                         break_long_words=False, break_on_hyphens=False)


def as_is(cell):
    """A cell that is one code span alone (a message as the program writes it)
    is shown as it stands, without quotes."""
    alone = re.fullmatch(r"`([^`]*)`", cell)
    return alone.group(1) if alone else plain(cell)


def render(lines, target):
    out = []
    under_heading = False
    for kind, body, level in kept_blocks(lines, target):
        if kind == "heading":
            text = plain(body[0])
            if out:
                out.append("")
            out += [text, ("=" if level == 1 else "-") * len(text)]
            under_heading = True
            continue
        if out and not under_heading:
            out.append("")
        under_heading = False
        if kind == "code":
            out += body
        elif kind == "list":
            for marker, text in list_items(body):
                out += wrapped(plain(text), marker + " ", " " * (len(marker) + 1))
        elif kind == "table":
            header, rows = table_rows(body)
            for cells in rows:
                out += wrapped(as_is(cells[0]), "* ", "  ")
                out += wrapped(" ".join("%s: %s" % (name, plain(cell)) for name, cell in zip(header[1:], cells[1:])),
                               "  ", "  ")
        else:
            out += wrapped(plain(joined(body)), "", "")
    return out


def printable_ascii(line):
    """Whether a line holds only printable 7-bit ASCII (no tab, no control)."""
    return all(32 <= ord(c) <= 126 for c in line)


def check(out):
    for number, line in enumerate(out, 1):
        if len(line) > MAX_COLUMNS:
            raise GuideError("line %d has %d columns: %r" % (number, len(line), line))
        if not printable_ascii(line):
            raise GuideError("line %d is not printable 7-bit ASCII: %r" % (number, line))
        if "`" in line or "**" in line or line.lstrip().startswith("#") or "<!--" in line:
            raise GuideError("line %d still holds Markdown: %r" % (number, line))


def make_guide(page, target):
    """The plain text of a page for target, as a list of lines."""
    out = render(page_lines(page), target)
    check(out)
    return out


# ---------------------------------------------------------------------------
# The manual page.

def roff_escaped(text):
    """Text as roff prints it: a backslash, a minus sign and a quote as they
    are (a command or a value copied from the page must work)."""
    return text.replace("\\", "\\e").replace("-", "\\-").replace("'", "\\(aq")


def roff_inline(text, folder):
    """Inline Markdown as roff fonts: code and strong in bold, emphasis in italic."""
    pieces = []
    at = 0
    for match in re.finditer(r"`([^`]*)`|\*\*(.+?)\*\*|\[([^\]]*)\]\(([^)]*)\)", text):
        pieces.append(roff_escaped(plain(text[at:match.start()])))
        if match.group(1) is not None:
            pieces.append("\\fB" + roff_escaped(match.group(1)) + "\\fR")
        elif match.group(2) is not None:
            pieces.append("\\fB" + roff_escaped(plain(match.group(2))) + "\\fR")
        else:
            pieces.append(roff_escaped(plain(match.group(3))) + " (\\fI" +
                          roff_escaped(link_target(match.group(4), folder)) + "\\fR)")
        at = match.end()
    pieces.append(roff_escaped(plain(text[at:])))
    return "".join(pieces)


def roff_lines(text):
    """Filled text as source lines of at most about 78 columns, none of them
    starting with a control character."""
    out = textwrap.wrap(text, width=WIDTH, break_long_words=False, break_on_hyphens=False)
    return ["\\&" + line if line[:1] in (".", "'") else line for line in out]


def latest_entry(changelog):
    """(package, version, maintainer, date as YYYY-MM-DD) of the latest entry
    of a Debian changelog."""
    lines = changelog.splitlines()
    top = CHANGELOG_TOP.match(lines[0]) if lines else None
    trailer = next((CHANGELOG_TRAILER.match(line) for line in lines if line.startswith(" -- ")), None)
    if top is None or trailer is None:
        raise GuideError("the changelog has no entry with a version line and a trailer")
    date = email.utils.parsedate_to_datetime(trailer.group(2))
    return top.group(1), top.group(2), trailer.group(1), date.strftime("%Y-%m-%d")


def make_manual(page, changelog, folder):
    """The manual page of the program, in roff, as a list of lines."""
    _, version, _, date = latest_entry(changelog)
    out = ['.\\" The manual page of %s, made from GUIDA.md by packaging/make_guide.py.' % PROGRAM,
           '.TH %s 1 "%s" "%s %s" "Comandi utente"' % (PROGRAM.upper(), date, PROGRAM, version),
           ".nh", ".ad l",  # Italian words, which roff's hyphenation would break by English rules
           ".SH NOME", "%s \\- %s" % (PROGRAM, MAN_NAME),
           ".SH SINTESI", ".B %s" % PROGRAM,
           ".SH DESCRIZIONE"]
    described = False  # the page's opening paragraphs, before its first section, describe it
    for kind, body, level in kept_blocks(page_lines(page), "linux"):
        if kind == "heading":
            if level == 1:
                continue
            if not described:
                out += [".SH OPZIONI"] + roff_lines(MAN_OPTIONS)
                described = True
            text = roff_escaped(plain(body[0]))
            out.append('.SH "%s"' % text.upper() if level == 2 else '.SS "%s"' % text)
            continue
        if kind == "code":
            # From the left edge, as in the plain text: an example copied from
            # the page is the file it shows, without the section's indent.
            out += [".PP", ".nf", ".in 0"] + ["\\&" + roff_escaped(line) for line in body] + [".in", ".fi"]
        elif kind == "list":
            for marker, text in list_items(body):
                out += ['.IP "%s" 4' % ("\\(bu" if marker == "-" else marker)] + roff_lines(roff_inline(text, folder))
        elif kind == "table":
            header, rows = table_rows(body)
            for cells in rows:
                out += [".TP", "\\fB" + roff_escaped(as_is(cells[0])) + "\\fR"]
                for number, (name, cell) in enumerate(zip(header[1:], cells[1:])):
                    out += ([".br"] if number else []) + roff_lines(roff_inline("%s: %s" % (name, cell), folder))
        else:
            out += [".PP"] + roff_lines(roff_inline(joined(body), folder))
    out.append(".SH FILE")
    for name, text in MAN_FILES:
        out += [".TP", "\\fI" + roff_escaped(name.format(doc=folder.rstrip("/"))) + "\\fR"] + roff_lines(text)
    out.append('.SH "STATO DI USCITA"')
    for status, text in MAN_EXIT:
        out += [".TP", status] + roff_lines(text)
    for number, line in enumerate(out, 1):
        if not printable_ascii(line):
            raise GuideError("manual line %d is not printable 7-bit ASCII: %r" % (number, line))
    return out


def main(argv):
    parser = argparse.ArgumentParser(description="A package's plain-text page, or the manual page, from a "
                                                 "Markdown page of the tree.")
    parser.add_argument("--for", dest="target", choices=("linux", "windows"), required=True)
    parser.add_argument("--crlf", action="store_true", help="CR LF line ends (the Windows package)")
    parser.add_argument("--man", metavar="CHANGELOG",
                        help="make the manual page; its version and date from this Debian changelog")
    parser.add_argument("--doc-folder", default="", help="where the package holds the other pages (--man)")
    parser.add_argument("page")
    parser.add_argument("output")
    args = parser.parse_args(argv)
    with open(args.page, encoding="ascii", newline="") as source:
        page = source.read().replace("\r\n", "\n")
    try:
        if args.man:
            if args.target != "linux" or args.crlf:
                raise GuideError("the manual page is made for linux, with LF line ends")
            with open(args.man, encoding="utf-8") as f:
                out = make_manual(page, f.read(), args.doc_folder)
        else:
            out = make_guide(page, args.target)
    except GuideError as error:
        print("make_guide.py: %s: %s" % (args.page, error), file=sys.stderr)
        return 1
    end = "\r\n" if args.crlf else "\n"
    with open(args.output, "w", encoding="ascii", newline="") as guide:
        guide.write(end.join(out) + end)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
