#!/usr/bin/env python3
"""tidy-files.py JOBS BUILD_DIR[:BUILD_DIR...] [--extra-arg=ARG...] -- FILE...

Runs clang-tidy once on each FILE (a C++ source file of the tree), JOBS at a
time, with the compile command of the first BUILD_DIR whose
compile_commands.json has it, passing on each --extra-arg. A file that no
build compiles cannot be checked: it is named, and the run fails, so that a
new file reaches clang-tidy or is seen not to. Each file's findings are shown
whole once it is done; the run fails where any file has one.
"""

import concurrent.futures
import json
import os
import subprocess
import sys


def compiled_files(build_dir):
    """The absolute paths of the files that BUILD_DIR's compile commands compile."""
    path = os.path.join(build_dir, "compile_commands.json")
    try:
        with open(path, encoding="utf-8") as database:
            entries = json.load(database)
    except FileNotFoundError:
        sys.exit(f"tidy-files: no {path}: configure {build_dir} first")
    return {os.path.realpath(os.path.join(entry["directory"], entry["file"])) for entry in entries}


def main(arguments):
    if "--" not in arguments or len(arguments) < 3:
        sys.exit(__doc__.strip().splitlines()[0])
    split = arguments.index("--")
    jobs, build_dirs, extra = int(arguments[0]), arguments[1].split(":"), arguments[2:split]
    files = arguments[split + 1 :]
    databases = [(build_dir, compiled_files(build_dir)) for build_dir in build_dirs]

    runs, unchecked = [], []
    for file in files:
        path = os.path.realpath(file)
        build_dir = next((build_dir for build_dir, compiled in databases if path in compiled), None)
        if build_dir is None:
            unchecked.append(file)
        else:
            runs.append(["clang-tidy", "-p", build_dir, "--quiet", *extra, path])
    if unchecked:
        print(f"tidy-files: no build of {', '.join(build_dirs)} compiles these, so clang-tidy cannot check them"
              " (add them to a target in CMake):", *unchecked, sep="\n  ", file=sys.stderr)
        return 1

    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(jobs, 1)) as pool:
        results = pool.map(lambda run: (run[-1], subprocess.run(run, stdout=subprocess.PIPE,
                                                                 stderr=subprocess.STDOUT, check=False)), runs)
        for path, result in results:
            output = result.stdout.decode(errors="replace")
            # clang-tidy counts the warnings it hid in others' headers on stderr.
            lines = [line for line in output.splitlines() if not line.endswith(("warnings generated.",
                                                                                "warning generated."))]
            if lines:
                print("\n".join(lines), flush=True)
            if result.returncode != 0:
                failed.append(os.path.relpath(path))
    print(f"clang-tidy: {len(runs)} files, {len(failed)} with findings" + (": " + " ".join(failed) if failed else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
