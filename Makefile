# The two commands of the README: `make run` and `make test`.
JOBS ?= $(shell nproc)
# Where `make install` puts the program; DESTDIR, when given, is put before it (a staging folder).
PREFIX ?= /usr/local
# The tests' shared X server never resets: a server resets when its last client
# leaves and drops the connections being opened at that moment, which tests
# running in parallel open and close all the time.
XVFB_ARGS ?= -screen 0 1280x1024x24 -noreset

.PHONY: all deps build install test test-release run bench clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake --preset release
	cmake --build build/release -j $(JOBS)

# The optimised build into PREFIX: the bundle in lib/vexalo, the command bin/vexalo, the desktop
# entry, the file types and the icon under share/.
install: build
	DESTDIR="$(DESTDIR)" cmake --install build/release --prefix "$(PREFIX)"

# The tests in an optimised build (-O2) with AddressSanitizer and UndefinedBehaviorSanitizer.
# A failing binary tells its failures again at the end of its output, which the log's last lines
# then show (no per-label time summary follows them).
test: deps
	cmake --preset debug
	cmake --build build/debug -j $(JOBS)
	cd build/debug && xvfb-run -a -s "$(XVFB_ARGS)" ctest --output-on-failure --no-label-summary -j $(JOBS) --timeout 600

# The same tests in the optimised build as it ships, without sanitizers (the heap and the
# compiler then behave as they do for users).
test-release: deps
	cmake --preset release-tests
	cmake --build build/release-tests -j $(JOBS)
	cd build/release-tests && xvfb-run -a -s "$(XVFB_ARGS)" ctest --output-on-failure --no-label-summary -j $(JOBS) --timeout 600

# The package check is skipped while nothing was installed or removed since its last success.
run:
	@scripts/install-deps --stamp build/packages-checked
	cmake --preset release
	cmake --build build/release -j $(JOBS) --target vexalo
	build/release/app/vexalo

bench: build
	@for b in build/release/bench/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf build
