# make run: install what is missing, build, start the server with this checkout as base directory.
# make test: install, build, run every test.
BUILD ?= build
JOBS ?= $(shell nproc)
export VEXORANT_BASE_DIR ?= $(CURDIR)
export VEXORANT_RESOURCE_DIR ?= $(CURDIR)/resources

.PHONY: all deps configure build run test bench clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: CMakeLists.txt
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

configure: deps $(BUILD)/build.ninja

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/vexorant

test: build
	@scripts/run-tests $(BUILD)

bench: configure
	@cmake --build $(BUILD) -j $(JOBS) --target benchmarks

clean:
	rm -rf $(BUILD)
