# The two commands: `make demo` runs the bulletin on a fresh demo board,
# `make test` builds everything under the sanitizers and runs every test.
# Both install what is missing first (Debian, as root).

BUILD_TEST := build/test
BUILD_RELEASE := build/release
DEMO_BOARD := build/demo-board

.PHONY: all deps demo test bench release deb format clean

all: release

deps:
	@tools/install-deps.sh

$(BUILD_RELEASE)/build.ninja: | deps
	cmake -S . -B $(BUILD_RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DOWLS_TESTS=OFF

release: $(BUILD_RELEASE)/build.ninja
	cmake --build $(BUILD_RELEASE)

# The Debian package, build/owls_<version>_<arch>.deb, from the release build.
deb: release
	packaging/make-deb.sh $(BUILD_RELEASE) build

demo: release
	rm -rf $(DEMO_BOARD)
	$(BUILD_RELEASE)/owls-board demo $(DEMO_BOARD)
	cd $(DEMO_BOARD)/NODE1 && SYSTEM='C:\' OWLS_DRIVE_C=$(abspath $(DEMO_BOARD)) \
		$(abspath $(BUILD_RELEASE))/owls 1 10

$(BUILD_TEST)/build.ninja: | deps
	cmake -S . -B $(BUILD_TEST) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOWLS_SANITIZE=ON -DOWLS_BENCH=OFF

test: deb $(BUILD_TEST)/build.ninja
	cmake --build $(BUILD_TEST)
	cd $(BUILD_TEST) && ctest --output-on-failure -j$$(nproc)

bench: deb
	@for b in $(BUILD_RELEASE)/*_bench; do echo "== $$b"; $$b; done

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
