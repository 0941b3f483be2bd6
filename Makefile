# Front end to CMake. Every target that runs something restricts LAN sharing to loopback.
export VELLORAN_LAN_SCOPE := loopback

BUILD       ?= build
BUILD_ASAN  ?= build-asan
BUILD_TSAN  ?= build-tsan
BUILD_BENCH ?= build-bench
BUILD_FUZZ  ?= build-fuzz
JOBS        ?= $(shell nproc)
CMAKE_GEN   := -G Ninja
CTEST_FLAGS := --output-on-failure -j $(JOBS) --timeout 600

# Headless test environment. The screen-capture tests need an X display: a virtual one.
TEST_ENV := QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
XVFB      = $(if $(shell command -v xvfb-run),xvfb-run -a -s "-screen 0 1280x1024x24")

.PHONY: all deps build fixtures run test test-sanitize test-tsan bench soak fuzz clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

fixtures: build
	cmake --build $(BUILD) --target fixtures

# Starts the player on FILE (a path or an address; default: a generated sample clip). Its
# working folder, where it keeps its data and style folders, is $(BUILD)/run.
RUN_DIR    = $(abspath $(BUILD))/run
RUN_SAMPLE = $(abspath $(BUILD))/fixtures/clip_h264_aac_10s.mp4
RUN_FILE   = $(if $(FILE),$(if $(findstring ://,$(FILE)),$(FILE),$(abspath $(FILE))),$(RUN_SAMPLE))

run: build fixtures
	mkdir -p "$(RUN_DIR)"
	cd "$(RUN_DIR)" && "$(abspath $(BUILD))/app/velloran" "$(RUN_FILE)"

test: fixtures
	$(TEST_ENV) $(XVFB) ctest --test-dir $(BUILD) $(CTEST_FLAGS)

$(BUILD_ASAN)/build.ninja: | deps
	cmake -S . -B $(BUILD_ASAN) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
	  -DVELLORAN_SANITIZE=ON -DVELLORAN_BENCH=OFF

test-sanitize: deps $(BUILD_ASAN)/build.ninja
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	cmake --build $(BUILD_ASAN) --target fixtures
	$(TEST_ENV) ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  $(XVFB) ctest --test-dir $(BUILD_ASAN) $(CTEST_FLAGS)

$(BUILD_TSAN)/build.ninja: | deps
	cmake -S . -B $(BUILD_TSAN) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVELLORAN_TSAN=ON -DVELLORAN_BENCH=OFF

# The engine and application tests: the threads of the player meet the window's there. Qt is
# not instrumented: what its own threads do inside it is not ours to report. The D-Bus tests
# are left out: Qt's D-Bus thread calls into their objects through locks it cannot see.
test-tsan: deps $(BUILD_TSAN)/build.ninja
	cmake --build $(BUILD_TSAN) -j $(JOBS) --target engine_tests app_tests fixtures
	$(TEST_ENV) TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1 suppressions=$(CURDIR)/tests/tsan.supp" \
	  ctest --test-dir $(BUILD_TSAN) $(CTEST_FLAGS) -L "engine|app" -E "^(DesktopTest|ScreenSaverInhibitorTest)\\."

$(BUILD_BENCH)/build.ninja: | deps
	cmake -S . -B $(BUILD_BENCH) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release

bench: deps $(BUILD_BENCH)/build.ninja
	cmake --build $(BUILD_BENCH) -j $(JOBS)
	cmake --build $(BUILD_BENCH) --target fixtures
	$(TEST_ENV) cmake --build $(BUILD_BENCH) --target run-benchmarks

# Mutation soak under ASan/UBSan (SOAK_CASES damaged copies of the fixtures, each in a child
# process with a time bound), then the open/close endurance run with RSS samples.
SOAK_CASES       ?= 10000
SOAK_JOBS        ?= 4
SOAK_TIMEOUT_MS  ?= 2000
ENDURANCE_CYCLES ?= 1000
SANITIZER_ENV := ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

soak: deps $(BUILD_ASAN)/build.ninja $(BUILD)/build.ninja
	cmake --build $(BUILD_ASAN) -j $(JOBS) --target velloran-mutate fixtures
	cmake --build $(BUILD) -j $(JOBS) --target endurance fixtures
	status=0; \
	$(TEST_ENV) $(SANITIZER_ENV) $(BUILD_ASAN)/fuzz/velloran-mutate --fixtures $(BUILD_ASAN)/fixtures \
	  --cases $(SOAK_CASES) --jobs $(SOAK_JOBS) --timeout-ms $(SOAK_TIMEOUT_MS) --keep $(BUILD_ASAN)/mutation-failures \
	  || status=1; \
	$(TEST_ENV) $(BUILD)/bench/endurance $(ENDURANCE_CYCLES) || status=1; \
	exit $$status

# libFuzzer on the engine's input path (needs clang): FUZZ_SECONDS of fuzzing seeded with the
# fixtures and the committed corpus; findings go to $(BUILD_FUZZ)/artifacts.
FUZZ_SECONDS ?= 600
FUZZ_CC      ?= clang-14
FUZZ_CXX     ?= clang++-14

$(BUILD_FUZZ)/build.ninja: | deps
	CC=$(FUZZ_CC) CXX=$(FUZZ_CXX) cmake -S . -B $(BUILD_FUZZ) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVELLORAN_SANITIZE=ON -DVELLORAN_FUZZ=ON -DVELLORAN_WERROR=OFF -DVELLORAN_BENCH=OFF

fuzz: deps $(BUILD_FUZZ)/build.ninja
	cmake --build $(BUILD_FUZZ) -j $(JOBS) --target engine_fuzzer fixtures
	mkdir -p $(BUILD_FUZZ)/corpus $(BUILD_FUZZ)/artifacts
	$(TEST_ENV) $(SANITIZER_ENV) $(BUILD_FUZZ)/fuzz/engine_fuzzer $(BUILD_FUZZ)/corpus $(BUILD_FUZZ)/fixtures fuzz/corpus \
	  -timeout=2 -rss_limit_mb=4096 -max_total_time=$(FUZZ_SECONDS) -artifact_prefix=$(BUILD_FUZZ)/artifacts/

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_TSAN) $(BUILD_BENCH) $(BUILD_FUZZ)
