# Calvero's two everyday commands:
#   make run    installs what is missing, builds, and runs Calvero
#   make test   installs what is missing, builds, and runs every test
# the Debian package a firm installs:
#   make package    builds $(BUILD)/calvero_VERSION_ARCH.deb (CPack)
# and, for hardening, two that take longer:
#   make fuzz       runs every fuzz target for FUZZ_SECONDS (clang, libFuzzer)
#   make sanitize   runs the tests built with AddressSanitizer and UBSan
BUILD ?= build
JOBS ?= $(shell nproc)
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= transcript word analyser records inbox app bundle
SANITIZE_BUILD ?= build-asan
SANITIZE_FLAGS = -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
# The end-to-end runs of the interface in Chromium and of the desktop window
# under WebKitGTK drive programs that are not built with the sanitizers; the
# package is built from the ordinary build.
SANITIZE_SKIP ?= ^(ui_vitest|ui_e2e|desktop_e2e|package_contents)$$

.PHONY: run test build deps bench clean fuzz fuzz-deps sanitize package

deps:
	scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	scripts/run $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

package: build
	cd $(BUILD) && cpack -G DEB
	@ls $(BUILD)/calvero_*.deb

# The shared store's figures come from a throw-away PostgreSQL server with
# its usual durable settings, on 127.0.0.1.
bench: build
	CALVERO_PG_DURABLE=1 scripts/with-postgres $(BUILD)/bench/calvero_bench

fuzz-deps: deps
	scripts/install-deps fuzz

fuzz: fuzz-deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCALVERO_FUZZ=ON -DCALVERO_WERROR=OFF
	cmake --build $(FUZZ_BUILD) --target $(addsuffix _fuzz,$(FUZZ_TARGETS)) -j $(JOBS)
	scripts/fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

sanitize: deps
	CC=gcc CXX=g++ cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCALVERO_WERROR=OFF \
	  -DCMAKE_C_FLAGS="$(SANITIZE_FLAGS)" -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE_FLAGS)" -DCMAKE_SHARED_LINKER_FLAGS="$(SANITIZE_FLAGS)"
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp:print_suppressions=0 \
	  ctest --output-on-failure -j $(JOBS) -E '$(SANITIZE_SKIP)'

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) $(SANITIZE_BUILD)
