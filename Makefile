# Set-up, build, tests and demonstration of vantor_pybind.
#   make demo           build and install the module into .venv, then run examples/demo.py
#   make test           every check below but the long fuzz campaign (what CI runs)
#   make test-plain     the C++ unit tests, then the Python tests against the wheel
#                       in a fresh virtual environment
#   make sanitize-test  the same tests built with AddressSanitizer and UndefinedBehaviorSanitizer
#   make fuzz-short     each fuzz target for FUZZ_SHORT_SECONDS (30 s)
#   make fuzz           a campaign of FUZZ_SECONDS (1800 s) per target, one worker
#   make leak-check     every call many times under valgrind: no block lost by the module
#   make docs           build the HTML documentation into build/docs/html
#   make bench          build and run the benchmarks (never part of the tests)
# PYTHON=/path/to/python3.9 overrides the interpreter the virtual environment uses.

SHELL := /bin/bash
VENV ?= .venv
BUILD ?= build/cpp
PY := $(abspath $(VENV))/bin/python
DEBIAN_TEST_PACKAGES := g++ make libgtest-dev

# Every CMake build of the tree uses .venv's interpreter and pybind11.
CMAKE_PYTHON = -DPython_EXECUTABLE=$(PY) -Dpybind11_DIR="$$($(PY) -m pybind11 --cmakedir)"

# The virtual environment's tools (cmake, ninja) come first; interpreters
# for new environments are looked up on the PATH without it.
BASE_PATH := $(PATH)
export PATH := $(abspath $(VENV))/bin:$(PATH)

.PHONY: demo test test-plain bench install cpp-test py-test wheel wheel-test docs sanitize-test \
  sanitize-cpp-test sanitize-install sanitize-py-test leak-check fuzz-build fuzz fuzz-short clean

demo: install
	$(PY) examples/demo.py

test: test-plain sanitize-test fuzz-short leak-check

test-plain: cpp-test wheel-test

$(VENV)/.created:
	@python39="$$(PYTHON='$(PYTHON)' scripts/find-python.sh 3.9)" && \
	  echo "Creating $(VENV) with $$python39" && \
	  "$$python39" -m venv $(VENV)
	$(PY) -m pip install -q --upgrade pip==24.3.1
	touch $@

$(VENV)/.%-requirements: requirements/%.txt $(VENV)/.created
	$(PY) -m pip install -q -r $<
	touch $@

install: $(VENV)/.build-requirements
	$(PY) -m pip install -q .

cpp-test: $(VENV)/.build-requirements
	scripts/ensure-debian-packages.sh $(DEBIAN_TEST_PACKAGES)
	cmake -S . -B $(BUILD) -G Ninja -DVANTOR_BUILD_TESTS=ON \
	  $(CMAKE_PYTHON)
	cmake --build $(BUILD)
	ctest --test-dir $(BUILD) --output-on-failure

# The Python tests against the module installed into $(VENV) (quicker to
# repeat than wheel-test).
py-test: install $(VENV)/.test-requirements $(VENV)/.typecheck-requirements $(VENV)/.docs-requirements
	$(PY) -m pytest tests/python

# The wheel, built with the pinned build tools of $(VENV).
DIST ?= build/dist
WHEEL_VENV ?= build/wheel-venv
WHEEL_PY := $(abspath $(WHEEL_VENV))/bin/python
PY_TEST_REQUIREMENTS := requirements/test.txt requirements/typecheck.txt requirements/docs.txt

wheel: $(VENV)/.build-requirements
	rm -rf $(DIST)
	$(PY) -m pip wheel -q --no-build-isolation --no-deps -w $(DIST) .

# The Python tests against the wheel, in a new virtual environment: the wheel
# is installed first and without an index, so it must need nothing else; the
# tests run from an empty folder, so nothing of the source tree is imported.
wheel-test: wheel
	rm -rf $(WHEEL_VENV)
	"$$($(PY) -c 'import sys; print(sys.base_prefix)')/bin/python3.9" -m venv $(WHEEL_VENV)
	$(WHEEL_PY) -m pip install -q --upgrade pip==24.3.1
	$(WHEEL_PY) -m pip install -q --no-index $(DIST)/vantor_pybind-*.whl
	$(WHEEL_PY) -m pip install -q $(addprefix -r ,$(PY_TEST_REQUIREMENTS))
	tmp="$$(mktemp -d)" && trap 'rm -rf "$$tmp"' EXIT && cd "$$tmp" && \
	  $(WHEEL_PY) -m pytest -p no:cacheprovider $(CURDIR)/tests/python

DOCS_BUILD ?= build/docs

docs: install $(VENV)/.docs-requirements
	$(PY) -m sphinx -W --keep-going -E -q -b html -d $(DOCS_BUILD)/doctrees docs $(DOCS_BUILD)/html
	@echo "Documentation: $(DOCS_BUILD)/html/index.html"

# Sanitizer build: gcc's AddressSanitizer and UndefinedBehaviorSanitizer
# (g++ throughout, so that the preloaded runtime is the one built against).
# The C++ tests run with leak detection (tests/sanitizers/lsan.supp names
# what the embedded interpreter keeps at exit).  The Python tests run
# against the sanitized module installed into its own environment,
# .venv-asan, with the runtime preloaded (libstdc++ with it, so that the
# runtime finds the C++ exception entry it wraps) and every Python
# allocation going through malloc; leak detection is off there, since
# CPython does not free its own objects at exit: leak-check covers leaks.
# The tests of the packaging (wheel contents, stubs, documentation tools)
# run no code of the module's that the other tests do not, and stay out.
PACKAGING_TESTS := test_distribution.py test_stubs.py test_docs.py
ASAN_BUILD ?= build/asan
ASAN_VENV ?= .venv-asan
ASAN_PY := $(abspath $(ASAN_VENV))/bin/python
SANITIZER_ENV := UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$(abspath tests/sanitizers/lsan.supp):print_suppressions=0
SANITIZER_PRELOAD = $$(g++ -print-file-name=libasan.so) $$(g++ -print-file-name=libstdc++.so)

