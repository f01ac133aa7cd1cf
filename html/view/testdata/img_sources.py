#!/usr/bin/python3
"""The absolute URLs of the IMG sources of HTML pages.

usage: img_sources.py LIST
LIST names one page a line as "PATH<TAB>BASE URL". For each page prints
"PAGE <path>" and then, one a line, the source of each IMG with a
non-blank SRC, trimmed and joined to the page's URL (or to a BASE HREF
seen before it) with urllib's urljoin; a source used again is printed
only where it is first used.
"""
import html.parser
import sys
import urllib.parse


class Sources(html.parser.HTMLParser):
    def __init__(self, base):
        super().__init__(convert_charrefs=True)
        self.base = base
        self.urls = []

    def handle_starttag(self, tag, attrs):
        values = dict(attrs)
        if tag == "base" and values.get("href") is not None:
            self.base = values["href"].strip(" \t\r\n")
        elif tag == "img":
            src = (values.get("src") or "").strip(" \t\r\n")
            url = urllib.parse.urljoin(self.base, src) if src else ""
            if url and url not in self.urls:
                self.urls.append(url)

    handle_startendtag = handle_starttag


def main():
    with open(sys.argv[1], encoding="utf-8") as listing:
        for line in listing:
            path, base = line.rstrip("\n").split("\t")
            with open(path, "rb") as f:
                text = f.read().decode("latin-1")
            parser = Sources(base)
            parser.feed(text)
            parser.close()
            print("PAGE " + path)
            for url in parser.urls:
                print(url)


if __name__ == "__main__":
    main()
