# Front end to the CMake builds, one build directory for each configure preset
# of CMakePresets.json: build/ (release), build-sanitize/ (ASan and UBSan,
# clang), build-fuzz/ (libFuzzer targets, clang), build-bench/ (the
# microbenchmarks), build-strict/ (clang, libc++, POSIX interfaces alone),
# build-musl/ (static on musl), build-cross-CPU/ (another CPU, under
# qemu-user), build-windows/ (Windows, cross-built with mingw-w64). Needs GNU
# make (gmake on the BSDs) and CMake 3.21 or later.
BUILD_DIR ?= build
BENCH_DIR ?= build-bench
SANITIZE_DIR ?= build-sanitize
FUZZ_DIR ?= build-fuzz
STRICT_DIR ?= build-strict
MUSL_DIR ?= build-musl
WINDOWS_DIR ?= build-windows
# make cross CROSS=aarch64|armhf|s390x|i686 builds in build-cross-CPU/.
CROSS ?= aarch64
CROSS_DIR ?= build-cross-$(CROSS)
# More settings for CMake, such as CMAKE_FLAGS=-DOCTDEC_STATIC=OFF: they
# reach the build directory whether it is new or not, and stay in it.
# WINDOWS_CMAKE_FLAGS are the Windows build's; the musl build takes none.
CMAKE_FLAGS ?=
WINDOWS_CMAKE_FLAGS ?=
# Linux has nproc, macOS and the BSDs sysctl; getconf is POSIX's way.
JOBS ?= $(shell nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || sysctl -n hw.ncpu 2>/dev/null || echo 2)
# Seconds each fuzz target runs: FUZZ_SMOKE_SECONDS in `make fuzz-smoke`
# (CI), FUZZ_SECONDS in `make fuzz`.
FUZZ_SMOKE_SECONDS ?= 20
FUZZ_SECONDS ?= 600
FUZZ_TARGETS := value token key console
# The program that `make test-terminals` runs in the terminals, and how many
# times over.
TERMINAL_TEST_PROGRAM ?= $(BUILD_DIR)/octdec
TERMINAL_TEST_RUNS ?= 1
SOURCES := $(wildcard bench/*.cpp src/*.cpp src/*.hpp src/terminal/*.cpp src/terminal/*.hpp src/terminal/keys/*.cpp src/terminal/keys/*.hpp tests/*.cpp tests/*.hpp fuzz/*.cpp fuzz/*.hpp tests/windows/*.cpp tests/windows/keys/*.cpp)

# Quiet by default: what is built and how each test ends, the output of a
# failing test, messages and errors. V=1 shows every command, CMake's
# configure messages and every test's output.
V ?= 0
MAKEFLAGS += --no-print-directory
ifeq ($(V),1)
  Q :=
  configure_output :=
  configure_failed :=
  build_verbose := --verbose
  ctest_output := --verbose
else
  Q := @
  configure_output = >$(1)/configure-output.txt
  configure_failed = echo "(CMake's messages: $(1)/configure-output.txt)" >&2;
  build_verbose :=
  ctest_output := --progress --output-on-failure
endif

# $(call configure,DIR,PRESET,FLAGS): configures build directory DIR with
# the configure preset PRESET and CMake settings FLAGS where it has not been
# configured yet, where its last configure failed, where FLAGS differ from
# the last ones given, or where CMakePresets.json changed since. The stamp,
# written once a configure succeeds, holds the flags; without V=1, CMake's
# messages go to DIR/configure-output.txt, its warnings and errors to the
# terminal.
configure_stamp = $(1)/configured-by-make
define configure
$(Q)stamp=$(configure_stamp); flags=$$(printf '%s\n' $(3)); \
if [ ! -f "$$stamp" ] || [ ! -f $(1)/CMakeCache.txt ] || [ CMakePresets.json -nt "$$stamp" ] || \
   { [ -n "$$flags" ] && [ "$$flags" != "$$(cat "$$stamp")" ]; }; then \
  rm -f "$$stamp"; mkdir -p $(1) || exit 1; \
  cmake --preset $(2) -B $(1) $(3) $(configure_output) || { $(configure_failed) exit 1; }; \
  printf '%s\n' "$$flags" >"$$stamp"; \
fi
endef
# $(call build,DIR,TARGET...): builds DIR, all of it or the TARGETs.
build = $(Q)cmake --build $(1) --parallel $(JOBS) $(build_verbose) $(if $(2),--target $(2))
# $(call tests_built,DIR,PRESET,FLAGS): configures and builds DIR, tests
# included; where its last configure built no tests (DIR/tests-not-built
# says why, such as GoogleTest missing), configures it again first, in case
# what was missing is there now, and stops with the reason if it still is.
define tests_built
$(Q)if [ -f $(1)/tests-not-built ]; then rm -f $(configure_stamp); fi
$(call configure,$(1),$(2),$(3))
$(Q)if [ -f $(1)/tests-not-built ]; then { echo "No tests to run in $(1)/:"; cat $(1)/tests-not-built; } >&2; exit 1; fi
$(call build,$(1))
endef
# $(call run_tests,DIR,PARALLEL,PREFIX): the tests of DIR, PARALLEL at a
# time (4), the ctest command run through PREFIX.
run_tests = $(Q)$(3) ctest --test-dir $(1) $(ctest_output) --no-tests=error --parallel $(or $(2),4)

.PHONY: all configure run test test-terminals bench package dist source-packages strict musl musl-program cross cross-all sanitize fuzz-build fuzz-smoke fuzz windows test-windows tidy-windows tidy cppcheck lint format format-check check clean

all: configure
	$(call build,$(BUILD_DIR))

configure:
	$(call configure,$(BUILD_DIR),release,$(CMAKE_FLAGS))

# The exit status is the key's code, not a failure, so it is shown instead.
run: all
	@./$(BUILD_DIR)/octdec; printf '\n(exit status %d)\n' $$?

test:
	$(call tests_built,$(BUILD_DIR),release,$(CMAKE_FLAGS))
	$(call run_tests,$(BUILD_DIR))

# Real keys pressed in real terminal emulators, each on a virtual X display
# of its own (tests/terminals/).
test-terminals: all
	/usr/bin/python3 tests/terminals/run.py --runs $(TERMINAL_TEST_RUNS) $(TERMINAL_TEST_PROGRAM)

# Whole-run cost against the alternatives, the musl build beside the glibc
# one, then the microbenchmarks.
bench: all musl-program
	bash bench/run $(BUILD_DIR) $(MUSL_DIR)
	$(call configure,$(BENCH_DIR),bench,$(CMAKE_FLAGS))
	$(call build,$(BENCH_DIR),octdec_microbench)
	./$(BENCH_DIR)/bench/octdec_microbench

# A Debian and an RPM package of the program and its manual page, in build/;
# the umask fixes the modes of the Debian package's own members.
package: all
	cd $(BUILD_DIR) && umask 022 && cpack

# The release archives and SHA256SUMS, in build/ (packaging/dist).
dist: package musl-program windows
	bash packaging/dist $(BUILD_DIR) $(MUSL_DIR) $(WINDOWS_DIR)

# The Debian and RPM packages a distribution builds from the source archive,
# in build/source-packages/ (packaging/source-packages).
source-packages: configure
	JOBS=$(JOBS) bash packaging/source-packages $(BUILD_DIR)

# The program and its tests built with clang and libc++, the program's system
# calls held to POSIX's interfaces, GoogleTest built from its sources with
# the same library; then the whole test suite.
strict:
	$(call tests_built,$(STRICT_DIR),strict,$(CMAKE_FLAGS))
	$(call run_tests,$(STRICT_DIR))

# The program linked statically against musl, $(MUSL_DIR)/octdec (see
# cmake/musl.cmake), then the whole test suite run against it.
musl-program:
	$(call configure,$(MUSL_DIR),musl,)
	$(call build,$(MUSL_DIR))

musl: musl-program
	$(call tests_built,$(BUILD_DIR),release,$(CMAKE_FLAGS))
	$(call run_tests,$(BUILD_DIR),,OCTDEC_PROGRAM=$(CURDIR)/$(MUSL_DIR)/octdec)

# Program and tests built for another CPU with Debian's cross compiler
# (see cmake/cross-linux.cmake), GoogleTest with them, and the whole test
# suite run under qemu-user (i686 natively).
cross:
	$(call tests_built,$(CROSS_DIR),cross-$(CROSS),$(CMAKE_FLAGS))
	$(call run_tests,$(CROSS_DIR))

CROSS_CPUS := aarch64 armhf s390x i686
cross-all:
	@for cpu in $(CROSS_CPUS); do $(MAKE) cross CROSS=$$cpu || exit 1; done

# The whole test suite, terminal tests included, under ASan and UBSan.
sanitize:
	$(call tests_built,$(SANITIZE_DIR),sanitize,$(CMAKE_FLAGS))
	$(call run_tests,$(SANITIZE_DIR))

# The fuzz targets, each over its committed corpus.
fuzz-build:
	$(call configure,$(FUZZ_DIR),fuzz,$(CMAKE_FLAGS))
	$(call build,$(FUZZ_DIR))
	$(call run_tests,$(FUZZ_DIR))

# Each target in turn for FUZZ_SMOKE_SECONDS, from the committed corpus; new
# inputs go to a scratch corpus, failing ones to $(FUZZ_DIR)/artifacts/.
fuzz-smoke: fuzz-build
	@for target in $(FUZZ_TARGETS); do \
	  bash fuzz/run-fuzzer $(FUZZ_DIR) $$target $(FUZZ_SMOKE_SECONDS) || exit 1; \
	done

# All targets at once for FUZZ_SECONDS; the corpus grows in $(FUZZ_DIR)/corpus-*.
fuzz: fuzz-build
	@pids=; for target in $(FUZZ_TARGETS); do \
	  bash fuzz/run-fuzzer $(FUZZ_DIR) $$target $(FUZZ_SECONDS) & pids="$$pids $$!"; \
	done; status=0; for pid in $$pids; do wait $$pid || status=1; done; exit $$status

# build-windows/octdec.exe, statically linked, with mingw-w64.
windows:
	$(call configure,$(WINDOWS_DIR),windows,$(WINDOWS_CMAKE_FLAGS))
	$(call build,$(WINDOWS_DIR),octdec)

# The Windows unit tests and the console tests, under wine with a fresh prefix.
test-windows: windows
	$(call tests_built,$(WINDOWS_DIR),windows,$(WINDOWS_CMAKE_FLAGS))
	$(call run_tests,$(WINDOWS_DIR),2,bash tests/windows/with-wine)

# clang-tidy on the Windows-only files, as clang sees them for mingw-w64.
MINGW_CXX_INCLUDE := $(firstword $(wildcard /usr/lib/gcc/x86_64-w64-mingw32/*-posix/include/c++))
tidy-windows: windows
	clang-tidy -p $(WINDOWS_DIR) --quiet --extra-arg=--target=x86_64-w64-mingw32 \
	    --extra-arg=-isystem$(MINGW_CXX_INCLUDE) --extra-arg=-isystem$(MINGW_CXX_INCLUDE)/x86_64-w64-mingw32 \
	    $(wildcard src/*_windows.cpp src/terminal/*_windows.cpp tests/windows/*.cpp tests/windows/keys/*.cpp)

# clang-tidy on every file of the program, its tests, the fuzz targets and
# the microbenchmarks, from the compile commands of the builds they are in.
tidy: configure
	run-clang-tidy -p $(BUILD_DIR) -quiet -j $(JOBS) '$(CURDIR)/(src|tests)/'
	$(call configure,$(FUZZ_DIR),fuzz,$(CMAKE_FLAGS))
	run-clang-tidy -p $(FUZZ_DIR) -quiet -j $(JOBS) '$(CURDIR)/fuzz/'
	$(call configure,$(BENCH_DIR),bench,$(CMAKE_FLAGS))
	run-clang-tidy -p $(BENCH_DIR) -quiet -j $(JOBS) '$(CURDIR)/bench/'

cppcheck:
	cppcheck --enable=warning,style,performance,portability --std=c++20 --language=c++ \
	    --library=googletest --library=posix --library=windows --inline-suppr --error-exitcode=1 --quiet -I src -I tests src tests fuzz bench

# The shell scripts (those whose first line runs a shell) through shellcheck,
# warnings and errors, and the Python files through pyflakes.
# Both run, whatever the first finds. PYFLAKES: pyflakes3 where Debian has
# installed it, else pyflakes.
PYFLAKES ?= $(or $(shell command -v pyflakes3 2>/dev/null),pyflakes)
script_files = $(patsubst ./%,%,$(shell find . \( -name .git -o -name 'build*' -o -name corpus -o -name __pycache__ \) -prune -o -type f -print))
shell_scripts = $(sort $(shell awk 'FNR == 1 && /^\#!.*[/ ](ba|da)?sh( |$$)/ { print FILENAME } { nextfile }' $(script_files)))
python_scripts = $(sort $(filter %.py,$(script_files)))
.PHONY: script-lint
script-lint:
	@status=0; \
	echo "shellcheck: $(shell_scripts)"; shellcheck -S warning $(shell_scripts) || status=1; \
	echo "pyflakes: $(python_scripts)"; $(PYFLAKES) $(python_scripts) || status=1; \
	exit $$status

# Every relative link in README.md and doc/ resolves, and the manual page
# has nothing man warns about.
.PHONY: doc-check
doc-check:
	@/usr/bin/env python3 tests/check_links.py
	@warnings=$$(MANWIDTH=80 man --warnings -l doc/octdec.1 2>&1 >/dev/null); \
	if [ -n "$$warnings" ]; then echo "$$warnings"; exit 1; fi; echo "manual page: no warnings"

lint: tidy cppcheck format-check script-lint doc-check

format:
	clang-format -i $(SOURCES)

format-check:
	clang-format --dry-run -Werror $(SOURCES)

# Everything CI checks, in one command.
check: test sanitize strict musl cross-all fuzz-smoke lint test-terminals

# Real key presses, as X key events, in wine's console window on a virtual X
# display, under the US, German and French layouts (tests/windows/keys/),
# WINDOWS_KEYS_RUNS times over.
WINDOWS_KEYS_RUNS ?= 1
.PHONY: test-windows-keys
test-windows-keys: windows
	$(call tests_built,$(WINDOWS_DIR),windows,$(WINDOWS_CMAKE_FLAGS))
	/usr/bin/python3 tests/windows/keys/run.py --runs $(WINDOWS_KEYS_RUNS) $(WINDOWS_DIR)/octdec.exe \
	    $(WINDOWS_DIR)/tests/console_launcher.exe $(WINDOWS_DIR)/tests/record_probe.exe

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(FUZZ_DIR) $(BENCH_DIR) $(STRICT_DIR) $(MUSL_DIR) build-cross-* $(WINDOWS_DIR)
