# Front door: `make demo` builds both commands and runs qz and qzlink on the shipped examples;
# `make test` builds and runs every test. Both install what they need on Debian first.
BUILD_DIR ?= build
SANITIZE_DIR ?= build-sanitize
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

# WERROR=1 turns the compiler's warnings into errors (CI builds so); a developer's build keeps
# them as warnings. Every configure step states it, so a build directory follows the current
# setting.
WERROR ?= 0

.PHONY: all deps build demo test test-sanitize bench clean fuzz valgrind r-test r-generated \
	r-install-test

all: build

deps:
	@scripts/install-deps.sh

CONFIGURE = cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZ_WERROR=$(WERROR)

build: deps
	$(CONFIGURE)
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The demo builds the two commands only (no test program), quietly: the configure and build steps'
# standard output (progress lines, the sub-make's "Entering directory" lines) is dropped; their
# warnings and errors, on standard error, still show.
demo: deps
	@echo "Building qz and qzlink in $(BUILD_DIR)/ ..."
	@$(CONFIGURE) > /dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target qz qzlink > /dev/null
	@echo "\$$ $(BUILD_DIR)/qz examples/forms.txt"
	@$(BUILD_DIR)/qz examples/forms.txt
	@echo "\$$ $(BUILD_DIR)/qzlink examples/forms_full.txt"
	@$(BUILD_DIR)/qzlink examples/forms_full.txt

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# The whole suite again with AddressSanitizer and UndefinedBehaviorSanitizer; any report is fatal.
test-sanitize: deps
	cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=Debug -DQZ_SANITIZE=ON -DQZ_WERROR=$(WERROR)
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	ASAN_OPTIONS=abort_on_error=0:halt_on_error=1:detect_leaks=1 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS)

# Google Benchmark timings of the fits and of reading a large input.
bench:
	@scripts/install-deps.sh cmake make g++ libbenchmark-dev
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQZ_BUILD_TESTS=OFF -DQZ_BUILD_BENCHMARKS=ON
	cmake --build build-bench -j $(JOBS) --target qz_benchmarks qz_diagnostics_benchmarks qz_mixed_benchmarks
	build-bench/qz_benchmarks
	build-bench/qz_diagnostics_benchmarks
	build-bench/qz_mixed_benchmarks

