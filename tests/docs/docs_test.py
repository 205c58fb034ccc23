#!/usr/bin/env python3
"""The documentation against the tree: the test labels that the build defines are the ones,
in the same order, that tests/README.md's table and the README list, and the README's layout
table names every top folder of the project."""
import argparse
import os
import re
import sys

parser = argparse.ArgumentParser()
parser.add_argument("--source", required=True)
parser.add_argument("--labels", required=True, help="the build's list of labels (tests/labels.txt)")
args = parser.parse_args()

failures = []
labels = open(args.labels).read().split()

readme = open(os.path.join(args.source, "README.md")).read()
tests_readme = open(os.path.join(args.source, "tests", "README.md")).read()

table = re.findall(r"^\| `([a-z0-9]+)` \|", tests_readme, re.M)
if table != labels:
    failures.append(f"tests/README.md's table lists {table}, the build {labels}")

listed = re.search(r"labels \(((?:`[a-z0-9]+`,?\s*)+)\)", readme)
listed = re.findall(r"`([a-z0-9]+)`", listed.group(1)) if listed else []
if listed != labels:
    failures.append(f"the README lists the labels {listed}, the build {labels}")

layout = readme.split("## Layout", 1)[-1]
named = set(re.findall(r"^\| `([^`/]+)/` \|", layout, re.M))
folders = {entry for entry in os.listdir(args.source)
           if os.path.isdir(os.path.join(args.source, entry)) and entry not in (".git",) and not entry.startswith("build")}
missing = sorted(folders - named)
if missing:
    failures.append(f"the README's layout table leaves out {missing}")

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
