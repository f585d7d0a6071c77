# Set-up, build and test from a fresh clone. CMake and Ninja do the work.
# `make demo` and `make test` first make sure that the tools they need are
# there (tools/require.sh), and show build output only when the build fails.
BUILD_DIR ?= build
SANITIZE_DIR ?= build-sanitize
THREAD_DIR ?= build-thread
JOBS ?= $(shell nproc)
CONFIGURE = cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release
QUIETLY = tools/quietly.sh $(BUILD_DIR)/build.log
# Sanitized tests take far more memory than plain ones, so no more of them
# run at once than the available memory holds at $(1) GiB a test: under
# AddressSanitizer the largest take about half a GiB, under ThreadSanitizer
# the longest fast-path tests grow to about 4 GiB.
jobs_for_memory = $(shell awk -v cores=$(JOBS) -v gib=$(1) '/^MemAvailable:/ { \
  jobs = int($$2 / (gib * 1024 * 1024)); print (jobs < 1 ? 1 : jobs > cores ? cores : jobs) }' \
  /proc/meminfo)

.PHONY: build test install test-sanitize test-thread fuzz clean

# Without the tests unless the build tree was configured with them.
DEMO_CONFIGURE = $(CONFIGURE) $(if $(wildcard $(BUILD_DIR)/CMakeCache.txt),,-DICV_BUILD_TESTS=OFF)

build:
	$(CONFIGURE)
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Everything, then every test: a line for each stage and each area of
# tests, and one at the end that says what ran.
test:
	@tools/require.sh test
	@echo "make test: configuring $(BUILD_DIR)"
	@$(QUIETLY) $(CONFIGURE) -DICV_BUILD_TESTS=ON
	@tools/build_quietly.sh "make test" $(BUILD_DIR) $(JOBS)
	@tools/run_tests.sh $(BUILD_DIR) $(JOBS)

# icvconv, the modules, the framework with its header, pkg-config file and
# CMake package, the man page and the system iconv's adapter, into PREFIX;
# the install works wherever it is put, and may be moved. Where the loader
# searches PREFIX's library folder, ldconfig runs (as root).
PREFIX ?= /usr/local
install:
	@tools/require.sh demo
	@$(QUIETLY) $(DEMO_CONFIGURE)
	@$(QUIETLY) cmake --build $(BUILD_DIR) -j $(JOBS)
	@tools/install.sh $(BUILD_DIR) $(PREFIX)

# The same tests with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize:
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DICV_SANITIZE=address,undefined
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(call jobs_for_memory,1)

# The benchmark against the C library's iconv and ICU (needs libicu-dev).
# BENCH_ARGS=--quick gives a short run. INSTALLED=PREFIX measures the
# modules (and for bench-jobs the icvconv) of the install in PREFIX instead
# of those of the benchmark's own tree.
BENCH_DIR ?= build-bench
BENCH_ARGS ?=
INSTALLED ?=
.PHONY: bench
bench:
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DICV_BENCH=ON
	cmake --build $(BENCH_DIR) -j $(JOBS) --target icv_bench
	$(BENCH_DIR)/bench/icv_bench $(if $(INSTALLED),--module-dir $(INSTALLED)/lib/icv/modules) \
	  $(BENCH_ARGS)

# The modules against those of another revision, BASELINE (a commit, tag or
# branch: main, HEAD~1, 91bfeaa), in one run of the benchmark: that
# revision's modules are built in Release into $(BENCH_DIR)/baseline from a
# temporary copy of its files, and every pair's module is timed beside its
# own in the same rounds. BENCH_ARGS and INSTALLED as for bench.
BASELINE ?=
.PHONY: bench-ab
bench-ab:
	@test -n "$(BASELINE)" || { echo "make bench-ab: BASELINE=<revision> is required, e.g. BASELINE=main" >&2; exit 2; }
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DICV_BENCH=ON
	cmake --build $(BENCH_DIR) -j $(JOBS) --target icv_bench
	bench/baseline_modules.sh "$(BASELINE)" $(BENCH_DIR)/baseline $(JOBS)
	$(BENCH_DIR)/bench/icv_bench $(if $(INSTALLED),--module-dir $(INSTALLED)/lib/icv/modules) \
	  --baseline-module-dir $(BENCH_DIR)/baseline/modules $(BENCH_ARGS)

