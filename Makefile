# Set-up, build, tests and demonstration of vantor_pybind.
#   make demo   build and install the module into .venv, then run examples/demo.py
#   make test   build and run the C++ unit tests, build the wheel and run the
#               Python tests against it in a fresh virtual environment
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

.PHONY: demo test bench install cpp-test py-test wheel wheel-test docs clean

demo: install
	$(PY) examples/demo.py

test: cpp-test wheel-test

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

BENCH_BUILD ?= build/bench
DEBIAN_BENCH_PACKAGES := g++ make libbenchmark-dev

bench: $(VENV)/.build-requirements
	scripts/ensure-debian-packages.sh $(DEBIAN_BENCH_PACKAGES)
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTOR_BUILD_BENCHMARKS=ON \
	  -DPython_EXECUTABLE=$(PY) -Dpybind11_DIR="$$($(PY) -m pybind11 --cmakedir)"
	cmake --build $(BENCH_BUILD)
	$(PY) bench/scale_ratios.py $(BENCH_BUILD)/bench/bench_scale
	$(BENCH_BUILD)/bench/bench_docstring
	$(MAKE) --no-print-directory install
	$(PY) -m pip install -q -r requirements/bench.txt
	$(PY) -m pip install -q . --target $(BENCH_BUILD)/without-rewriting --upgrade \
	  --config-settings=cmake.define.VANTOR_REWRITE_DOCSTRINGS=OFF \
	  --config-settings=build-dir=$(BENCH_BUILD)/wheel-without-rewriting
	$(PY) bench/bench_python.py
	$(PY) bench/bench_memory.py
	$(PY) bench/bench_import.py $(BENCH_BUILD)/without-rewriting

clean:
	rm -rf build $(VENV)
