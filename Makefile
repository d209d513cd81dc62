# Calvero's two everyday commands:
#   make run    installs what is missing, builds, and runs Calvero
#   make test   installs what is missing, builds, and runs every test
# and, for hardening, one that takes longer:
#   make fuzz       runs every fuzz target for FUZZ_SECONDS (clang, libFuzzer)
BUILD ?= build
JOBS ?= $(shell nproc)
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= transcript analyser records inbox app

.PHONY: run test build deps bench clean fuzz fuzz-deps

deps:
	scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	scripts/run $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	$(BUILD)/bench/calvero_bench

fuzz-deps: deps
	scripts/install-deps fuzz

fuzz: fuzz-deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCALVERO_FUZZ=ON -DCALVERO_WERROR=OFF
	cmake --build $(FUZZ_BUILD) --target $(addsuffix _fuzz,$(FUZZ_TARGETS)) -j $(JOBS)
	scripts/fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD)