# libFuzzer on the reader, on the whole job and on the readers of forms' files, built with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer: replays the seed corpus and every kept finding, then fuzzes each
# target for FUZZ_SECONDS. A crash, a sanitizer or leak report, an input running past 10 s or a
# broken invariant fails; the input is left in $(FUZZ_DIR)/findings/ (keep it in
# tests/fuzz/regressions/). The job target runs with its standard error closed
# (-close_fd_mask=2): fatal numeric reports are expected there; sanitizer reports still show.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_SEEDS = tests/fuzz/corpus $(wildcard tests/fuzz/regressions)
FUZZ_REPLAY = $(wildcard tests/fuzz/corpus/* tests/fuzz/regressions/*)
FORMS_SEEDS = tests/fuzz/forms-corpus
FORMS_REPLAY = $(wildcard tests/fuzz/forms-corpus/*)
FUZZ_FLAGS = -dict=tests/fuzz/qz.dict -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
	-rss_limit_mb=2048 -print_final_stats=1
FUZZ_ENV = ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1

fuzz:
	@scripts/install-deps.sh cmake make clang libclang-rt-14-dev
	cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DQZ_SANITIZE=ON -DQZ_FUZZ=ON -DQZ_BUILD_TESTS=OFF -DQZ_WERROR=$(WERROR)
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target qz_fuzz_reader qz_fuzz_job qz_fuzz_forms
	mkdir -p $(FUZZ_DIR)/findings $(FUZZ_DIR)/corpus-reader $(FUZZ_DIR)/corpus-job \
	  $(FUZZ_DIR)/corpus-forms
	$(FUZZ_ENV) $(FUZZ_DIR)/qz_fuzz_reader $(FUZZ_REPLAY)
	$(FUZZ_ENV) $(FUZZ_DIR)/qz_fuzz_job -close_fd_mask=2 $(FUZZ_REPLAY)
	$(FUZZ_ENV) $(FUZZ_DIR)/qz_fuzz_forms $(FORMS_REPLAY)
	$(FUZZ_ENV) $(FUZZ_DIR)/qz_fuzz_reader $(FUZZ_DIR)/corpus-reader $(FUZZ_SEEDS) $(FUZZ_FLAGS) \
	  -artifact_prefix=$(FUZZ_DIR)/findings/reader-
	$(FUZZ_ENV) $(FUZZ_DIR)/qz_fuzz_job $(FUZZ_DIR)/corpus-job $(FUZZ_SEEDS) $(FUZZ_FLAGS) \
	  -close_fd_mask=2 -artifact_prefix=$(FUZZ_DIR)/findings/job-
	$(FUZZ_ENV) $(FUZZ_DIR)/qz_fuzz_forms $(FUZZ_DIR)/corpus-forms $(FORMS_SEEDS) \
	  -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
	  -artifact_prefix=$(FUZZ_DIR)/findings/forms-

# valgrind memcheck on the examples (and two inputs for the sampled and binned fits); any error or
# leak fails with valgrind's own exit code 99.
VALGRIND = valgrind --quiet --error-exitcode=99 --leak-check=full \
	--errors-for-leak-kinds=definite,indirect,possible --track-origins=yes
valgrind: build
	@scripts/install-deps.sh valgrind
	$(VALGRIND) $(BUILD_DIR)/qz examples/forms.txt > /dev/null
	$(VALGRIND) $(BUILD_DIR)/qz examples/forms_full.txt > /dev/null
	$(VALGRIND) $(BUILD_DIR)/qz -m1 examples/forms_full.txt $(BUILD_DIR)/valgrind-report.txt
	$(VALGRIND) $(BUILD_DIR)/qz tests/fuzz/corpus/unweighted_link_thetas.txt > /dev/null
	$(VALGRIND) $(BUILD_DIR)/qz tests/fuzz/corpus/grid_haebara.txt > /dev/null

# The R package (r/qzlink) on the same engine. It installs straight from the checkout
# (R CMD INSTALL r/qzlink: its src/engine/ links to the engine's folders of src/), and the checkout
# carries its generated files. `make r-test` checks those are current, builds the package's tarball
# (with the engine's sources in it) under $(BUILD_DIR)/r, checks it with R CMD check (no error, no
# warning) and tests it against qzlink. `make r-install-test` installs it from a fresh copy of the
# checkout (R CMD INSTALL, and remotes::install_local) into libraries of its own and compares its
# coefficients with qzlink's. Only the qzlink command is built for them, in the same build
# directory as `make build`.
R_PACKAGES = r-base-dev r-cran-rcpp r-cran-testthat r-cran-jsonlite
r-test: deps
	@scripts/install-deps.sh $(R_PACKAGES)
	$(CONFIGURE)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target qzlink
	JOBS=$(JOBS) scripts/r-test.sh $(BUILD_DIR)/r $(BUILD_DIR)/qzlink

r-install-test: deps
	@scripts/install-deps.sh $(R_PACKAGES) r-cran-remotes
	$(CONFIGURE)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target qzlink
	JOBS=$(JOBS) scripts/r-install-test.sh $(BUILD_DIR)/r-install $(BUILD_DIR)/qzlink

# Rewrites the R package's generated files (RcppExports, inst/extdata) after a change to the glue's
# exported functions or to examples/; commit the result.
r-generated:
	@scripts/install-deps.sh $(R_PACKAGES)
	scripts/r-generated.sh

# Also what an install of the R package in the checkout left (r/qzlink/cleanup).
clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) build-bench $(FUZZ_DIR)
	cd r/qzlink && ./cleanup
