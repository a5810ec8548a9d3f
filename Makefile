# The two front doors: `make run` and `make test`. Both install what they need first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run test build deps configure bench clean sanitize

deps:
	@bash scripts/install-deps

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# ARGS: folders to open, e.g. `make run ARGS=~/Documents`. The build says where it put the binary.
ARGS ?=
# Only the application: the tests are `make test`'s to build.
run: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target korvale
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY$$QT_QPA_PLATFORM" ]; then \
	  echo "make run: Korvale is built ($$(cat $(BUILD_DIR)/korvale-binary)), but there is no graphical session" \
	       "to show it in: neither DISPLAY (X11) nor WAYLAND_DISPLAY (Wayland) is set." >&2; \
	  echo "make run: start it from a desktop session, or over ssh with X forwarding (ssh -X)." >&2; \
	  exit 1; \
	fi
	"$$(cat $(BUILD_DIR)/korvale-binary)" $(ARGS)

# The benchmarks of bench/ (run by hand, see bench/README.md).
bench: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target benches

# Most tests wait on their servers, timers and child processes rather than compute: four more at once
# than there are cores keep the cores busy (six on two cores, bench/README.md). The tests that wait on a
# window manager each hold three of those places (tests/CMakeLists.txt, WINDOW_MANAGER): with six at
# once, one once found no active window for the whole 20 s it waits.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) + 4 )))

test: build
	bash tests/run-with-keyring ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(TEST_JOBS)

# Every test again on a build with AddressSanitizer and UndefinedBehaviorSanitizer: any report fails the run,
# but those of tests/asan-suppressions (each with its reason: none is a fault of ours).
SANITIZE_DIR ?= build-sanitize
sanitize: deps
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DKORVALE_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:strict_string_checks=1:suppressions=$(CURDIR)/tests/asan-suppressions \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	bash tests/run-with-keyring ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR)
