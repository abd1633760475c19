# The two commands of the README: `make run` and `make test`.
JOBS ?= $(shell nproc)

.PHONY: all deps build test run bench clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake --preset release
	cmake --build build/release -j $(JOBS)

test: deps
	cmake --preset debug
	cmake --build build/debug -j $(JOBS)
	cd build/debug && xvfb-run -a ctest --output-on-failure -j $(JOBS) --timeout 600

run: deps
	cmake --preset release
	cmake --build build/release -j $(JOBS) --target vexalo
	build/release/app/vexalo

bench: build
	@for b in build/release/bench/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf build
