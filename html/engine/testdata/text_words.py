#!/usr/bin/python3
"""Agreement of two plain-text renderings of one page, word by word.

usage: text_words.py OURS OTHER
Prints the difflib ratio (0-1) of the two word sequences. Bullets, list
numbers, rule lines and non-ASCII characters are dropped first: renderers
mark lists and encode symbols each their own way.
"""
import difflib
import re
import sys


def words(path):
    with open(path, "rb") as f:
        text = f.read().decode("latin-1")
    text = re.sub(r"[^\x00-\x7f]", " ", text)
    kept = []
    for word in text.split():
        if re.fullmatch(r"[\W_]+", word):
            continue  # bullets, rules, lone punctuation
        if re.fullmatch(r"\(?[0-9ivxlcdm]+[.)]", word) or word in ("o", "+", "*"):
            continue  # list numbers and bullet letters
        kept.append(word.strip(".,;:!?()[]\"'"))
    return [w for w in kept if w]


def main():
    a, b = words(sys.argv[1]), words(sys.argv[2])
    matcher = difflib.SequenceMatcher(None, a, b, autojunk=False)
    print("%.4f %d %d" % (matcher.ratio(), len(a), len(b)))


if __name__ == "__main__":
    main()