# How icvconv -j scales on one file of 1 GiB of document-shaped text, from
# -j 1 to the number of processors (a few minutes; needs libicu-dev, as
# the benchmark does, to write the text). JOBS_BENCH_ARGS=--help lists the
# options.
JOBS_BENCH_ARGS ?=
.PHONY: bench-jobs
bench-jobs:
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DICV_BENCH=ON
	cmake --build $(BENCH_DIR) -j $(JOBS) --target icv_bench icv_jobs_bench
	dir=$$(mktemp -d "$${TMPDIR:-/tmp}/icv-text.XXXXXX") && \
	  $(BENCH_DIR)/bench/icv_bench --write-corpora "$$dir" --corpora doc-mixed \
	    --size-mib 64 --pairs big5-ucs4 2>/dev/null && \
	  $(BENCH_DIR)/bench/icv_jobs_bench --text "$$dir/doc-mixed.big5hkscs" \
	    $(if $(INSTALLED),--icvconv $(INSTALLED)/bin/icvconv) $(JOBS_BENCH_ARGS); \
	  status=$$?; rm -rf "$$dir"; exit $$status

# The Python codec beside Python's built-in big5hkscs on the document-shaped
# texts, and the cost of one call on a short string (needs libicu-dev, as
# the benchmark does, to write the texts). PYTHON_BENCH_ARGS="--rounds 9".
PYTHON_BENCH_ARGS ?=
.PHONY: bench-python
bench-python:
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DICV_BENCH=ON
	cmake --build $(BENCH_DIR) -j $(JOBS) --target icv_bench icv_python
	bench/python_bench.sh $(BENCH_DIR) $(PYTHON_BENCH_ARGS)

# The same tests with ThreadSanitizer.
test-thread:
	cmake -S . -B $(THREAD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DICV_SANITIZE=thread
	cmake --build $(THREAD_DIR) -j $(JOBS)
	ctest --test-dir $(THREAD_DIR) --output-on-failure -j $(call jobs_for_memory,4)

# The libFuzzer targets, 60 s each (clang); FUZZ_SECONDS, FUZZ_JOBS and
# FUZZ_TARGETS choose more.
fuzz:
	tests/fuzz/run.sh

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(THREAD_DIR) $(BENCH_DIR) build-fuzz

# Build icvconv, the modules and the system iconv's adapter (no tests, so
# no GoogleTest, unless the build tree was configured with them), then
# convert the example texts with icvconv into UTF-8, and back, and with the
# system's iconv through the adapter.
.PHONY: demo
demo:
	@tools/require.sh demo
	@$(QUIETLY) $(DEMO_CONFIGURE)
	@$(QUIETLY) cmake --build $(BUILD_DIR) -j $(JOBS) --target icv_demo_parts
	@echo "== examples/notice.big5 in UTF-8:"
	$(BUILD_DIR)/tools/icvconv -f BIG5-HKSCS2004 -t UTF-8 examples/notice.big5
	@echo "== examples/damaged.big5, its illegal byte written as hex:"
	$(BUILD_DIR)/tools/icvconv -f BIG5-HKSCS2004 -t UTF-8 --illegal=hex examples/damaged.big5
	@echo "== and back, the hex turned into the byte again:"
	$(BUILD_DIR)/tools/icvconv -f BIG5-HKSCS2004 -t UTF-8 --illegal=hex examples/damaged.big5 \
	  | $(BUILD_DIR)/tools/icvconv -f UTF-8 -t BIG5-HKSCS2004 --restore-hex \
	  | cmp - examples/damaged.big5 && echo "identical to examples/damaged.big5"
	@echo "== examples/notice.big5 through the system's iconv, with the adapter installed into $(BUILD_DIR)/demo-prefix:"
	@$(QUIETLY) cmake --install $(BUILD_DIR) --prefix $(BUILD_DIR)/demo-prefix --component gconv
	GCONV_PATH=$(BUILD_DIR)/demo-prefix/lib/icv/gconv iconv -f BIG5-HKSCS2004 -t UTF-8 examples/notice.big5

# The system iconv's adapter for every program of this machine, setuid ones
# included: into the C library's gconv folder, with a gconv-modules.d file
# and a fresh module cache (iconvconfig). Needs root; GCONV_ROOT=DIR
# installs under DIR instead.
GCONV_ROOT ?=
.PHONY: install-gconv
install-gconv: build
	gconv/install-system.sh $(BUILD_DIR)/gconv $(GCONV_ROOT)
