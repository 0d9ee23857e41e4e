# Set-up, build, tests and demonstration of vantor_pybind.
#   make demo   build and install the module into .venv, then run examples/demo.py
#   make test   build and run the C++ unit tests and the Python tests
#   make docs   build the HTML documentation into build/docs/html
#   make bench  build and run the benchmarks (never part of the tests)
# PYTHON=/path/to/python3.9 overrides the interpreter the virtual environment uses.

SHELL := /bin/bash
VENV ?= .venv
BUILD ?= build/cpp
PY := $(abspath $(VENV))/bin/python
DEBIAN_TEST_PACKAGES := g++ make libgtest-dev

# The virtual environment's tools (cmake, ninja) come first.
export PATH := $(abspath $(VENV))/bin:$(PATH)

.PHONY: demo test bench install cpp-test py-test docs clean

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

py-test: install $(VENV)/.test-requirements $(VENV)/.typecheck-requirements $(VENV)/.docs-requirements
	$(PY) -m pytest tests/python

DOCS_BUILD ?= build/docs

docs: install $(VENV)/.docs-requirements
	$(PY) -m sphinx -W --keep-going -E -q -b html -d $(DOCS_BUILD)/doctrees docs $(DOCS_BUILD)/html
	@echo "Documentation: $(DOCS_BUILD)/html/index.html"

BENCH_BUILD ?= build/bench
DEBIAN_BENCH_PACKAGES := g++ make libbenchmark-dev

bench: $(VENV)/.build-requirements
	scripts/ensure-debian-packages.sh $(DEBIAN_BENCH_PACKAGES)
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTOR_BUILD_BENCHMARKS=ON \
	  -DPython_EXECUTABLE=$(PY) -Dpybind11_DIR="$$($(PY) -m pybind11 --cmakedir)"
	cmake --build $(BENCH_BUILD)
	$(BENCH_BUILD)/bench/bench_docstring

clean:
	rm -rf build $(VENV)
