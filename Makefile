# Ledgerloft: one entry point for every build and test.
#   make run    build what is missing and open Ledgerloft
#   make test   build and run every test suite (what CI runs)
# Other targets: deps cli wasm ui host bench fuzz asan wasm-test format clean,
# install / uninstall (PREFIX, default ~/.local) and dist (release archive,
# signed with MINISIGN_KEY when given).
# `make bench` builds the engine module and the UI first: the reader and
# commit benchmarks also measure them.
SHELL := /bin/bash
.SHELLFLAGS := -eo pipefail -c
.DEFAULT_GOAL := cli

ROOT := $(abspath $(dir $(lastword $(MAKEFILE_LIST))))
BUILD := $(ROOT)/build
JOBS ?= 2
BUILD_TYPE ?= RelWithDebInfo
# emcc's JS optimiser loads acorn from Debian's node modules.
# ccache: hash paths relative to the checkout's parent, so every checkout
# beside this one shares cached objects.
export CCACHE_BASEDIR := $(abspath $(ROOT)/..)
export CCACHE_NOHASHDIR := 1
export NODE_PATH := $(if $(NODE_PATH),$(NODE_PATH):)/usr/share/nodejs

HAVE_HOST := $(if $(wildcard $(ROOT)/host/CMakeLists.txt),ON,OFF)
WASM_BUILD := $(BUILD)/wasm-build
WASM_DEPS := $(BUILD)/wasm-deps

.PHONY: all deps cli native wasm wasm-test wasm-node-test ui ui-test host run test e2e bench fuzz asan format clean \
  install uninstall dist

all: cli wasm ui $(if $(filter ON,$(HAVE_HOST)),host)

# Quick when nothing is missing: the script asks apt and npm only for what is absent.
deps:
	@$(ROOT)/scripts/deps.sh

# --- native ---------------------------------------------------------------

# The CLI needs no GTK: a first configure leaves the host off; `make host`
# and `make test` turn it on in the same tree.
cli: deps
	@test -f $(BUILD)/CMakeCache.txt || cmake -S $(ROOT) -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	cmake --build $(BUILD) -j$(JOBS) --target ledgerloft-cli

# Everything native (engine, CLI, test suites, and the host when present).
native: deps
	cmake -S $(ROOT) -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DLEDGERLOFT_HOST=$(HAVE_HOST)
	cmake --build $(BUILD) -j$(JOBS)

# The host embeds the built user interface, so the UI comes first.
host: deps ui
	cmake -S $(ROOT) -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DLEDGERLOFT_HOST=ON
	cmake --build $(BUILD) -j$(JOBS) --target ledgerloft

# --- WebAssembly ----------------------------------------------------------

