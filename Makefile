# Convenience front end to the CMake build in build/.
BUILD_DIR ?= build
CMAKE_FLAGS ?=

.PHONY: all configure run test clean

all: configure
	cmake --build $(BUILD_DIR) --parallel

configure:
	@test -f $(BUILD_DIR)/CMakeCache.txt || cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

run: all
	./$(BUILD_DIR)/octdec

test: all
	ctest --test-dir $(BUILD_DIR) --output-on-failure --parallel 4

clean:
	rm -rf $(BUILD_DIR)
