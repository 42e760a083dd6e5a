# The two commands: `make demo` runs the bulletin on a fresh demo board,
# `make test` builds everything under the sanitizers, runs every test and
# runs each fuzz target for a short while, then the test suites of the cross
# trees of CROSS_ARCHES under qemu-user (`make test CROSS_ARCHES=` leaves them
# out). Both install what is missing first (Debian, as root): demo only what
# the release build needs, test the whole toolchain. `make fuzz SECONDS=600`
# fuzzes each target that long.

BUILD_TEST := build/test
BUILD_RELEASE := build/release
BUILD_FUZZ := build/fuzz
DEMO_BOARD := build/demo-board
SECONDS ?= 60
# In make test: long enough that a regression shows, as many targets at once
# as the cores and the memory take.
CI_FUZZ_SECONDS := 20
# The machines make test also runs the suite of, under emulation: a
# Raspberry Pi's 64-bit and 32-bit ARM, and a big-endian one.
CROSS_ARCHES ?= arm64 armhf s390x
# A cross build (make deb ARCH=arm64, make test ARCH=s390x) has trees of its
# own; its rules are at the end.
ifdef ARCH
BUILD_RELEASE := build/release-$(ARCH)
BUILD_TEST := build/test-$(ARCH)
endif

.PHONY: all deps deps-release demo test fuzz fuzz-build bench release deb format clean

all: release

# A cross build's after the native toolchain, whose versions its libraries follow.
deps:
	@tools/install-deps.sh
	$(if $(ARCH),@tools/install-cross-deps.sh $(ARCH))

deps-release:
	@tools/install-deps.sh release

ifndef ARCH
$(BUILD_RELEASE)/build.ninja: | deps-release
	cmake -S . -B $(BUILD_RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DOWLS_TESTS=OFF
endif

release: $(BUILD_RELEASE)/build.ninja
	cmake --build $(BUILD_RELEASE)

# The Debian package, build/owls_<version>_<arch>.deb, from the release build.
deb: release
	@tools/install-deps.sh package
	packaging/make-deb.sh $(BUILD_RELEASE) build

demo: release
	rm -rf $(DEMO_BOARD)
	$(BUILD_RELEASE)/owls-board demo $(DEMO_BOARD)
	cd $(DEMO_BOARD)/NODE1 && SYSTEM='C:\' OWLS_DRIVE_C=$(abspath $(DEMO_BOARD)) \
		$(abspath $(BUILD_RELEASE))/owls 1 10

ifndef ARCH
$(BUILD_TEST)/build.ninja: | deps
	cmake -S . -B $(BUILD_TEST) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOWLS_SANITIZE=ON -DOWLS_BENCH=OFF

# Everything is installed first, in one go.
test: deps deb $(BUILD_TEST)/build.ninja fuzz-build
	cmake --build $(BUILD_TEST)
	cd $(BUILD_TEST) && ctest --output-on-failure -j$$(nproc)
	tools/fuzz.sh $(CI_FUZZ_SECONDS)
	@for arch in $(CROSS_ARCHES); do $(MAKE) --no-print-directory test ARCH=$$arch || exit 1; done
endif

# The libFuzzer targets of fuzz/, built with clang.
$(BUILD_FUZZ)/build.ninja: | deps
	cmake -S . -B $(BUILD_FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
		-DOWLS_SANITIZE=ON -DOWLS_FUZZ=ON -DOWLS_TESTS=OFF -DOWLS_BENCH=OFF

fuzz-build: $(BUILD_FUZZ)/build.ninja
	cmake --build $(BUILD_FUZZ)

fuzz: fuzz-build
	FUZZ_RSS_MB=$(FUZZ_RSS_MB) tools/fuzz.sh $(SECONDS) $(FUZZ_JOBS)

bench: deb
	@for b in $(BUILD_RELEASE)/*_bench; do echo "== $$b"; $$b; done

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build

# A build for another Debian architecture, e.g. `make deb ARCH=arm64` (a
# Raspberry Pi) or `make test ARCH=s390x` (big-endian): Debian's cross
# toolchain, the target's multiarch libraries, its tests under qemu-user.
# The test tree has no sanitizers: they do not run under qemu-user.
# (Its trees are named at the top; its rules stand in for the native ones.)
ifdef ARCH
CROSS := -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-debian-cross.cmake -DOWLS_CROSS_ARCH=$(ARCH)

$(BUILD_RELEASE)/build.ninja: | deps
	cmake -S . -B $(BUILD_RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DOWLS_TESTS=OFF -DOWLS_BENCH=OFF $(CROSS)

$(BUILD_TEST)/build.ninja: | deps
	cmake -S . -B $(BUILD_TEST) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOWLS_SANITIZE=OFF -DOWLS_BENCH=OFF $(CROSS)

# The tests that cannot run under qemu-user (README says why).
CROSS_SKIP := ^(host_device_link_test|platform_program_test|e2e_hostile_caller_test)$$

test: deb $(BUILD_TEST)/build.ninja
	cmake --build $(BUILD_TEST)
	cd $(BUILD_TEST) && ctest --output-on-failure -j$$(nproc) -E '$(CROSS_SKIP)'
endif
