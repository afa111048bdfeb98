#!/usr/bin/env python3
"""tidy-files.py JOBS BUILD_DIR[:BUILD_DIR...] [--extra-arg=ARG...] -- FILE...

Runs clang-tidy once on each FILE (a C++ source file of the tree), JOBS at a
time, with the compile command of the first BUILD_DIR whose
compile_commands.json has it, passing on each --extra-arg. A file that no
build here compiles, such as one for another system, is checked with the
flags of a file of its folder that one does (clang's tools take those of the
nearest name); a file of a folder that no build compiles cannot be checked:
it is named, and the run fails, so that a new file reaches clang-tidy or is
seen not to. Each file's findings are shown
whole once it is done; the run fails where any file has one.

With TIDY_CACHE set to a directory, a file that clang-tidy passed is not
checked again while all that its result depends on stays the same: the
versions of clang-tidy and of clang, the .clang-tidy files of its folder and
those above, the extra arguments, the compile command and the translation
unit as clang preprocesses it, comments (NOLINT) kept, every header's text
by its path; the tree's own path is written out of all of them, so that
clones elsewhere share the cache. A file with findings, or one that does not
preprocess, is always checked.
"""

import concurrent.futures
import hashlib
import json
import os
import shlex
import subprocess
import sys
import tempfile


def compiled_files(build_dir):
    """The absolute paths of the files that BUILD_DIR's compile commands compile, each with the
    first of its commands."""
    path = os.path.join(build_dir, "compile_commands.json")
    try:
        with open(path, encoding="utf-8") as database:
            entries = json.load(database)
    except FileNotFoundError:
        sys.exit(f"tidy-files: no {path}: configure {build_dir} first")
    compiled = {}
    for entry in entries:
        compiled.setdefault(os.path.realpath(os.path.join(entry["directory"], entry["file"])), entry)
    return compiled


def one_command_each(compiled, directory):
    """A compile_commands.json in DIRECTORY with one command a file: clang-tidy checks a file once
    for each command it finds, and a file that several targets compile (the terminal tests'
    harness, in every test program) would be checked that many times over."""
    with open(os.path.join(directory, "compile_commands.json"), "w", encoding="utf-8") as database:
        json.dump(list(compiled.values()), database)
    return directory


def result_key(entry, path, extra, tool_identity):
    """The cache key of clang-tidy's result on PATH, or None where it cannot be worked out."""
    if entry is None:
        return None
    arguments = entry.get("arguments") or shlex.split(entry["command"])
    preprocess, skip = ["clang++"], False
    for argument in arguments[1:]:
        if skip:
            skip = False
        elif argument == "-o":
            skip = True
        elif argument not in ("-c", entry["file"], path) and not argument.startswith("-o"):
            preprocess.append(argument)
    extra_arguments = [argument.removeprefix("--extra-arg=") for argument in extra if argument.startswith("--extra-arg=")]
    preprocess += [*extra_arguments, "-E", "-CC", "-Wno-unknown-warning-option", path]
    result = subprocess.run(preprocess, cwd=entry["directory"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, check=False)
    if result.returncode != 0:
        return None
    root = os.path.realpath(os.getcwd()).encode()
    configs, folder = b"", os.path.dirname(path)
    while True:
        config = os.path.join(folder, ".clang-tidy")
        if os.path.isfile(config):
            with open(config, "rb") as text:
                configs += config.encode() + b"\0" + text.read()
        if folder == os.path.dirname(folder):
            break
        folder = os.path.dirname(folder)
    digest = hashlib.sha256()
    for part in (tool_identity, configs, " ".join(preprocess[1:]).encode(), " ".join(extra).encode(), result.stdout):
        digest.update(part.replace(root, b"@TREE@"))
        digest.update(b"\0")
    return digest.hexdigest()


def main(arguments):
    if "--" not in arguments or len(arguments) < 3:
        sys.exit(__doc__.strip().splitlines()[0])
    split = arguments.index("--")
    jobs, build_dirs, extra = int(arguments[0]), arguments[1].split(":"), arguments[2:split]
    files = arguments[split + 1 :]
    databases = [(build_dir, compiled_files(build_dir)) for build_dir in build_dirs]
    scratch = tempfile.TemporaryDirectory(prefix="tidy-files-")
    one_each = {build_dir: one_command_each(compiled, tempfile.mkdtemp(dir=scratch.name))
                for build_dir, compiled in databases}
    cache = os.environ.get("TIDY_CACHE")
    tool_identity = b""
    if cache:
        versions = [subprocess.run([tool, "--version"], stdout=subprocess.PIPE, check=True).stdout
                    for tool in ("clang-tidy", "clang++")]
        tool_identity = b"".join(versions)

    runs, unchecked = [], []
    for file in files:
        path = os.path.realpath(file)
        build_dir = next((build_dir for build_dir, compiled in databases if path in compiled), None)
        if build_dir is None:
            folder = os.path.dirname(path)
            build_dir = next((build_dir for build_dir, compiled in databases
                              if any(os.path.dirname(other) == folder for other in compiled)), None)
            if build_dir is not None:
                print(f"tidy-files: {file}: no build here compiles it; checked with the flags of its folder's files")
        if build_dir is None:
            unchecked.append(file)
        else:
            entry = dict(databases)[build_dir].get(path)
            runs.append((["clang-tidy", "-p", one_each[build_dir], "--quiet", *extra, path], entry))
    if unchecked:
        print(f"tidy-files: no build of {', '.join(build_dirs)} compiles these, so clang-tidy cannot check them"
              " (add them to a target in CMake):", *unchecked, sep="\n  ", file=sys.stderr)
        return 1

    def check(run):
        command, entry = run
        path = command[-1]
        key = result_key(entry, path, extra, tool_identity) if cache else None
        passed = os.path.join(cache, key[:2], key) if key else None
        if passed and os.path.exists(passed):
            return path, 0, "", True
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False)
        if result.returncode == 0 and passed:
            os.makedirs(os.path.dirname(passed), exist_ok=True)
            with open(passed, "w", encoding="utf-8") as marker:
                marker.write(os.path.relpath(path) + "\n")
        return path, result.returncode, result.stdout.decode(errors="replace"), False

    failed, reused = [], 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(jobs, 1)) as pool:
        for path, status, output, cached in pool.map(check, runs):
            reused += cached
            # clang-tidy counts the warnings it hid in others' headers.
            lines = [line for line in output.splitlines()
                     if not line.endswith(("warnings generated.", "warning generated."))]
            if lines:
                print("\n".join(lines), flush=True)
            if status != 0:
                failed.append(os.path.relpath(path))
    print(f"clang-tidy: {len(runs)} files ({reused} passed before, unchanged, in {cache}), {len(failed)} with findings"
          if cache else f"clang-tidy: {len(runs)} files, {len(failed)} with findings",
          end=": " + " ".join(failed) + "\n" if failed else "\n")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
