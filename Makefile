# The commands a user types; CMake does the building.
BUILD ?= build
SANITIZED ?= build-sanitized
FUZZ ?= build-fuzz
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
SANITIZE = -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
# Qt and fontconfig keep caches for the life of the process; a leak report at
# exit would be about them, not about us.
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
HEADLESS = QT_QPA_PLATFORM=$${QT_QPA_PLATFORM:-offscreen}
# The build's progress lines say what is being built; make need not add
# where it is.
MAKEFLAGS += --no-print-directory
# Ninja: an up-to-date build costs a few milliseconds, and says nothing.
# Under CI (CI set in the environment) a compiler warning fails the build.
CONFIGURE = cmake --log-level=WARNING -G Ninja $(if $(CI),-DCMAKE_COMPILE_WARNING_AS_ERROR=ON) -S .
# A build folder that another generator made is configured anew.
FRESH = if [ ! -f $(1)/build.ninja ]; then rm -rf $(1)/CMakeCache.txt $(1)/CMakeFiles; fi

.PHONY: all setup setup-test setup-fuzz setup-package build program demo-programs sanitized run test bench demo fuzz package install clean

all: build

# What the program needs, and what the tests need besides.
setup:
	@bash scripts/setup
setup-test:
	@bash scripts/setup test
setup-fuzz:
	@bash scripts/setup fuzz
setup-package:
	@bash scripts/setup package

$(BUILD)/build.ninja:
	@$(call FRESH,$(BUILD))
	$(CONFIGURE) -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

# Everything: the program, the tests, the benchmarks and the simulated board.
# Configured again first, so a folder that `make run` set up before the
# test libraries were installed gets its tests.
build: setup-test $(BUILD)/build.ninja
	@$(CONFIGURE) -B $(BUILD)
	cmake --build $(BUILD) -j $(JOBS)

# The program alone, for running it; nothing is said when it is up to date.
program: setup $(BUILD)/build.ninja
	@cmake --build $(BUILD) --target velmora -- -n | grep -qx 'ninja: no work to do.' || \
	  cmake --build $(BUILD) -j $(JOBS) --target velmora

demo-programs: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target velmora simboard

$(SANITIZED)/build.ninja:
	@$(call FRESH,$(SANITIZED))
	$(CONFIGURE) -B $(SANITIZED) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="$(SANITIZE)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE)"

sanitized: setup-test $(SANITIZED)/build.ninja
	@$(CONFIGURE) -B $(SANITIZED)
	cmake --build $(SANITIZED) -j $(JOBS)

run: program
	@./$(BUILD)/velmora

# Every test, then the same suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer (the long soak and the package are checked once,
# in the plain build).
test: build sanitized
	cd $(BUILD) && $(HEADLESS) ctest --output-on-failure -j $(JOBS)
	cd $(SANITIZED) && $(HEADLESS) $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS) -LE "soak|packaging"

# The in-process speeds, then the window beside xterm and alacritty under a
# private X server and beside foot under a Wayland compositor
# (scripts/bench-compare installs them), and a table of every goal of both:
# a few minutes.
BENCH_GOALS = $(abspath $(BUILD))/bench-goals
bench: build
	@rm -f $(BENCH_GOALS)
	VELMORA_BENCH_GOALS=$(BENCH_GOALS) $(HEADLESS) ./$(BUILD)/bench/velmora_bench
	VELMORA_BENCH_GOALS=$(BENCH_GOALS) bash scripts/bench-compare

# Builds quietly, then says what to answer the CONNECT prompt. BOARD gives
# the simulated board options (make demo BOARD=--slow-store).
demo:
	@BUILD=$(BUILD) JOBS=$(JOBS) BOARD="$(BOARD)" bash scripts/demo

# Each fuzzer (or those in FUZZ_TARGETS) for FUZZ_SECONDS; any finding fails
# and is kept in fuzz/crashes.
fuzz: setup-fuzz
	@$(call FRESH,$(FUZZ))
	CXX=clang++ $(CONFIGURE) -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_FUZZ=ON >/dev/null
	cmake --build $(FUZZ) -j $(JOBS) --target fuzz_receive fuzz_paced fuzz_connect fuzz_logged fuzz_pump
	bash scripts/fuzz $(FUZZ) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# The package holds the program, its manual and its desktop files: only those
# are built (no tests), and only the tool that reads the program's library
# dependencies is installed besides what the program needs.
package: setup-package $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target velmora velmora_doc
	cmake --build $(BUILD) --target package

install: build
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD) $(SANITIZED) $(FUZZ)
