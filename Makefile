# Every target does its own set-up: Debian packages, configure, build, pages.
BUILD_DIR := build
JOBS ?= $(shell nproc)
DIST_DIR := $(BUILD_DIR)/share/quorvel/app/dist

PREFIX ?= /usr/local

.PHONY: all deps configure build web run demo test bench fuzz deb release install clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake --preset default >/dev/null

build: configure
	@cmake --build --preset default -j $(JOBS)

# The player pages, built once web/ exists.
web: deps
	@if [ -f web/package.json ]; then scripts/build-web "$(DIST_DIR)"; fi

run: build web
	@scripts/run-player $(BUILD_DIR)/bin/quorvel

demo: build web
	@scripts/run-player --demo $(BUILD_DIR)/bin/quorvel

# The C++ build and the pages' build (npm ci, vite) side by side: the install
# waits on the network while the compilers have the cores.
test:
	@$(MAKE) --no-print-directory -j 2 build web
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) --timeout 600

# A Release build with its pages, in build-release/.
release: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)
	@scripts/build-web build-release/share/quorvel/app/dist

# Installed stripped into PREFIX (make install PREFIX=~/.local for one user).
install: release
	@cmake --install build-release --prefix "$(PREFIX)" --strip

bench: deps
	@scripts/run-bench

fuzz: deps
	@scripts/run-fuzz $(FUZZ_SECONDS)

# build/quorvel_<version>_<arch>.deb, from a Release build in build-deb/.
deb: deps
	@JOBS=$(JOBS) scripts/build-deb

clean:
	rm -rf build build-asan build-tsan build-bench build-fuzz build-deb build-release
