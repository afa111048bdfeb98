# Front end to the CMake builds: build/ (Release), build-sanitize/ (ASan and
# UBSan, clang), build-fuzz/ (libFuzzer targets, clang) and build-windows/
# (Windows, cross-built with mingw-w64).
BUILD_DIR ?= build
BENCH_DIR ?= build-bench
SANITIZE_DIR ?= build-sanitize
FUZZ_DIR ?= build-fuzz
WINDOWS_DIR ?= build-windows
CMAKE_FLAGS ?=
WINDOWS_CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)
# Seconds each fuzz target runs: FUZZ_SMOKE_SECONDS in `make fuzz-smoke`
# (CI), FUZZ_SECONDS in `make fuzz`.
FUZZ_SMOKE_SECONDS ?= 20
FUZZ_SECONDS ?= 600
FUZZ_TARGETS := value token key console
SOURCES := $(wildcard bench/*.cpp src/*.cpp src/*.hpp src/terminal/*.cpp src/terminal/*.hpp tests/*.cpp tests/*.hpp fuzz/*.cpp fuzz/*.hpp tests/windows/*.cpp)

.PHONY: all configure run test bench package sanitize fuzz-build fuzz-smoke fuzz windows test-windows tidy-windows tidy cppcheck lint format format-check check clean

all: configure
	cmake --build $(BUILD_DIR) --parallel $(JOBS)

configure:
	@test -f $(BUILD_DIR)/CMakeCache.txt || cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

# The exit status is the key's code, not a failure, so it is shown instead.
run: all
	@./$(BUILD_DIR)/octdec; printf '\n(exit status %d)\n' $$?

test: all
	ctest --test-dir $(BUILD_DIR) --output-on-failure --parallel 4

# Whole-run cost against the alternatives, then the microbenchmarks.
bench: all
	bash bench/run $(BUILD_DIR)
	@test -f $(BENCH_DIR)/CMakeCache.txt || cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release \
	    -DOCTDEC_TESTS=OFF -DOCTDEC_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BENCH_DIR) --parallel $(JOBS) --target octdec_microbench
	./$(BENCH_DIR)/bench/octdec_microbench

# A Debian package of the program and its manual page, in build/.
package: all
	cd $(BUILD_DIR) && cpack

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
check: test sanitize fuzz-smoke lint

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(FUZZ_DIR) $(BENCH_DIR) $(WINDOWS_DIR)
