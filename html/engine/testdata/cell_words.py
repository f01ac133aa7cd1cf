#!/usr/bin/python3
"""Words of neighbouring table cells that a text rendering ran together.

usage: cell_words.py PAGE TEXT
Reads the page's table cells with html.parser; for every two cells that
follow each other, the last word of the first and the first word of the
second must not appear joined as one word in TEXT (unless the page's own
text has that word). Prints the number of cell pairs looked at and the
joined words found, one a line.
"""
import html.parser
import sys


class Cells(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.cells = []     # text of each cell, in document order
        self.open = []      # indexes of the cells being read
        self.all = []

    def handle_starttag(self, tag, attrs):
        if tag in ("td", "th"):
            self.cells.append("")
            self.open.append(len(self.cells) - 1)

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self.open:
            self.open.pop()
        elif tag in ("tr", "table"):
            self.open.clear()

    def handle_data(self, data):
        self.all.append(data)
        if self.open:
            self.cells[self.open[-1]] += data


def main():
    with open(sys.argv[1], "rb") as f:
        parser = Cells()
        parser.feed(f.read().decode("latin-1"))
        parser.close()
    with open(sys.argv[2], "rb") as f:
        ours = set(f.read().decode("latin-1").split())
    own = set(" ".join(parser.all).split())
    words = [cell.split() for cell in parser.cells]
    pairs = 0
    for first, second in zip(words, words[1:]):
        if not first or not second:
            continue
        pairs += 1
        joined = first[-1] + second[0]
        if joined in ours and joined not in own:
            print(joined)
    print("PAIRS %d" % pairs)


if __name__ == "__main__":
    main()
