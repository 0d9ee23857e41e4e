"""The one recipe that builds the module's wheel for an interpreter where
scripts/interpreters.py places it, and the one that tests a given wheel
there:

    python scripts/wheels.py build NAME DIR [PIP_WHEEL_ARG...]
    python scripts/wheels.py test NAME WHEEL DIR [--quick] [PYTEST_ARG...]
    python scripts/wheels.py suite NAME DIR [--quick] [PYTEST_ARG...]    build, then test

NAME is a row of the table: 3.12, pypy3.9, or MACHINE/NAME for another
machine (aarch64/3.14).  DIR is a work folder (relative to the source tree
or absolute).

build: scripts/build-wheel.sh with the interpreter, in its place (this
machine, or its Debian root, under qemu for another machine), into DIR/dist;
further arguments go to `pip wheel` (make dist's cross-compiling defines).

test: DIR/wheel-venv made anew by the interpreter, the wheel installed there
first and without an index (so that it must need nothing else), then the
pinned requirements of the suite (requirements/suite.txt), and the suite
run by scripts/pytest.sh; --quick: only the quick subset of the suite
(pytest --quick, tests/python/conftest.py), with only requirements/test.txt.
Under emulation this machine's pip installs both
(pip install --target --platform, the pins evaluated for that interpreter by
scripts/pin-for.py): the emulated pip takes minutes, and the suite is told
VANTOR_EMULATOR.

make test's sessions (noxfile.py), the benchmarks' PyPy wheels, the sdist
check and make dist's wheels (scripts/build-wheels.py) all go through
build() and test() (or install(), which test() starts with).  Their steps
run through a Runner, which names every program by its path; a dry Runner
runs nothing and records the programs that do not resolve (make
dist-check).  Only the standard library, so that any Python 3 runs it
(pin-for.py, for an emulated interpreter, needs `packaging`).
"""
import os
import pathlib
import shutil
import subprocess
import sys

REPO = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "scripts"))
import interpreters  # noqa: E402

DEBIAN_ROOT = REPO / "scripts" / "debian-root.sh"


def interpreter_named(name):
    """The row NAME (3.12, pypy3.9, aarch64/3.14) of the table."""
    machine, _, name = name.rpartition("/")
    rows = [i for i in interpreters.INTERPRETERS if i.name == name and i.machine == (machine or "x86_64")]
    if not rows:
        sys.exit("error: no interpreter %r in scripts/interpreters.py" % name)
    return rows[0]


def host_program(interpreter):
    """This machine's program of `interpreter` (a row placed on the host), or
    None: a CPython as scripts/find-python.sh finds it, Debian's pypy3 when
    it runs that Python version."""
    if interpreter.implementation == "pypy":
        program = shutil.which("pypy3", path=os.environ["PATH"])
        if program is None:
            return None
        version = subprocess.run([program, "-c", "import sys; print('%d.%d' % sys.version_info[:2])"],
                                 stdout=subprocess.PIPE, text=True).stdout.strip()
        return program if version == interpreter.version else None
    found = subprocess.run([str(REPO / "scripts" / "find-python.sh"), interpreter.version], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True)
    return found.stdout.strip() or None if found.returncode == 0 else None


def program(interpreter):
    """The path of `interpreter` in its place (None: not on this machine)."""
    return pathlib.Path(interpreter.program) if interpreter.in_debian else (
        pathlib.Path(p) if (p := host_program(interpreter)) else None)


def command(interpreter, argv, env=None):
    """argv and its environment as they run in the place of `interpreter`:
    in its Debian root (made when missing), with the source tree at its own
    path, and under emulation for another machine."""
    env = dict(os.environ if env is None else env)
    if interpreter is None or not interpreter.in_debian:
        return [str(a) for a in argv], env
    env["DEBIAN_SUITE"] = interpreter.place
    if interpreter.emulated:
        env["VANTOR_EMULATOR"] = "qemu-" + interpreter.machine
    return [str(DEBIAN_ROOT), interpreter.debian_arch, *map(str, argv)], env


class Runner:
    """Runs the steps of a route, each program named by its path.  Dry, it
    runs nothing: it records each program that is not an executable file
    (inside the Debian root of the interpreter whose place runs it: the
    source tree has the same path there; a root not yet made is made with
    the interpreters of its suite) and is not the interpreter of an
    environment an earlier step makes (made())."""

    def __init__(self, dry=False, log=print):
        self.dry, self.log, self.made_programs, self.unresolved = dry, log, set(), []

    def run(self, interpreter, argv, env=None, stdout=None):
        if self.dry:
            self.resolve(argv[0], interpreter)
            return
        argv, env = command(interpreter, argv, env)
        self.log("+ " + " ".join(argv))
        subprocess.run(argv, env=env, stdout=stdout, stderr=subprocess.STDOUT if stdout else None, check=True)

    def output(self, interpreter, argv, env=None):
        if self.dry:
            self.resolve(argv[0], interpreter)
            return ""
        argv, env = command(interpreter, argv, env)
        return subprocess.run(argv, env=env, stdout=subprocess.PIPE, text=True, check=True).stdout

    def made(self, program):
        self.made_programs.add(pathlib.Path(program))

    def resolve(self, program, interpreter=None):
        program = pathlib.Path(program)
        if not program.is_absolute():
            self.unresolved.append("%s (named without its path)" % program)
            return
        found = program in self.made_programs or os.access(program, os.X_OK)
        if not found and interpreter is not None and interpreter.in_debian:
            root = interpreter.debian_root
            if REPO in program.parents:
                # The source tree inside the root: an environment's
                # interpreter there links to the root's own, which this
                # machine lacks.
                found = os.path.lexists(program)
            else:
                # A root without its stamp is not made yet, or is being made
                # (make test's other parts go on beside make dist-check).
                found = not (root / ".made").exists() or os.access(root / program.relative_to("/"), os.X_OK)
        if not found:
            self.unresolved.append(str(program) + (" (in the Debian root %s)" % interpreter.debian_root.name
                                                   if interpreter is not None and interpreter.in_debian else ""))


