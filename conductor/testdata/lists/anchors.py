# Prints every anchor of an HTML list file as one JSON line:
# [href, name or null, text, depth of <dl> nesting], read by the standard
# library's HTML parser (entities decoded).
import html.parser
import json
import sys


class Anchors(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.depth = 0
        self.current = None
        self.headings = []
        self.in_heading = False

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "dl":
            self.depth += 1
        elif tag == "a":
            self.current = [attrs.get("href"), attrs.get("name"), "", self.depth]
        elif tag == "h3":
            self.in_heading = True
            self.headings.append(["", self.depth])

    def handle_endtag(self, tag):
        if tag == "dl":
            self.depth -= 1
        elif tag == "a" and self.current is not None:
            print(json.dumps(["a"] + self.current))
            self.current = None
        elif tag == "h3":
            self.in_heading = False
            print(json.dumps(["h3"] + self.headings[-1]))

    def handle_data(self, data):
        if self.current is not None:
            self.current[2] += data
        elif self.in_heading:
            self.headings[-1][0] += data


with open(sys.argv[1], encoding="latin-1") as f:
    Anchors().feed(f.read())
