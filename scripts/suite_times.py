#!/usr/bin/env python3
"""Prints each test suite's (CTest label's) time from one CTest run: the sum
of its tests' times and its slowest test, one line a suite.

Usage: suite_times.py TESTS.json TIMES.xml
  TESTS.json: `ctest --show-only=json-v1` (each test's labels);
  TIMES.xml: the run's `ctest --output-junit` (each test's time).
"""
import json
import sys
import xml.etree.ElementTree as ET


def main():
    tests = json.load(open(sys.argv[1]))["tests"]
    labels = {}
    for test in tests:
        for prop in test.get("properties", []):
            if prop.get("name") == "LABELS":
                labels[test["name"]] = prop["value"]
    suites = {}
    for case in ET.parse(sys.argv[2]).getroot().iter("testcase"):
        name, seconds = case.get("name"), float(case.get("time") or 0)
        for label in labels.get(name, ["(no label)"]):
            total, count, slowest = suites.get(label, (0.0, 0, ("", 0.0)))
            if seconds > slowest[1]:
                slowest = (name, seconds)
            suites[label] = (total + seconds, count + 1, slowest)
    for label, (total, count, slowest) in sorted(suites.items(), key=lambda s: -s[1][0]):
        print("    suite %-20s %7.0fs in %4d tests; slowest %s %.0fs" %
              (label, total, count, slowest[0], slowest[1]))


if __name__ == "__main__":
    sys.exit(main())
