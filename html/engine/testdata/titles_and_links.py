"""Prints, for each HTML file named on standard input (one path a line),
one line: the document's title as hexadecimal ISO 8859-1 bytes ("-" when
it has no TITLE, "?" when the title holds a character outside ISO 8859-1)
and the number of links that show something: an A with HREF holding text
other than blanks, or an IMG with a SRC, before the link ends. Python's own
HTML parser reads the files; bytes are read as ISO 8859-1 so that every
byte stays one character.

A link ends at the end of an A; an A start with HREF begins a new link; one
without HREF leaves the link as it is. The content of SCRIPT, STYLE,
NOEMBED and NOFRAMES is not shown.

usage: titles_and_links.py < FILES
"""
import html.parser
import sys

HIDDEN = {"script", "style", "noembed", "noframes", "noframe", "no"}
BLANKS = " \t\n\r\f\v"


class Reader(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.title = None
        self.in_title = False
        self.title_text = ""
        self.hidden = 0
        self.link_open = False
        self.link_shows = False
        self.links = 0

    def end_link(self):
        if self.link_open and self.link_shows:
            self.links += 1
        self.link_open = False
        self.link_shows = False

    def handle_starttag(self, tag, attrs):
        if tag in HIDDEN:
            self.hidden += 1
        elif tag == "title":
            self.in_title = True
            self.title_text = ""
        elif tag == "a":
            if any(name == "href" for name, _ in attrs):
                self.end_link()
                self.link_open = True
        elif tag in ("img", "image") and self.link_open and not self.hidden:
            if any(name == "src" and value for name, value in attrs):
                self.link_shows = True

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)

    def handle_endtag(self, tag):
        if tag in HIDDEN:
            self.hidden = max(0, self.hidden - 1)
        elif tag == "title" and self.in_title:
            self.in_title = False
            self.title = self.title_text
        elif tag == "a":
            self.end_link()

    def handle_data(self, data):
        if self.in_title:
            self.title_text += data
        elif self.link_open and not self.hidden and data.strip(BLANKS):
            self.link_shows = True


def main():
    for path in sys.stdin.read().splitlines():
        with open(path, "rb") as f:
            text = f.read().decode("latin-1")
        reader = Reader()
        reader.feed(text)
        reader.close()
        reader.end_link()
        if reader.title is None:
            title = "-"
        else:
            try:
                spaced = "".join(" " if c in BLANKS else c for c in reader.title)
                title = spaced.encode("latin-1").hex() or "."
            except UnicodeEncodeError:
                title = "?"
        print(title, reader.links)


main()
