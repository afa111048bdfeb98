#!/usr/bin/env python3
"""What the test runs of a CI job skipped, and why, for the job's summary.

test_summary.py OUTPUT [--must-run REGEX]...

OUTPUT holds ctest's output: make test's, or .ci/run's with a ctest run for
each stage. Each run starts with ctest's "Test project DIR" line; the reason
a test skipped is the one its own output gave, in DIR's ctest log
(DIR/Testing/Temporary/LastTest.log). The summary, in Markdown, goes to
standard output and to the file $GITHUB_STEP_SUMMARY names (the job's
summary page): for each run its counts, then each reason with the tests it
skipped. Exits 1 when a test whose name matches a --must-run REGEX skipped,
or when no test matching it ran at all: a job that claims to run a test
does not pass without it.
"""

import argparse
import os
import re
import sys

# ctest's line for each result: " 12/799 Test  #12: NAME .......   Passed    0.01 sec"
RESULT = re.compile(r"^\s*\d+/\d+ Test\s+#\d+: (?P<name>.+?) \.{2,}\s*(?P<outcome>\S.*?)\s+[\d.]+ sec\s*$")
PROJECT = re.compile(r"^Test project (?P<directory>.+?)\s*$")
LISTED = 5  # the names listed for a reason; the rest are counted


class Run:
    def __init__(self, directory):
        self.directory = directory
        self.results = {}  # name: "passed", "skipped" or "failed"


def outcome_of(text):
    if text.startswith("Passed"):
        return "passed"
    if "Skipped" in text or "Not Run" in text:
        return "skipped"
    return "failed"


def read_runs(path):
    runs = []
    with open(path, errors="replace") as output:
        for line in output:
            project = PROJECT.match(line)
            if project:
                runs.append(Run(project.group("directory")))
                continue
            result = RESULT.match(line)
            if result:
                if not runs:
                    runs.append(Run(""))
                runs[-1].results[result.group("name").rstrip()] = outcome_of(result.group("outcome"))
    return runs


def outputs_in_log(path):
    """Each test's output in a ctest log: the lines between "Output:" and
    "<end of output>" of the test whose "N/M Test: NAME" line came before."""
    outputs = {}
    name, lines = None, None
    try:
        log = open(path, errors="replace")
    except OSError:
        return outputs
    with log:
        for line in log:
            line = line.rstrip("\r\n")
            if re.match(r"^\d+/\d+ Test: ", line):
                name, lines = line.split(": ", 1)[1].rstrip(), None
            elif line == "Output:" and name is not None:
                lines = []
            elif line.startswith("<end of output>") and lines is not None:
                outputs[name] = [each for each in lines if not re.fullmatch(r"-+", each)]
                name, lines = None, None
            elif lines is not None:
                lines.append(line)
    return outputs


def reason_of(lines):
    """The reason a test gave for skipping: the line after GoogleTest's
    "FILE:LINE: Skipped", else the first line that says "skipped"."""
    for index, line in enumerate(lines):
        if line.endswith(": Skipped") and index + 1 < len(lines) and lines[index + 1].strip():
            return lines[index + 1].strip()
    for line in lines:
        if re.search(r"skipped", line, re.IGNORECASE) and not line.startswith("["):
            return line.strip()
    said = [line.strip() for line in lines if line.strip()]
    return said[-1] if said else "(said nothing)"


def short_name(name):
    return name.split("  #", 1)[0]


def cell(text):
    return text.replace("|", "\\|")


def summary_of(run):
    counts = {outcome: list(run.results.values()).count(outcome) for outcome in ("passed", "skipped", "failed")}
    place = os.path.relpath(run.directory) if run.directory else "(no test project line)"
    lines = [f"### ctest in `{place}`: {len(run.results)} tests, {counts['passed']} passed, "
             f"{counts['skipped']} skipped, {counts['failed']} failed", ""]
    skipped = [name for name, outcome in run.results.items() if outcome == "skipped"]
    if skipped:
        outputs = outputs_in_log(os.path.join(run.directory, "Testing", "Temporary", "LastTest.log"))
        reasons = {}
        for name in skipped:
            reason = reason_of(outputs[name]) if name in outputs else "(no output in ctest's log)"
            reasons.setdefault(reason, []).append(short_name(name))
        lines += ["| tests skipped | why |", "|---|---|"]
        for reason, names in sorted(reasons.items(), key=lambda item: -len(item[1])):
            listed = ", ".join(f"`{each}`" for each in names[:LISTED])
            more = f" and {len(names) - LISTED} more" if len(names) > LISTED else ""
            lines.append(f"| {len(names)}: {cell(listed + more)} | {cell(reason)} |")
        lines.append("")
    return lines


def missing_runs(runs, patterns):
    """The complaints about tests that had to run and did not."""
    complaints = []
    for pattern in patterns:
        found = [(name, outcome) for run in runs for name, outcome in run.results.items() if re.search(pattern, name)]
        skipped = [name for name, outcome in found if outcome == "skipped"]
        if not found:
            complaints.append(f"no test matching `{pattern}` ran")
        elif skipped:
            complaints.append(f"{len(skipped)} tests matching `{pattern}` skipped, such as `{short_name(skipped[0])}`")
    return complaints


def main():
    parser = argparse.ArgumentParser(description="What the test runs skipped, and why.")
    parser.add_argument("output", help="ctest's output, one run or more")
    parser.add_argument("--must-run", action="append", default=[], metavar="REGEX",
                        help="a test whose name matches must have run (not skipped)")
    arguments = parser.parse_args()
    runs = read_runs(arguments.output) if os.path.exists(arguments.output) else []
    lines = []
    for run in runs:
        lines += summary_of(run)
    if not runs:
        lines += [f"No ctest results in {arguments.output}.", ""]
    complaints = missing_runs(runs, arguments.must_run)
    if complaints:
        lines += ["**Tests this job must run that did not:**", ""] + [f"- {each}" for each in complaints] + [""]
    text = "\n".join(lines) + "\n"
    sys.stdout.write(text)
    if os.environ.get("GITHUB_STEP_SUMMARY"):
        with open(os.environ["GITHUB_STEP_SUMMARY"], "a") as summary:
            summary.write(text)
    return 1 if complaints else 0


if __name__ == "__main__":
    sys.exit(main())
