# Set-up, build, tests and demonstration of vantor_pybind:
#   make demo      build and install the module into .venv, then run examples/demo.py
#   make test      what CI runs: the whole suite under CPython 3.9, PyPy 3.9 and
#                  the newest CPython, a quick subset everywhere else, the C++
#                  tests, sanitizers, fuzzing and the leak check
#   make test-all  the same with the whole suite under every interpreter
# Every other command, and what each does, is in docs/development.md.
#
# This file installs what the tasks need from Debian
# (scripts/ensure-debian-packages.sh) and makes .venv, CPython 3.9 with the
# pinned build tools and nox; the C++ builds are the presets of
# CMakePresets.json, the Python environments and test runs the sessions of
# noxfile.py, the interpreters those run under the table of
# scripts/interpreters.py.  PYTHON=/path/to/python3.9 chooses .venv's
# interpreter.

SHELL := /bin/bash
DEFAULT_PYTHON := 3.9
VENV := .venv
PY := $(abspath $(VENV))/bin/python
NOX := $(PY) -m nox --no-venv -s
# .venv's cmake and ninja first on PATH (noxfile.py takes them off again
# for new environments and the wheel builds).
export PATH := $(abspath $(VENV))/bin:$(PATH)

DEBIAN_CPP := g++ make libgtest-dev
DEBIAN_TSAN := $(DEBIAN_CPP) libtsan2
DEBIAN_FUZZ := make clang-14 libclang-rt-14-dev
DEBIAN_LEAK := valgrind
DEBIAN_BENCH := g++ make libbenchmark-dev libjemalloc-dev libmimalloc-dev
# This machine's PyPy 3.9 (Debian bookworm's), with what builds and tests a wheel for it.
DEBIAN_PYPY := pypy3 pypy3-dev pypy3-venv
# The browser the docs tests look at the built pages with (test_docs_browser.py).
DEBIAN_BROWSER := chromium
# The JavaScript runtime pyright runs on (test_stubs.py).
DEBIAN_NODE := nodejs
# What scripts/debian-root.sh needs, installed before runs that may go on side by side.
DEBIAN_ROOTS := debootstrap qemu-user-static binfmt-support
ensure-debian = scripts/ensure-debian-packages.sh $(1)
# Everything make test and make test-all need from Debian: the
# one step that installs it runs before any of their parts runs beside
# another (each part still names its own, for when it runs alone).
DEBIAN_ALL := $(sort $(DEBIAN_TSAN) $(DEBIAN_FUZZ) $(DEBIAN_LEAK) $(DEBIAN_PYPY) $(DEBIAN_BROWSER) $(DEBIAN_NODE) \
  $(DEBIAN_ROOTS))

.PHONY: demo test test-all debian-packages host-tests versions-full-test install cpp-test py-test wheel-test versions-test python-test pypy-test aarch64-test sanitize-test \
  tsan-test fuzz fuzz-short pyfuzz pyfuzz-short leak-check model-test docs bench dist dist-check cibuildwheel-check clean

demo: install
	$(PY) examples/demo.py

# make test: versions-test (every interpreter but CPython 3.9, one after the
# other, and the emulated aarch64 run beside them) goes on beside the other
# parts, which run one after the other; each part's output is printed whole
# as it ends.  The Debian packages they need are installed first, in one step.
HOST_TESTS := cpp-test wheel-test sanitize-test tsan-test fuzz-short pyfuzz-short leak-check \
  cibuildwheel-check dist-check

test: $(VENV)/.created debian-packages
	$(MAKE) --no-print-directory -j2 --output-sync=target versions-test host-tests

# make test with the whole suite under every interpreter and on aarch64 in
# place of versions-test's quick subset.
test-all: $(VENV)/.created debian-packages
	$(MAKE) --no-print-directory -j2 --output-sync=target versions-full-test host-tests

debian-packages:
	$(call ensure-debian,$(DEBIAN_ALL))

host-tests:
	@for part in $(HOST_TESTS); do $(MAKE) --no-print-directory $$part || exit 1; done

$(VENV)/.created: requirements/pip.txt requirements/build.txt requirements/nox.txt pyproject.toml
	rm -rf $(VENV)
	@python="$$(scripts/find-python.sh $(DEFAULT_PYTHON))" && echo "Creating $(VENV) with $$python" && \
	  "$$python" -m venv $(VENV)
	$(PY) -m pip install -q -r requirements/pip.txt
	$(PY) scripts/build-requires.py > $(VENV)/build-requires.txt
	$(PY) -m pip install -q -r requirements/build.txt -r $(VENV)/build-requires.txt -r requirements/nox.txt
	touch $@

$(VENV)/.%-requirements: requirements/%.txt $(VENV)/.created
	$(PY) -m pip install -q -r $<
	touch $@