def base_program(runner, interpreter):
    """program(), or an error when this machine lacks it (dry: recorded)."""
    python = program(interpreter)
    if python is not None:
        return python
    missing = "%s %s (not on this machine)" % (interpreter.implementation, interpreter.version)
    if not runner.dry:
        sys.exit("error: " + missing)
    runner.unresolved.append(missing)
    runner.made("/" + interpreter.name)  # told once
    return pathlib.Path("/" + interpreter.name)


def build(runner, interpreter, folder, pip_args=(), env=None):
    """The wheel of the module built by `interpreter` in its place, into
    FOLDER/dist (scripts/build-wheel.sh); returns its path."""
    folder = (REPO / folder).resolve()
    python = base_program(runner, interpreter)
    runner.resolve(python, interpreter)
    runner.run(interpreter, [REPO / "scripts" / "build-wheel.sh", python, folder, *pip_args], env=env)
    if runner.dry:
        return folder / "dist" / "vantor_pybind.whl"
    (wheel,) = (folder / "dist").glob("vantor_pybind-*.whl")
    return wheel


def install(runner, interpreter, wheel, venv, requirements=()):
    """A new virtual environment VENV of `interpreter`, in its place, with the
    pip of requirements/pip.txt, the wheel (without an index) and the
    requirement files; returns its interpreter."""
    venv = (REPO / venv).resolve()
    python = venv / "bin" / "python"
    base = base_program(runner, interpreter)
    if not runner.dry:
        shutil.rmtree(venv, ignore_errors=True)
    if interpreter.emulated:
        # This machine's pip, for that interpreter and machine.
        runner.run(interpreter, [base, "-m", "venv", "--without-pip", venv])
        runner.made(python)
        version, machine = interpreter.version, interpreter.machine
        platforms = [f"linux_{machine}", f"manylinux2014_{machine}",
                     *(f"manylinux_2_{m}_{machine}" for m in range(17, 51))]
        into = ["--target", venv / "lib" / f"python{version}" / "site-packages", "--no-deps", "--no-compile",
                "--only-binary=:all:", "--implementation", "cp", "--python-version", version,
                "--abi", "cp" + version.replace(".", ""), *(f"--platform={p}" for p in platforms)]
        host_pip = [pathlib.Path(sys.executable), "-m", "pip", "install", "-q"]
        runner.run(None, [*host_pip, "--no-index", *into, wheel])
        for requirement in requirements:
            pins = venv / ("pins-" + pathlib.Path(requirement).name)
            if not runner.dry:
                pins.write_text(subprocess.check_output(
                    [sys.executable, REPO / "scripts" / "pin-for.py", version, machine, requirement], text=True))
            runner.run(None, [*host_pip, *into, "-r", pins])
        return python
    runner.run(interpreter, [base, "-m", "venv", venv])
    runner.made(python)
    runner.run(interpreter, [python, "-m", "pip", "install", "-q", "-r", REPO / "requirements" / "pip.txt"])
    runner.run(interpreter, [python, "-m", "pip", "install", "-q", "--no-index", wheel])
    if requirements:
        runner.run(interpreter, [python, "-m", "pip", "install", "-q", *(a for r in requirements for a in ("-r", r))])
    return python


def test(runner, interpreter, wheel, folder, pytest_args=(), tests=REPO / "tests" / "python", log=None, quick=False):
    """The suite `tests` against `wheel` in FOLDER/wheel-venv (install()),
    where `interpreter` runs; pytest's output into the file `log` if given.
    `quick`: the quick subset, with the requirements it needs."""
    folder = (REPO / folder).resolve()
    requirements = REPO / "requirements" / ("test.txt" if quick else "suite.txt")
    python = install(runner, interpreter, wheel, folder / "wheel-venv", [requirements])
    argv = [REPO / "scripts" / "pytest.sh", python, tests, *(["--quick"] if quick else []), *pytest_args]
    if log is None or runner.dry:
        runner.run(interpreter, argv)
        return
    with open(log, "w") as out:
        runner.run(interpreter, argv, stdout=out)


def main(argv):
    if len(argv) < 3 or argv[0] not in ("build", "test", "suite") or (argv[0] == "test" and len(argv) < 4):
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    verb, interpreter, rest = argv[0], interpreter_named(argv[1]), argv[2:]
    runner = Runner()
    try:
        if verb == "build":
            build(runner, interpreter, rest[0], rest[1:])
            return 0
        wheel, folder, pytest_args = ((pathlib.Path(rest[0]).resolve(), rest[1], rest[2:]) if verb == "test"
                                      else (None, rest[0], rest[1:]))
        quick = pytest_args[:1] == ["--quick"]
        if wheel is None:
            wheel = build(runner, interpreter, folder)
        test(runner, interpreter, wheel, folder, pytest_args[quick:], quick=quick)
    except subprocess.CalledProcessError as error:
        return error.returncode or 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
