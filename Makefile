# One entry for every build:
#   make            the programs: build/bin/tarvex, build/bin/setup.exe, build/bin/Uninstall.exe
#   make tool       the same programs with only what building them needs (no Wine, Xvfb,
#                   clang, NSIS or GoogleTest)
#   make install    tarvex into $(PREFIX)/bin, setup.exe into $(PREFIX)/share/tarvex
#   make deb        a Debian package of the tool: build/deb/tarvex_VERSION_ARCH.deb
#   make demo       the main job on the example product
#   make test       every test tier: host unit tests (ASan+UBSan), fuzz targets, Wine end to end
JOBS ?= $(shell nproc)
CMAKE ?= cmake
PREFIX ?= /usr/local

.PHONY: all deps host win tool tool-deps install deb asan fuzz test unit fuzz-run e2e demo bench bench-product clean

all: deps host win

deps:
	@scripts/install-deps

# The tool and the Windows programs; TESTS=OFF leaves out everything only the tests need.
TESTS ?= ON
define build_programs
	@$(CMAKE) -S . -B build/host -DCMAKE_BUILD_TYPE=Release -DTARVEX_TESTS=$(1) >/dev/null
	@$(CMAKE) --build build/host -j $(JOBS) --target tarvex
	@mkdir -p build/bin/languages && cp build/host/bin/tarvex build/bin/tarvex && cp languages/*.toml build/bin/languages/
endef
define build_windows
	@$(CMAKE) -S . -B build/win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=MinSizeRel \
	  -DTARVEX_TESTS=$(1) >/dev/null
	@$(CMAKE) --build build/win -j $(JOBS)
	@mkdir -p build/bin && cp build/win/bin/*.exe build/bin/
endef

host: deps
	$(call build_programs,$(TESTS))

win: deps host
	$(call build_windows,$(TESTS))

tool-deps:
	@scripts/install-deps --tool

tool: tool-deps
	$(call build_programs,OFF)
	$(call build_windows,OFF)

# make install [PREFIX=DIR] [DESTDIR=DIR]: what `make tool` built, installed (cmake/install.cmake).
install:
	@[ -x build/host/bin/tarvex ] && [ -f build/win/bin/setup.exe ] || $(MAKE) --no-print-directory tool
	@DESTDIR="$(DESTDIR)" $(CMAKE) --install build/host --prefix "$(PREFIX)"

deb:
	@[ -x build/host/bin/tarvex ] && [ -f build/win/bin/setup.exe ] || $(MAKE) --no-print-directory tool
	@scripts/make-deb build/deb

asan: deps
	@$(CMAKE) -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVEX_SANITIZE=ON >/dev/null
	@$(CMAKE) --build build/asan -j $(JOBS)

fuzz: deps
	@CC=clang CXX=clang++ $(CMAKE) -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVEX_FUZZ=ON >/dev/null
	@$(CMAKE) --build build/fuzz -j $(JOBS) --target fuzz_targets

unit: asan
	@cd build/asan && ctest --output-on-failure -j $(JOBS)

fuzz-run: fuzz
	@scripts/run-fuzz build/fuzz

e2e: all
	@scripts/run-e2e

test: all asan fuzz
	@scripts/run-tests

demo: all
	@scripts/demo

# make bench [CORPUS=FILE] [BENCH_CORE=N]: without CORPUS, tools/tarvex/bench/make-corpus makes
# the corpus into build/bench/ once; the run is pinned to one core with taskset (core 1 unless
# BENCH_CORE says otherwise).
BENCH_CORE ?= 1
bench: host
	@$(CMAKE) --build build/host -j $(JOBS) --target tarvex_bench
	@corpus="$(CORPUS)"; \
	if [ -z "$$corpus" ]; then \
	  corpus=build/bench/corpus.bin; \
	  [ -f $$corpus ] || tools/tarvex/bench/make-corpus build/bench >&2 || exit 1; \
	fi; \
	taskset -c $(BENCH_CORE) build/host/bin/tarvex_bench "$$corpus" -d 11

# make bench-product [BENCH_ROUNDS=N] [BENCH_CORES=LIST] [BENCH_PRODUCTS="corpus random zeros 300mb"]:
# the benchmark products (the corpus's files, random data, zeros, 300 MB) built as setup files
# by tarvex and, when installed, by makensis with SetCompressor /SOLID lzma, side by side on the
# cores of BENCH_CORES (taskset; 0-7 unless said otherwise): time, cores busy, serial share,
# peak memory and size in one table (tools/tarvex/bench/product-bench).
BENCH_ROUNDS ?= 3
BENCH_CORES ?= 0-7
BENCH_PRODUCTS ?= corpus random zeros 300mb
bench-product: all
	@[ -d build/bench/files ] || tools/tarvex/bench/make-corpus build/bench >&2 || exit 1
	@taskset -c $(BENCH_CORES) tools/tarvex/bench/product-bench build/bench/files build/bin/tarvex build/bin/setup.exe \
	  $(BENCH_ROUNDS) "$(BENCH_PRODUCTS)"

clean:
	rm -rf build