install: $(VENV)/.created
	$(PY) -m pip install -q --no-build-isolation .

cpp-test: $(VENV)/.created
	$(call ensure-debian,$(DEBIAN_CPP))
	cmake --workflow --preset tests

# The suite's requirements: requirements/suite.txt and the files it includes.
$(VENV)/.suite-requirements: $(addprefix requirements/,$(shell sed -n 's/^-r //p' requirements/suite.txt))

# The suite against the module installed into .venv, quick to repeat:
# make py-test TESTS="tests/python/test_vectors.py -x" (the tests, then
# pytest's arguments).
py-test: install $(VENV)/.suite-requirements
	$(call ensure-debian,$(DEBIAN_BROWSER) $(DEBIAN_NODE))
	VANTOR_EXPECT_BROWSER=1 $(NOX) py-test -- $(TESTS)

wheel-test: $(VENV)/.created
	$(call ensure-debian,$(DEBIAN_CPP) $(DEBIAN_BROWSER) $(DEBIAN_NODE))
	VANTOR_EXPECT_BROWSER=1 $(NOX) tests-$(DEFAULT_PYTHON)

# One CPython: make python-test VERSION=3.12 (3.14 and 3.15 in the Debian root).
python-test: $(VENV)/.created
	$(call ensure-debian,$(DEBIAN_CPP))
	$(NOX) tests-$(VERSION)

# The whole suite under the newest CPython and PyPy 3.9, a quick subset
# under every other CPython but 3.9 and PyPy 3.11 (Debian root), and on
# aarch64 (under qemu, beside the others), one line each.
versions-test: $(VENV)/.created
	$(call ensure-debian,$(DEBIAN_CPP) $(DEBIAN_ROOTS) $(DEBIAN_PYPY))
	$(NOX) versions

# The whole suite under each of those.
versions-full-test: $(VENV)/.created
	$(call ensure-debian,$(DEBIAN_CPP) $(DEBIAN_ROOTS) $(DEBIAN_PYPY))
	$(NOX) versions-all

# The suite under PyPy 3.9 (Debian's pypy3), against a wheel built for it.
pypy-test: $(VENV)/.created
	$(call ensure-debian,$(DEBIAN_CPP) $(DEBIAN_PYPY))
	$(NOX) tests-pypy3.9

aarch64-test: $(VENV)/.created
	$(call ensure-debian,$(DEBIAN_ROOTS))
	$(NOX) tests-aarch64

sanitize-test: $(VENV)/.created
	$(call ensure-debian,$(DEBIAN_CPP))
	$(NOX) sanitize

tsan-test: $(VENV)/.created
	$(call ensure-debian,$(DEBIAN_TSAN))
	setarch -R cmake --workflow --preset threads

fuzz-short: $(VENV)/.created
	$(call ensure-debian,$(DEBIAN_FUZZ))
	$(NOX) fuzz

# A campaign of FUZZ_SECONDS per target: make fuzz FUZZ_SECONDS=3600.
fuzz: $(VENV)/.created
	$(call ensure-debian,$(DEBIAN_FUZZ))
	FUZZ_SECONDS=$(or $(FUZZ_SECONDS),1800) $(NOX) fuzz

# The Python-surface harnesses (tests/fuzz/python), 25 s each; a campaign:
# make pyfuzz FUZZ_SECONDS=600 (HARNESSES="list pickle" for some of them).
pyfuzz-short: $(VENV)/.created
	$(call ensure-debian,$(DEBIAN_FUZZ))
	FUZZ_SECONDS=25 $(NOX) pyfuzz

pyfuzz: $(VENV)/.created
	$(call ensure-debian,$(DEBIAN_FUZZ))
	PYFUZZ_COVERAGE=1 FUZZ_SECONDS=$(or $(FUZZ_SECONDS),600) $(NOX) pyfuzz -- $(HARNESSES)

leak-check: install
	$(call ensure-debian,$(DEBIAN_LEAK))
	$(NOX) leak-check

model-test: install $(VENV)/.test-requirements
	$(NOX) model

docs: install $(VENV)/.docs-requirements
	$(NOX) docs

bench: install
	$(call ensure-debian,$(DEBIAN_BENCH) $(DEBIAN_PYPY))
	$(NOX) bench

cibuildwheel-check: $(VENV)/.created
	$(NOX) cibuildwheel-check

# Release files: the session "dist" of noxfile.py.
dist: $(VENV)/.created
	$(call ensure-debian,$(DEBIAN_ROOTS) $(DEBIAN_PYPY))
	$(NOX) dist

# That every program the release route runs resolves, building nothing.
dist-check: $(VENV)/.created
	$(call ensure-debian,$(DEBIAN_PYPY))
	$(NOX) dist -- --dry

clean:
	rm -rf build $(VENV) dist
