# The project's commands.  CMake does the building; these targets are the
# whole interface a user needs.
BUILD ?= build
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)
# Passed to every CMake configure (the builds of tests/arm/run and fuzz/run
# too), e.g. CMAKE_FLAGS=-DMATX_WERROR=ON as CI runs.
CMAKE_FLAGS ?=
export CMAKE_FLAGS

.PHONY: all build test test-soak test-sanitize test-clang test-arm test-windows demo bench fuzz package clean

all: build

build:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# The soaks (label soak: thousands of calls, every memory margin, the MEX
# kind's portable vector code) run short in `make test`, in full here.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -LE soak

test-soak: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L soak

# The unit tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize:
	cmake -S . -B $(BUILD)-sanitize -DMATX_SANITIZE=ON -DMATX_OCTAVE=OFF -DMATX_MATLAB=OFF -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS)
	cmake --build $(BUILD)-sanitize -j $(JOBS)
	ctest --test-dir $(BUILD)-sanitize --output-on-failure -j $(JOBS)

# The whole build and its tests (the soaks short) compiled with Clang, the
# compiler macOS builds with: its warnings differ from GCC's.
test-clang:
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)-clang $(CMAKE_FLAGS)
	cmake --build $(BUILD)-clang -j $(JOBS)
	ctest --test-dir $(BUILD)-clang --output-on-failure -j $(JOBS) -LE soak

# The library, the kernels and their unit tests cross-built for aarch64 and
# run under qemu-user (the portable code ARM processors run).
test-arm:
	bash tests/arm/run $(BUILD)-arm

# The same cross-built for 64-bit Windows with MinGW-w64 and run under Wine,
# and each command as a .mexw64 loaded and called by a host program there.
test-windows:
	JOBS=$(JOBS) bash tests/windows/run $(BUILD)-windows

# Installs what is missing (as root), builds the plug-ins, runs the demo.
demo:
	bash demo/run $(BUILD)

# Kernel benchmarks and whole-call timings in Octave.
bench: build
	bash bench/run $(BUILD)

# Every fuzz target for a bounded time (FUZZ_SECONDS each).
fuzz:
	bash fuzz/run

# An installable Octave package tarball under $(BUILD)/.
package:
	bash package/build $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD)-sanitize $(BUILD)-clang $(BUILD)-fuzz $(BUILD)-arm $(BUILD)-windows
