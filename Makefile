# Thin wrapper: everything real lives in CMake and scripts/.
BUILD ?= build
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps configure build run test bench fuzz clean package

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD)

# Builds and launches the editor.
run: build
	@scripts/run-app $(BUILD) $(ARGS)

# Builds everything, the benchmarks included (so a change that breaks one shows
# here), and runs every test; ends with CTest's summary line.
test: build
	@cmake --build $(BUILD) --target benchmarks
	@scripts/run-tests $(BUILD)

# The .deb of the installed tree (build/quillwen-text-editor_<version>_<arch>.deb).
package: build
	@cd $(BUILD) && cpack -G DEB

bench: configure
	@cmake --build $(BUILD) --target benchmarks

# Fuzz targets (clang, libFuzzer with ASan/UBSan) in their own build folder.
fuzz:
	@scripts/install-deps --fuzz
	@cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQWED_FUZZ=ON >/dev/null
	@cmake --build build-fuzz --target fuzzers
	@echo "Fuzz targets are in build-fuzz/fuzz/; run one with: scripts/fuzz NAME [SECONDS]"

clean:
	rm -rf $(BUILD) build-fuzz
