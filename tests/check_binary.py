#!/usr/bin/env python3
"""Checks programs built for another system, read from their own headers.

check_binary.py macos CPU IMPORTS BUILD_DIR
    BUILD_DIR/octdec and each Mach-O file in BUILD_DIR/tests/ (the test
    programs and libraries) are for CPU (x86_64, arm64), link
    /usr/lib/libSystem.B.dylib and nothing else, and are signed on arm64
    (macOS runs no unsigned arm64 code); the program imports exactly the
    symbols that the file IMPORTS lists.
check_binary.py windows CPU BUILD_DIR
    BUILD_DIR/octdec.exe and BUILD_DIR/tests/*.exe are PE32+ programs for
    CPU (x86_64, arm64) that import from KERNEL32.dll and the C run-time
    library msvcrt.dll alone.
"""
import os
import struct
import sys

MACHO_CPUS = {"x86_64": 0x01000007, "arm64": 0x0100000C}
PE_CPUS = {"x86_64": 0x8664, "arm64": 0xAA64}
LOAD_DYLIB_COMMANDS = {0xC, 0x20, 0x80000018, 0x8000001F, 0x80000023}
LC_SYMTAB, LC_CODE_SIGNATURE = 0x2, 0x1D
WINDOWS_DLLS = {"kernel32.dll", "msvcrt.dll"}
# A test program may call Windows' keyboard functions too (MapVirtualKeyW, to
# give a key record its scan code); the program itself may not.
WINDOWS_TEST_DLLS = WINDOWS_DLLS | {"user32.dll"}


def c_string(data, offset):
    return data[offset:data.index(b"\0", offset)].decode()


def read_macho(data):
    """The CPU, the libraries linked, whether signed, the undefined symbols."""
    magic, cpu, _, _, count, _, _, _ = struct.unpack_from("<IiiIIIII", data)
    if magic != 0xFEEDFACF:
        raise ValueError("not a 64-bit Mach-O file")
    libraries, signed, imports = [], False, set()
    offset = 32
    for _ in range(count):
        command, size = struct.unpack_from("<II", data, offset)
        if command in LOAD_DYLIB_COMMANDS:
            (name,) = struct.unpack_from("<I", data, offset + 8)
            libraries.append(c_string(data, offset + name))
        elif command == LC_CODE_SIGNATURE:
            signed = True
        elif command == LC_SYMTAB:
            symbols, symbol_count, strings, _ = struct.unpack_from("<IIII", data, offset + 8)
            for index in range(symbol_count):
                name, kind = struct.unpack_from("<IB", data, symbols + 16 * index)
                # External and undefined, not a debugging entry.
                if kind & 0xE0 == 0 and kind & 0x0E == 0 and kind & 0x01:
                    imports.add(c_string(data, strings + name))
        offset += size
    return cpu, libraries, signed, imports


def c_name(symbol):
    """A Mach-O symbol's C name: without the leading underscore, and
    without the suffix of a variant of the same function (select$1050 is
    select() as UNIX 03 has it, the x86_64 name; arm64 has only that one)."""
    return symbol.removeprefix("_").split("$", 1)[0]


