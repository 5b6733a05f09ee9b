#!/usr/bin/env python3
"""Checks that a branch's commit messages keep the house form

  commit_subjects.py [RANGE]      (default main..HEAD)

A developer runs it on the commits of their branch before handing it over;
the history before them is what it is. The areas are read from the table
in docs/DEVELOPING.md's "Commits" section, the one list of them.

A commit's subject is "area: summary" (or "area, area: summary" for a
change two areas share), at most 72 characters, each area one of the list;
a body, if any, is set off by a blank line. A merge's subject begins with
"Merge " and its body holds no "# Conflicts:" lines, which git writes into
the message of a merge that had conflicts. Each message that strays is
printed with its commit and what is wrong; the exit status is 1 if there
was any.
"""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEVELOPING = os.path.join(ROOT, "docs", "DEVELOPING.md")
MAX_SUBJECT = 72
SUBJECT = re.compile(r"^([^:]+): \S")


def areas(text):
    """The areas named in the first column of the Commits section's table."""
    found, inside = set(), False
    for line in text.splitlines():
        if line.startswith("## "):
            inside = line.strip() == "## Commits"
        elif inside and line.startswith("| `"):
            found.update(re.findall(r"`([^`]+)`", line.split("|")[1]))
    return found


def problems(message, is_merge, known):
    """What is wrong with one commit message, as a list of short texts."""
    lines = message.rstrip("\n").split("\n")
    subject, wrong = lines[0], []
    if len(subject) > MAX_SUBJECT:
        wrong.append(f"the subject is {len(subject)} characters, more than {MAX_SUBJECT}")
    if len(lines) > 1 and lines[1].strip():
        wrong.append("no blank line between the subject and the body")
    if is_merge:
        if not subject.startswith("Merge "):
            wrong.append("a merge's subject begins with 'Merge '")
        if any(line.startswith("# Conflicts:") for line in lines):
            wrong.append("the merge's body holds git's '# Conflicts:' lines")
        return wrong
    m = SUBJECT.match(subject)
    if not m:
        wrong.append("the subject is not 'area: summary'")
        return wrong
    named = [a.strip() for a in m.group(1).split(",")]
    unknown = [a for a in named if a not in known]
    if unknown:
        wrong.append("not an area of docs/DEVELOPING.md: " + ", ".join(f"'{a}'" for a in unknown))
    elif len(named) > 2:
        wrong.append("more than two areas: make it two commits")
    return wrong


def commits(revisions):
    """(hash, is a merge, message) for each commit of the range, oldest first."""
    out = subprocess.run(["git", "log", "--reverse", "--format=%H %P%x00%B%x00", revisions], cwd=ROOT,
                         check=True, stdout=subprocess.PIPE, text=True).stdout
    fields = out.split("\0")
    for head, body in zip(fields[0::2], fields[1::2]):
        ids = head.split()
        yield ids[0], len(ids) > 2, body


def main(argv):
    if len(argv) > 2:
        sys.exit(__doc__)
    revisions = argv[1] if len(argv) == 2 else "main..HEAD"
    with open(DEVELOPING, encoding="utf-8") as f:
        known = areas(f.read())
    if not known:
        sys.exit(f"commit_subjects: no areas found in {DEVELOPING}'s Commits section")
    strays = checked = 0
    for commit, is_merge, message in commits(revisions):
        checked += 1
        wrong = problems(message, is_merge, known)
        if wrong:
            strays += 1
            print(f"{commit[:10]} {message.splitlines()[0] if message.strip() else '(empty)'}")
            for w in wrong:
                print(f"    {w}")
    print(f"commit subjects: {checked} commits of {revisions} checked, {strays} out of form")
    return 1 if strays else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