sanitize-test: sanitize-cpp-test sanitize-py-test

sanitize-cpp-test: $(VENV)/.build-requirements
	scripts/ensure-debian-packages.sh $(DEBIAN_TEST_PACKAGES)
	cmake -S . -B $(ASAN_BUILD)/cpp -G Ninja -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOR_SANITIZE=ON \
	  -DVANTOR_BUILD_TESTS=ON $(CMAKE_PYTHON)
	$(SANITIZER_ENV) cmake --build $(ASAN_BUILD)/cpp
	$(SANITIZER_ENV) ASAN_OPTIONS=detect_stack_use_after_return=1:strict_string_checks=1 \
	  ctest --test-dir $(ASAN_BUILD)/cpp --output-on-failure

$(ASAN_VENV)/.created: requirements/test.txt
	@python39="$$(PATH='$(BASE_PATH)' PYTHON='$(PYTHON)' scripts/find-python.sh 3.9)" && \
	  echo "Creating $(ASAN_VENV) with $$python39" && \
	  "$$python39" -m venv $(ASAN_VENV)
	$(ASAN_PY) -m pip install -q --upgrade pip==24.3.1
	$(ASAN_PY) -m pip install -q -r requirements/test.txt
	touch $@

sanitize-install: $(ASAN_VENV)/.created $(VENV)/.build-requirements
	scripts/ensure-debian-packages.sh $(DEBIAN_TEST_PACKAGES)
	$(ASAN_PY) -m pip install -q . -C cmake.define.VANTOR_SANITIZE=ON -C cmake.define.CMAKE_CXX_COMPILER=g++ \
	  -C cmake.build-type=RelWithDebInfo -C install.strip=false -C build-dir=$(ASAN_BUILD)/wheel/{wheel_tag}

sanitize-py-test: sanitize-install
	VANTOR_EXPECT_SANITIZED=1 LD_PRELOAD="$(SANITIZER_PRELOAD)" PYTHONMALLOC=malloc $(SANITIZER_ENV) \
	  ASAN_OPTIONS=detect_leaks=0:detect_stack_use_after_return=1 $(ASAN_PY) -m pytest tests/python \
	  $(addprefix --ignore=tests/python/,$(PACKAGING_TESTS))

# Leaks: tests/leaks/exercise.py under valgrind with PYTHONMALLOC=malloc.
LEAK_ROUNDS ?= 2000
DEBIAN_LEAK_PACKAGES := valgrind

leak-check: install
	scripts/ensure-debian-packages.sh $(DEBIAN_LEAK_PACKAGES)
	$(PY) scripts/leak-check.py $(LEAK_ROUNDS)

BENCH_BUILD ?= build/bench
DEBIAN_BENCH_PACKAGES := g++ make libbenchmark-dev libjemalloc-dev libmimalloc-dev

bench: $(VENV)/.build-requirements
	scripts/ensure-debian-packages.sh $(DEBIAN_BENCH_PACKAGES)
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTOR_BUILD_BENCHMARKS=ON \
	  $(CMAKE_PYTHON)
	cmake --build $(BENCH_BUILD)
	$(PY) bench/scale_ratios.py $(BENCH_BUILD)/bench/bench_scale
	$(PY) bench/block_sources.py $(BENCH_BUILD)/bench
	$(BENCH_BUILD)/bench/bench_docstring
	$(MAKE) --no-print-directory install
	$(PY) -m pip install -q -r requirements/bench.txt
	$(PY) -m pip install -q . --target $(BENCH_BUILD)/without-rewriting --upgrade \
	  --config-settings=cmake.define.VANTOR_REWRITE_DOCSTRINGS=OFF \
	  --config-settings=build-dir=$(BENCH_BUILD)/wheel-without-rewriting
	$(PY) bench/bench_python.py
	$(PY) bench/bench_memory.py
	$(PY) bench/bench_import.py $(BENCH_BUILD)/without-rewriting

# Fuzzing: libFuzzer targets for the parser with the renderer and for the
# text utilities, built with clang and the sanitizers (build/fuzz).
FUZZ_BUILD ?= build/fuzz
FUZZ_SECONDS ?= 1800
FUZZ_SHORT_SECONDS ?= 30
DEBIAN_FUZZ_PACKAGES := make clang-14 libclang-rt-14-dev

fuzz-build: $(VENV)/.build-requirements
	scripts/ensure-debian-packages.sh $(DEBIAN_FUZZ_PACKAGES)
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVANTOR_BUILD_FUZZERS=ON $(CMAKE_PYTHON)
	cmake --build $(FUZZ_BUILD) --target fuzz_docstring fuzz_text

# A campaign of FUZZ_SECONDS per target (make fuzz FUZZ_SECONDS=3600).
fuzz: fuzz-build
	PYTHON=$(PY) scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The short run that the tests include, to catch regressions.
fuzz-short: fuzz-build
	PYTHON=$(PY) scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SHORT_SECONDS)

clean:
	rm -rf build $(VENV) $(ASAN_VENV)
