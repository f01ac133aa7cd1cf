"""Prints, for each HTML file named on standard input (one path a line),
how many start tags of each listed name python's own HTML parser finds.
Bytes are read as ISO 8859-1 so that every byte stays one character.

A tag written "<name/>", the slash right after the name, is read by the
browser as an end tag; it is not counted here either. "<name attr/>" is a
start tag to both.

usage: start_tag_counts.py a,p,li < FILES
"""
import collections
import html.parser
import re
import sys


class Counter(html.parser.HTMLParser):
    def __init__(self, names):
        super().__init__(convert_charrefs=False)
        self.names = names
        self.counts = collections.Counter()

    def handle_starttag(self, tag, attrs):
        if tag in self.names:
            self.counts[tag] += 1

    def handle_startendtag(self, tag, attrs):
        if not re.match(r"<[A-Za-z0-9]+/", self.get_starttag_text()):
            self.handle_starttag(tag, attrs)


def main():
    names = sys.argv[1].split(",")
    for path in sys.stdin.read().splitlines():
        with open(path, "rb") as f:
            text = f.read().decode("latin-1")
        parser = Counter(set(names))
        parser.feed(text)
        parser.close()
        print(" ".join(str(parser.counts[n]) for n in names))


main()
