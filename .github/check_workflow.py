#!/usr/bin/env python3
"""Checks what actionlint cannot know: the CI workflow against what the
hosted runners and the actions are today, and the line ends of every file.

check_workflow.py [SOURCE_TREE] [--today YYYY-MM-DD]

- .github/hosted-runners.txt was checked less than MAX_AGE days ago;
- every runs-on label of .github/workflows/*.yml (and of a matrix's
  `runner:`) is one it lists, each one it lists is used, and
  .github/actionlint.yaml lists no other; an MSVC job's Visual Studio
  generator is the one it gives for the job's label;
- every action is at the major it lists, with none of the inputs it calls
  deprecated;
- no package line of a BSD virtual machine (pkg install, pkgin install,
  pkg_add) or of macOS (brew install) names a tool that system already
  ships, as the list says;
- every file Git tracks is either text with LF line ends on checkout
  (.gitattributes: eol=lf) or marked binary, and none was committed with
  CR LF: checkouts on Windows read the same files as elsewhere.

Prints each finding as FILE:LINE: what; exits 1 if there is any.
"""

import argparse
import datetime
import os
import re
import subprocess
import sys

MAX_AGE = 183  # days: about six months between two readings of the runners' notes
LIST = os.path.join(".github", "hosted-runners.txt")
# The commands that install packages, and the system each is for (None: the
# virtual machine action's system).
INSTALLERS = [(re.compile(r"(?:^|\s)pkg\s+(?:-\S+\s+)*install\s+(.*)"), None),
              (re.compile(r"(?:^|\s)pkgin\s+(?:-\S+\s+)*install\s+(.*)"), None),
              (re.compile(r"(?:^|\s)(?:/usr/sbin/)?pkg_add\s+(.*)"), None),
              (re.compile(r"(?:^|\s)brew\s+install\s+(.*)"), "macos")]


class Findings:
    def __init__(self):
        self.lines = []

    def add(self, place, text):
        self.lines.append(f"{place}: {text}")


def read_list(tree, findings):
    facts = {"checked": None, "labels": {}, "generators": {}, "actions": {}, "ships": {}}
    path = os.path.join(tree, LIST)
    with open(path) as listed:
        for number, line in enumerate(listed, 1):
            words = line.split("#", 1)[0].split() if not line.startswith("#") else []
            if not words:
                continue
            place = f"{LIST}:{number}"
            kind, rest = words[0], words[1:]
            if kind == "checked" and len(rest) == 1:
                try:
                    facts["checked"] = (datetime.date.fromisoformat(rest[0]), place)
                except ValueError:
                    findings.add(place, f"not a date: {rest[0]}")
            elif kind == "label" and rest:
                facts["labels"][rest[0]] = place
            elif kind == "generator" and len(rest) >= 2:
                facts["generators"][rest[0]] = " ".join(rest[1:])
            elif kind == "action" and len(rest) >= 2:
                facts["actions"][rest[0]] = (rest[1], set(rest[2:]), place)
            elif kind == "ships" and len(rest) >= 2:
                facts["ships"][rest[0]] = set(rest[1:])
            else:
                findings.add(place, f"cannot read: {line.strip()}")
    if facts["checked"] is None:
        findings.add(LIST, "no `checked YYYY-MM-DD` line")
    return facts


def check_date(facts, today, findings):
    if facts["checked"] is None:
        return
    date, place = facts["checked"]
    if date > today:
        findings.add(place, f"checked on {date}, a date to come")
    elif (today - date).days > MAX_AGE:
        findings.add(place, f"last checked on {date}, {(today - date).days} days ago (more than {MAX_AGE}): read "
                            "the runner images' and the actions' notes again, mend the workflow, then the date")


def package_names(text):
    """The package names of an install command's arguments, up to the end of
    the command; a flavor or version (python%3) is left off."""
    names = []
    for word in re.split(r"&&|\|\||;|\|", text)[0].split():
        if word.startswith("-"):
            continue
        names.append(re.split(r"[%<>=]", word, maxsplit=1)[0])
    return names


