# The commands of the README, and the pieces they are made of.
#   make run    set up, build and play the bundled demo song
#   make test   set up, build and run every test: normal, sanitizer and fuzz builds,
#               and the web page
#   make check  the normal build's tests alone, the quick one
#   make fuzz   the fuzz targets, FUZZ_SECONDS each (make fuzz FUZZ_SECONDS=600)
#   make web    the web page's static site in build-web/site/; make serve-web serves it
#   make deb    the Debian package, built for /usr in build-deb/; make test-deb checks it

JOBS       ?= $(shell nproc)
DEMO       ?= build/demo/harbour-lights.sop
FUZZ_SECONDS ?= 20
CMAKE_ARGS ?=

.PHONY: all setup build build-asan build-fuzz run test check test-normal test-asan fuzz bench \
        clean web serve-web test-web bench-web deb test-deb

all: build

setup:
	@scripts/setup

build: setup
	@cmake -S . -B build -G Ninja -DFMDECK_WERROR=ON $(CMAKE_ARGS) >/dev/null
	@cmake --build build -j $(JOBS)

build-asan: setup
	@cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFMDECK_SANITIZE=ON \
	    -DFMDECK_BENCH=OFF -DFMDECK_WERROR=ON $(CMAKE_ARGS) >/dev/null
	@cmake --build build-asan -j $(JOBS)

build-fuzz: setup
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DFMDECK_FUZZ=ON -DFMDECK_BENCH=OFF -DFMDECK_WERROR=ON $(CMAKE_ARGS) >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target fuzzers

# Only what playing needs: the player and the demo songs.
run: setup
	@cmake -S . -B build -G Ninja -DFMDECK_WERROR=ON $(CMAKE_ARGS) >/dev/null
	@cmake --build build -j $(JOBS) --target fmdeck demo_songs
	@scripts/run-demo "$(DEMO)"

# Each test run overlaps the next build (scripts/run-tests).
test: setup
	@scripts/run-tests $(JOBS) $(FUZZ_SECONDS)

check: test-normal

test-normal: build
	@ctest --test-dir build --output-on-failure -j $(JOBS)

test-asan: build-asan
	@ctest --test-dir build-asan --output-on-failure -j $(JOBS)

fuzz: build-fuzz
	@scripts/run-fuzzers build-fuzz $(FUZZ_SECONDS)

bench: build
	@build/src/fmdeck_bench

web: setup
	@JOBS=$(JOBS) scripts/web build

serve-web: setup
	@JOBS=$(JOBS) scripts/web serve

test-web: build
	@JOBS=$(JOBS) scripts/web test

bench-web: build
	@JOBS=$(JOBS) scripts/web bench

# A release build, as a package is, without the tests (a package holds
# none); without -Werror, since GCC 12 at -O3 warns of a string copy's
# bounds where no copy overruns. CPack's own log
# stays in build-deb/cpack.log: it warns that the plugin, a module, has no
# SONAME to put in the package's shlibs file, as is right.
deb: setup
	@cmake -S . -B build-deb -G Ninja -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_BUILD_TYPE=Release \
	    -DFMDECK_TESTS=OFF -DFMDECK_WERROR=OFF $(CMAKE_ARGS) >/dev/null
	@cmake --build build-deb -j $(JOBS)
	@rm -f build-deb/fmdeck_*.deb
	@cd build-deb && { cpack -G DEB >cpack.log 2>&1 || { cat cpack.log; exit 1; }; }
	@ls build-deb/fmdeck_*.deb

test-deb: deb
	@scripts/test-deb build-deb

clean:
	rm -rf build build-asan build-fuzz build-web build-deb
