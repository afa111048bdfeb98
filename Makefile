# Front end to the CMake builds: build/ (Release), build-sanitize/ (ASan and
# UBSan, clang), build-fuzz/ (libFuzzer targets, clang), build-strict/ (clang,
# libc++, POSIX interfaces alone), build-musl/ (static on musl),
# build-cross-CPU/ (another CPU, under qemu-user), build-windows/ (Windows,
# cross-built with mingw-w64). Needs GNU make (gmake on the BSDs).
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
SOURCES := $(wildcard bench/*.cpp src/*.cpp src/*.hpp src/terminal/*.cpp src/terminal/*.hpp tests/*.cpp tests/*.hpp fuzz/*.cpp fuzz/*.hpp tests/windows/*.cpp)

.PHONY: all configure run test test-terminals bench package dist source-packages strict musl musl-program cross cross-all sanitize fuzz-build fuzz-smoke fuzz windows test-windows tidy-windows tidy cppcheck lint format format-check check clean

all: configure
	cmake --build $(BUILD_DIR) --parallel $(JOBS)

configure:
	@test -f $(BUILD_DIR)/CMakeCache.txt || cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

# The exit status is the key's code, not a failure, so it is shown instead.
run: all
	@./$(BUILD_DIR)/octdec; printf '\n(exit status %d)\n' $$?

test: all
	ctest --test-dir $(BUILD_DIR) --output-on-failure --parallel 4

# Real keys pressed in real terminal emulators, each on a virtual X display
# of its own (tests/terminals/).
test-terminals: all
	/usr/bin/python3 tests/terminals/run.py --runs $(TERMINAL_TEST_RUNS) $(TERMINAL_TEST_PROGRAM)

# Whole-run cost against the alternatives, the musl build beside the glibc
# one, then the microbenchmarks.
bench: all musl-program
	bash bench/run $(BUILD_DIR) $(MUSL_DIR)
	@test -f $(BENCH_DIR)/CMakeCache.txt || cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release \
	    -DOCTDEC_TESTS=OFF -DOCTDEC_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BENCH_DIR) --parallel $(JOBS) --target octdec_microbench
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
	@test -f $(STRICT_DIR)/CMakeCache.txt || cmake -S . -B $(STRICT_DIR) -DCMAKE_BUILD_TYPE=Release \
	    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-stdlib=libc++ -DOCTDEC_STRICT_POSIX=ON \
	    -DOCTDEC_GTEST_SOURCE=/usr/src/googletest $(CMAKE_FLAGS)
	cmake --build $(STRICT_DIR) --parallel $(JOBS)
	ctest --test-dir $(STRICT_DIR) --output-on-failure --parallel 4

# The program linked statically against musl, $(MUSL_DIR)/octdec (see
# cmake/musl.cmake), then the whole test suite run against it.
musl-program:
	@test -f $(MUSL_DIR)/CMakeCache.txt || cmake -S . -B $(MUSL_DIR) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/musl.cmake \
	    -DCMAKE_BUILD_TYPE=Release -DOCTDEC_TESTS=OFF
	cmake --build $(MUSL_DIR) --parallel $(JOBS)

musl: musl-program all
	OCTDEC_PROGRAM=$(CURDIR)/$(MUSL_DIR)/octdec ctest --test-dir $(BUILD_DIR) --output-on-failure --parallel 4

# Program and tests built for another CPU with Debian's cross compiler
# (see cmake/cross-linux.cmake), GoogleTest with them, and the whole test
# suite run under qemu-user (i686 natively).
cross:
	@test -f $(CROSS_DIR)/CMakeCache.txt || cmake -S . -B $(CROSS_DIR) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/cross-linux.cmake \
	    -DOCTDEC_CROSS=$(CROSS) -DCMAKE_BUILD_TYPE=Release -DOCTDEC_GTEST_SOURCE=/usr/src/googletest $(CMAKE_FLAGS)
	cmake --build $(CROSS_DIR) --parallel $(JOBS)
	ctest --test-dir $(CROSS_DIR) --output-on-failure --parallel 4

CROSS_CPUS := aarch64 armhf s390x i686
cross-all:
	@for cpu in $(CROSS_CPUS); do $(MAKE) --no-print-directory cross CROSS=$$cpu || exit 1; done

# The whole test suite, terminal tests included, under ASan and UBSan.
sanitize:
	@test -f $(SANITIZE_DIR)/CMakeCache.txt || cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_CXX_COMPILER=clang++ -DOCTDEC_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_DIR) --parallel $(JOBS)
	ctest --test-dir $(SANITIZE_DIR) --output-on-failure --parallel 4

fuzz-build:
	@test -f $(FUZZ_DIR)/CMakeCache.txt || cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_CXX_COMPILER=clang++ -DOCTDEC_FUZZ=ON -DOCTDEC_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_DIR) --parallel $(JOBS)
	ctest --test-dir $(FUZZ_DIR) --output-on-failure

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
	@test -f $(WINDOWS_DIR)/CMakeCache.txt || cmake -S . -B $(WINDOWS_DIR) -DCMAKE_BUILD_TYPE=Release \
	    -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake $(WINDOWS_CMAKE_FLAGS)
	cmake --build $(WINDOWS_DIR) --parallel $(JOBS) --target octdec

# The Windows unit tests and the console tests, under wine with a fresh prefix.
test-windows: windows
	cmake --build $(WINDOWS_DIR) --parallel $(JOBS)
	bash tests/windows/with-wine ctest --test-dir $(WINDOWS_DIR) --output-on-failure --no-tests=error --parallel 2

# clang-tidy on the Windows-only files, as clang sees them for mingw-w64.
MINGW_CXX_INCLUDE := $(firstword $(wildcard /usr/lib/gcc/x86_64-w64-mingw32/*-posix/include/c++))
tidy-windows: windows
	clang-tidy -p $(WINDOWS_DIR) --quiet --extra-arg=--target=x86_64-w64-mingw32 \
	    --extra-arg=-isystem$(MINGW_CXX_INCLUDE) --extra-arg=-isystem$(MINGW_CXX_INCLUDE)/x86_64-w64-mingw32 \
	    $(wildcard src/*_windows.cpp src/terminal/*_windows.cpp tests/windows/*.cpp)

tidy: configure
	run-clang-tidy -p $(BUILD_DIR) -quiet -j $(JOBS) '$(CURDIR)/(src|tests)/'
	@test -f $(FUZZ_DIR)/compile_commands.json || $(MAKE) --no-print-directory fuzz-build
	run-clang-tidy -p $(FUZZ_DIR) -quiet -j $(JOBS) '$(CURDIR)/fuzz/'
	@test -f $(BENCH_DIR)/compile_commands.json || cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release \
	    -DOCTDEC_TESTS=OFF -DOCTDEC_BENCH=ON $(CMAKE_FLAGS)
	run-clang-tidy -p $(BENCH_DIR) -quiet -j $(JOBS) '$(CURDIR)/bench/'

cppcheck:
	cppcheck --enable=warning,style,performance,portability --std=c++20 --language=c++ \
	    --library=googletest --library=posix --library=windows --inline-suppr --error-exitcode=1 --quiet -I src -I tests src tests fuzz bench

lint: tidy cppcheck format-check

format:
	clang-format -i $(SOURCES)

format-check:
	clang-format --dry-run -Werror $(SOURCES)

# Everything CI checks, in one command.
check: test sanitize strict musl cross-all fuzz-smoke lint test-terminals

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(FUZZ_DIR) $(BENCH_DIR) $(STRICT_DIR) $(MUSL_DIR) build-cross-* $(WINDOWS_DIR)
