# The two commands of the README. Both install what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)

FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 10

.PHONY: run test setup build fuzz

setup:
	@bash scripts/setup

build: setup
	@cmake -S . -B $(BUILD) -G Ninja >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/src/app/morvex

# On a failure, the reasons are repeated at the end, where a summary of the
# log still shows them.
test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) || { python3 scripts/test_summary.py $(BUILD); exit 1; }

# libFuzzer targets, built by clang 16 in a build folder of their own; each
# runs FUZZ_SECONDS seconds (make fuzz FUZZ_SECONDS=60). Not part of `test`.
fuzz:
	@bash scripts/setup --fuzz
	@CC=clang-16 CXX=clang++-16 cmake -S . -B $(FUZZ_BUILD) -G Ninja -DMORVEX_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	@bash scripts/run_fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)