def read_pe(data):
    """The CPU and the DLLs imported from."""
    (header,) = struct.unpack_from("<I", data, 0x3C)
    if data[header:header + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    cpu, section_count = struct.unpack_from("<HH", data, header + 4)
    (optional_size,) = struct.unpack_from("<H", data, header + 20)
    optional = header + 24
    if struct.unpack_from("<H", data, optional)[0] != 0x20B:
        raise ValueError("not PE32+")
    (imports_address,) = struct.unpack_from("<I", data, optional + 112 + 8)
    sections = []
    for index in range(section_count):
        _, address, raw_size, raw_offset = struct.unpack_from("<IIII", data, optional + optional_size + 40 * index + 8)
        sections.append((address, raw_size, raw_offset))

    def file_offset(address):
        for start, size, raw in sections:
            if start <= address < start + size:
                return raw + address - start
        raise ValueError(f"address {address:#x} is in no section")

    dlls = []
    entry = file_offset(imports_address) if imports_address else None
    while entry is not None:
        name = struct.unpack_from("<IIIII", data, entry)[3]
        if name == 0:
            break
        dlls.append(c_string(data, file_offset(name)))
        entry += 20
    return cpu, dlls


def check_macos(cpu_name, imports_list, paths):
    # A line is a name, and where only one CPU's program imports it, that CPU.
    with open(imports_list) as listed:
        rows = [line.split() for line in listed if line.strip() and not line.startswith("#")]
    expected = {row[0] for row in rows if len(row) == 1 or cpu_name in row[1:]}
    problems = []
    for path in paths:
        with open(path, "rb") as file:
            cpu, libraries, signed, imports = read_macho(file.read())
        if cpu != MACHO_CPUS[cpu_name]:
            problems.append(f"{path}: built for CPU type {cpu:#x}, not {cpu_name}")
        if libraries != ["/usr/lib/libSystem.B.dylib"]:
            problems.append(f"{path}: links {libraries}, not libSystem.B.dylib alone")
        if cpu_name == "arm64" and not signed:
            problems.append(f"{path}: not signed")
        if path == paths[0]:
            names = {c_name(symbol) for symbol in imports}
            for name in sorted(names - expected):
                problems.append(f"{path}: imports {name}, which {imports_list} does not list")
            for name in sorted(expected - names):
                problems.append(f"{path}: does not import {name}, which {imports_list} lists")
            summary = f"{path}: Mach-O {cpu_name}, libSystem.B.dylib alone, {len(names)} symbols imported as listed"
    if not problems:
        print(summary + (", signed" if cpu_name == "arm64" else ""))
        print(f"and {len(paths) - 1} test programs and libraries: Mach-O {cpu_name}, libSystem.B.dylib alone")
    return problems


def check_windows(cpu_name, paths):
    problems = []
    for path in paths:
        with open(path, "rb") as file:
            cpu, dlls = read_pe(file.read())
        if cpu != PE_CPUS[cpu_name]:
            problems.append(f"{path}: built for machine {cpu:#x}, not {cpu_name}")
        allowed = WINDOWS_DLLS if path == paths[0] else WINDOWS_TEST_DLLS
        unexpected = sorted(dll for dll in dlls if dll.lower() not in allowed)
        if unexpected:
            problems.append(f"{path}: imports from {unexpected}")
        if path == paths[0]:
            summary = f"{path}: PE32+ {cpu_name}, imports from {', '.join(dlls)}"
    if not problems:
        print(summary)
        print(f"and {len(paths) - 1} test programs: PE32+ {cpu_name}, imports from those and USER32.dll alone")
    return problems


def built_files(build, program, starts):
    """The program, then the files in build/tests/ that begin with `starts`."""
    tests = os.path.join(build, "tests")
    others = []
    for name in sorted(os.listdir(tests)):
        path = os.path.join(tests, name)
        if os.path.isfile(path):
            with open(path, "rb") as file:
                if file.read(len(starts)) == starts:
                    others.append(path)
    if not others:
        raise ValueError(f"no test programs in {tests}")
    return [os.path.join(build, program)] + others


def main(arguments):
    try:
        if len(arguments) == 4 and arguments[0] == "macos" and arguments[1] in MACHO_CPUS:
            files = built_files(arguments[3], "octdec", struct.pack("<I", 0xFEEDFACF))
            problems = check_macos(arguments[1], arguments[2], files)
        elif len(arguments) == 3 and arguments[0] == "windows" and arguments[1] in PE_CPUS:
            problems = check_windows(arguments[1], built_files(arguments[2], "octdec.exe", b"MZ"))
        else:
            print(__doc__.strip(), file=sys.stderr)
            return 2
    except (OSError, ValueError, struct.error) as error:
        print(f"check_binary.py: {error}", file=sys.stderr)
        return 1
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