$(WASM_BUILD)/CMakeCache.txt:
	emcmake cmake -S $(ROOT)/engine/wasm -B $(WASM_BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DLL_WASM_DEPS=$(WASM_DEPS) -DLL_WASM_OUT=$(BUILD)/wasm

# The engine module for the user interface: build/wasm/ledgerloft-engine.{js,wasm}.
wasm: deps $(WASM_BUILD)/CMakeCache.txt
	$(ROOT)/scripts/wasm-deps.sh $(WASM_DEPS)
	cmake --build $(WASM_BUILD) -j$(JOBS) --target ledgerloft-engine

# Every engine test suite compiled to WebAssembly and run in Node.
wasm-test: wasm
	cmake --build $(WASM_BUILD) -j$(JOBS) --target wasm_tests
	$(ROOT)/scripts/wasm-test.sh $(WASM_BUILD)

# The module as JavaScript sees it: load it in Node and drive a session.
wasm-node-test: wasm
	node --test $(ROOT)/engine/wasm/

# --- user interface -------------------------------------------------------

ui: deps wasm
	cd $(ROOT)/ui && npm run build

ui-test: deps wasm
	cd $(ROOT)/ui && npm test

# --- installing and releasing -----------------------------------------------

PREFIX ?= $(HOME)/.local
DIST := $(BUILD)/dist

# A versioned copy below PREFIX/lib/ledgerloft, the command, the desktop
# entry, the file types and the icons (scripts/install.sh).
install: host
	$(ROOT)/scripts/install.sh "$(PREFIX)" "$(BUILD)"

uninstall:
	$(ROOT)/scripts/uninstall.sh "$(PREFIX)"

# build/dist/ledgerloft-<version>-linux-x86_64.tar.gz; with MINISIGN_KEY also
# its signature and the update manifest latest.json (scripts/dist.sh).
dist: host
	MINISIGN_KEY="$(MINISIGN_KEY)" DIST_BASE_URL="$(DIST_BASE_URL)" NOTES="$(NOTES)" \
	  $(ROOT)/scripts/dist.sh "$(BUILD)" "$(DIST)"

# --- running and testing --------------------------------------------------

run: host
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: no display to open a window on (DISPLAY is not set)."; \
	  echo "Run it from a desktop session, or under a virtual display: xvfb-run -a $(BUILD)/bin/ledgerloft"; \
	  exit 1; \
	fi
	$(BUILD)/bin/ledgerloft

# Every suite, stopping at the first failure; see scripts/test.sh for the order.
test: deps
	@$(ROOT)/scripts/test.sh

# End-to-end suites: every executable tests/e2e/*/run.sh.
e2e:
	@$(ROOT)/scripts/e2e.sh

bench: deps ui
	cmake -S $(ROOT) -B $(ROOT)/build-bench -DCMAKE_BUILD_TYPE=Release -DLEDGERLOFT_BENCH=ON -DLEDGERLOFT_TESTS=OFF
	cmake --build $(ROOT)/build-bench -j$(JOBS)
	@# SheetJS, the reader's point of comparison, from the npm registry.
	@test -d $(ROOT)/build-bench/sheetjs/node_modules/xlsx || \
	  (mkdir -p $(ROOT)/build-bench/sheetjs && cd $(ROOT)/build-bench/sheetjs && \
	   npm install --no-save --no-package-lock --silent xlsx@0.18.5)
	@shopt -s nullglob; benches=($(ROOT)/build-bench/bin/*_bench); \
	if [ $${#benches[@]} -eq 0 ]; then echo "bench: no benchmarks yet (bench/*_bench.cpp)"; fi; \
	for b in "$${benches[@]}"; do echo "== $$(basename $$b)"; (cd $(ROOT) && "$$b"); done
	@echo "== ui_commit_bench"; node $(ROOT)/bench/ui_commit_bench.mjs
	@echo "== window_bench (the host of build/, make host)"; \
	  xvfb-run -a -s "-screen 0 1600x1000x24" python3 $(ROOT)/bench/window_bench.py

# libFuzzer targets (clang, ASan + UBSan), FUZZ_SECONDS each (default 120),
# FUZZ_JOBS of them side by side (default 1).
FUZZ_SECONDS ?= 120
FUZZ_JOBS ?= 1
fuzz: deps
	cmake -S $(ROOT) -B $(ROOT)/build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DLEDGERLOFT_FUZZ=ON -DLEDGERLOFT_TESTS=OFF
	cmake --build $(ROOT)/build-fuzz -j$(JOBS) --target \
	  $$(for f in $(ROOT)/fuzz/targets/*.cpp; do n=$${f##*/}; printf 'fuzz_%s ' $${n%.cpp}; done)
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_JOBS=$(FUZZ_JOBS) $(ROOT)/scripts/fuzz.sh $(ROOT)/build-fuzz

asan: deps
	cmake -S $(ROOT) -B $(ROOT)/build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLEDGERLOFT_SANITIZE=ON -DLEDGERLOFT_HOST=$(HAVE_HOST)
	cmake --build $(ROOT)/build-asan -j$(JOBS)
	cd $(ROOT)/build-asan && UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j$(JOBS)

format: deps
	cd $(ROOT) && git ls-files -z '*.cpp' '*.h' | xargs -0 -r clang-format -i
	cd $(ROOT)/ui && npx --no-install prettier --write --log-level warn src vite.config.ts

clean:
	rm -rf $(BUILD) $(ROOT)/build-bench $(ROOT)/build-asan
