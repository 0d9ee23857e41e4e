"""The edges of src/module that fuzz runs reached, from libFuzzer's
-print_coverage=1 reports (one per harness, each over its corpus).

    python module_edges.py REPORT...   prints "COVERED/TOTAL"

Each report lists every instrumented function with its edges covered and
in all; the functions defined in src/module count.  Over several reports a
function counts with the most edges any of them covered: a lower bound of
what the runs covered together.
"""
import re
import sys

LINE = re.compile(r"^(?:UN)?COVERED_FUNC: hits: \d+ edges: (\d+)/(\d+) (.*) (\S+):\d+$")


def main(reports):
    functions = {}
    for report in reports:
        with open(report, errors="replace") as lines:
            for line in lines:
                match = LINE.match(line.rstrip("\n"))
                if match and "/src/module/" in match.group(4):
                    key = (match.group(3), match.group(4))
                    covered, total = int(match.group(1)), int(match.group(2))
                    functions[key] = (max(covered, functions.get(key, (0, 0))[0]), total)
    print(f"{sum(c for c, _ in functions.values())}/{sum(t for _, t in functions.values())}")


if __name__ == "__main__":
    main(sys.argv[1:])