def check_workflow(path, facts, findings, used):
    """One workflow file, line by line: the jobs' labels, the steps' actions
    and inputs, the package lines."""
    name = os.path.relpath(path)
    in_jobs = False
    job_labels = []
    step_action = None  # (owner/name, system of a virtual machine action or None)
    installs = {}  # system: number of package lines found
    with open(path) as workflow:
        lines = workflow.read().splitlines()
    for number, line in enumerate(lines, 1):
        place = f"{name}:{number}"
        if re.match(r"^\s*#", line):
            continue
        if re.match(r"^jobs:\s*$", line):
            in_jobs = True
            continue
        if in_jobs and re.match(r"^  [A-Za-z0-9_-]+:\s*$", line):
            job_labels, step_action = [], None
            continue
        if re.match(r"^\s*- ", line):
            step_action = None
        label = re.match(r"^\s*(?:-\s+)?(?:runs-on|runner):\s*['\"]?([^'\"\s]+)['\"]?\s*(?:#.*)?$", line)
        if label and not label.group(1).startswith("${{"):
            job_labels.append(label.group(1))
            used["labels"].add(label.group(1))
            if label.group(1) not in facts["labels"]:
                findings.add(place, f"runs-on label {label.group(1)} is not in {LIST}: check that the runners "
                                    "have it, then list it")
        generator = re.search(r"-G\s*\"(Visual Studio [^\"]*)\"", line)
        if generator:
            wanted = {facts["generators"].get(each) for each in job_labels} - {None}
            if not wanted:
                findings.add(place, f"no generator in {LIST} for this job's labels ({', '.join(job_labels)})")
            elif generator.group(1) not in wanted:
                findings.add(place, f"generator \"{generator.group(1)}\", but the job's runner has "
                                    f"{' or '.join(sorted(wanted))} ({LIST})")
        uses = re.match(r"^\s*(?:-\s+)?uses:\s*['\"]?([^@'\"\s]+)@([^'\"\s]+)", line)
        if uses and not uses.group(1).startswith(("./", "docker://")):
            action = "/".join(uses.group(1).split("/")[:2])
            used["actions"].add(action)
            system = re.fullmatch(r"vmactions/([a-z]+)-vm", action)
            step_action = (action, system.group(1) if system else None)
            if action not in facts["actions"]:
                findings.add(place, f"action {action} is not in {LIST}: look up its current major, then list it")
            else:
                major = facts["actions"][action][0]
                if uses.group(2) != major and not uses.group(2).startswith(major + "."):
                    findings.add(place, f"{action}@{uses.group(2)}, but its current major is {major} ({LIST})")
            continue
        key = re.match(r"^\s*(?:-\s+)?([A-Za-z0-9_-]+):", line)
        if key and step_action and step_action[0] in facts["actions"] and key.group(1) in facts["actions"][step_action[0]][1]:
            findings.add(place, f"{step_action[0]}'s input {key.group(1)} is deprecated ({LIST})")
        for pattern, system in INSTALLERS:
            command = pattern.search(line)
            if not command:
                continue
            system = system or (step_action[1] if step_action else None)
            if system is None:
                findings.add(place, "a package line outside a virtual machine's step: which system is it for?")
                continue
            installs[system] = installs.get(system, 0) + 1
            for package in package_names(command.group(1)):
                if package in facts["ships"].get(system, set()):
                    findings.add(place, f"{package} is part of {system} already ({LIST}): it is no package there")
    return installs


def check_labels_and_actions(tree, facts, findings, used):
    for label, place in facts["labels"].items():
        if label not in used["labels"]:
            findings.add(place, f"label {label} is listed, but no job runs on it")
    for action, (_, _, place) in facts["actions"].items():
        if action not in used["actions"]:
            findings.add(place, f"action {action} is listed, but no step uses it")
    configuration = os.path.join(tree, ".github", "actionlint.yaml")
    if os.path.exists(configuration):
        with open(configuration) as lint:
            for number, line in enumerate(lint, 1):
                item = re.match(r"^\s+-\s*['\"]?([^'\"\s#]+)", line)
                if item and item.group(1) not in facts["labels"]:
                    findings.add(f".github/actionlint.yaml:{number}", f"label {item.group(1)} is not in {LIST}")


def check_line_ends(tree, findings):
    """Every tracked file: text with eol=lf, or binary (-text); the index
    holds LF, never CR LF, for a text file; a file Git finds binary is
    marked so."""
    try:
        listing = subprocess.run(["git", "-C", tree, "ls-files", "-z", "--eol"], capture_output=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        print("line ends: not a Git checkout, not checked")
        return 0
    entries = [entry for entry in listing.decode("utf-8", "replace").split("\0") if entry]
    for entry in entries:
        found = re.match(r"^i/(\S*)\s+w/(\S*)\s+attr/(.*?)\s*\t(.*)$", entry, re.DOTALL)
        if not found:
            findings.add("git ls-files --eol", f"cannot read: {entry!r}")
            continue
        index, _, attributes, path = found.groups()
        attributes = attributes.split()
        if "-text" in attributes:
            continue
        if "eol=lf" not in attributes or not ({"text", "text=auto"} & set(attributes)):
            findings.add(path, "no text eol=lf and no binary in .gitattributes: a checkout on Windows would "
                               "give it CR LF line ends")
        elif index == "-text":
            findings.add(path, "Git finds binary content in it: mark it binary in .gitattributes")
        elif index in ("crlf", "mixed"):
            findings.add(path, f"committed with {index.upper()} line ends: git add --renormalize it")
    return len(entries)


def main():
    parser = argparse.ArgumentParser(description="Checks the CI workflow against .github/hosted-runners.txt.")
    parser.add_argument("tree", nargs="?", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("--today", type=datetime.date.fromisoformat, default=datetime.date.today())
    arguments = parser.parse_args()
    tree = os.path.normpath(arguments.tree)
    findings = Findings()
    facts = read_list(tree, findings)
    check_date(facts, arguments.today, findings)
    used = {"labels": set(), "actions": set()}
    workflows = os.path.join(tree, ".github", "workflows")
    installs = {}
    for entry in sorted(os.listdir(workflows)):
        if entry.endswith((".yml", ".yaml")):
            for system, count in check_workflow(os.path.join(workflows, entry), facts, findings, used).items():
                installs[system] = installs.get(system, 0) + count
    for system in facts["ships"]:
        if system not in installs:
            findings.add(LIST, f"no package line found for {system}: the list or this check has drifted")
    check_labels_and_actions(tree, facts, findings, used)
    files = check_line_ends(tree, findings)
    if findings.lines:
        print("\n".join(findings.lines))
        return 1
    print(f"workflow against {LIST} (checked {facts['checked'][0]}): {len(used['labels'])} labels, "
          f"{len(used['actions'])} actions, the package lines of {', '.join(sorted(installs))}; "
          f"line ends of {files} files: no finding")
    return 0


if __name__ == "__main__":
    sys.exit(main())
