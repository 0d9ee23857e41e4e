# Set-up, build, tests and demonstration of vantor_pybind.
#   make demo   build and install the module into .venv, then run examples/demo.py
#   make test   build and run the C++ unit tests and the Python tests
#   make bench  build and run the benchmarks (never part of the tests)
# PYTHON=/path/to/python3.9 overrides the interpreter the virtual environment uses.

SHELL := /bin/bash
VENV ?= .venv
BUILD ?= build/cpp
PY := $(abspath $(VENV))/bin/python
DEBIAN_TEST_PACKAGES := g++ make libgtest-dev

# The virtual environment's tools (cmake, ninja) come first.
export PATH := $(abspath $(VENV))/bin:$(PATH)

.PHONY: demo test bench install cpp-test py-test fuzz-build fuzz fuzz-short clean

demo: install
	$(PY) examples/demo.py

test: cpp-test py-test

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
	  -DPython_EXECUTABLE=$(PY) -Dpybind11_DIR="$$($(PY) -m pybind11 --cmakedir)"
	cmake --build $(BUILD)
	ctest --test-dir $(BUILD) --output-on-failure

py-test: install $(VENV)/.test-requirements
	$(PY) -m pytest tests/python

BENCH_BUILD ?= build/bench
DEBIAN_BENCH_PACKAGES := g++ make libbenchmark-dev

bench: $(VENV)/.build-requirements
	scripts/ensure-debian-packages.sh $(DEBIAN_BENCH_PACKAGES)
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTOR_BUILD_BENCHMARKS=ON \
	  -DPython_EXECUTABLE=$(PY) -Dpybind11_DIR="$$($(PY) -m pybind11 --cmakedir)"
	cmake --build $(BENCH_BUILD)
	$(BENCH_BUILD)/bench/bench_docstring

# Fuzzing: libFuzzer targets for the parser with the renderer and for the
# text utilities, built with clang and the sanitizers (build/fuzz).
FUZZ_BUILD ?= build/fuzz
FUZZ_SECONDS ?= 1800
FUZZ_SHORT_SECONDS ?= 30
DEBIAN_FUZZ_PACKAGES := make clang-14 libclang-rt-14-dev

fuzz-build: $(VENV)/.build-requirements
	scripts/ensure-debian-packages.sh $(DEBIAN_FUZZ_PACKAGES)
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVANTOR_BUILD_FUZZERS=ON -DPython_EXECUTABLE=$(PY) -Dpybind11_DIR="$$($(PY) -m pybind11 --cmakedir)"
	cmake --build $(FUZZ_BUILD) --target fuzz_docstring fuzz_text

# A campaign of FUZZ_SECONDS per target (make fuzz FUZZ_SECONDS=3600).
fuzz: fuzz-build
	PYTHON=$(PY) scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The short run that the tests include, to catch regressions.
fuzz-short: fuzz-build
	PYTHON=$(PY) scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SHORT_SECONDS)

clean:
	rm -rf build $(VENV)
