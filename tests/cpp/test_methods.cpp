// What the functions' text signatures read past: overloaded forms and the
// positional-only marker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docstring_cases.hpp"
#include "docstring_matchers.hpp"
#include "methods.hpp"
#include "parser.hpp"

namespace {

using namespace vantor::docstring;
using docstring_cases::arg;

// Each case carries its own label, so a mismatch names the case that failed and the loop goes on
// to the others.
TEST(SplitOverloads, GivesTheWrittenDownFormsOfEachEdgeCase) {
    for (const auto &c : docstring_cases::overload_cases()) {
        EXPECT_EQ(split_overloads(c.text), c.forms) << c.label;
    }
}

// A form's number may have more than one digit: with twelve forms, "10. ", "11. " and "12. " have
// to be recognized just as "1. " is.
TEST(SplitOverloads, NumbersOfSeveralDigitsEndTheirForms) {
    std::string text = "f(*args, **kwargs)\nOverloaded function.\n\n";
    std::vector<std::string> expected;
    for (int k = 1; k <= 12; ++k) {
        const std::string form = "f(a" + std::to_string(k) + ": int) -> None\n";
        // The header already ends in a blank line, so just the forms after the first put a line
        // feed before their number; k = 2 adds "\n2. f(a2: int) -> None\n". The expected form
        // keeps its own line feed but neither the number nor the blank line.
        text += (k > 1 ? "\n" : "") + std::to_string(k) + ". " + form;
        expected.push_back(form);
    }
    EXPECT_EQ(split_overloads(text), expected);
}

TEST(DropPositionalOnlyMarker, RemovesTheMarkerFromTheSignatureLineOnly) {
    const struct {
        const char *label, *text, *expected;
        // The value returned: how many arguments stood before the removed marker, self included,
        // so "pop(self: V, index: int, /)" gives 2. It is 0 when nothing was removed, and the text
        // then has to stay as it was.
        std::size_t before;
    } cases[] = {
        {"after the last argument", "pop(self: V, index: int, /) -> float\n\nDoc, /)\n",
         "pop(self: V, index: int) -> float\n\nDoc, /)\n", 2},
        {"before keyword arguments", "f(self: V, a: int, /, b: int) -> None\n", "f(self: V, a: int, b: int) -> None\n",
         2},
        {"after self alone", "f(self: V, /) -> None\n", "f(self: V) -> None\n", 1},
        {"none", "f(self: V, a: int) -> None\n", "f(self: V, a: int) -> None\n", 0},
        {"only in the description", "f(self: V) -> None\n\nf(x, /)\n", "f(self: V) -> None\n\nf(x, /)\n", 0},
        {"a type that ends in a slash", "f(a: x, /b) -> None", "f(a: x, /b) -> None", 0},
        {"in the name, before the arguments", "f a, /, b(x: int) -> None", "f a, /, b(x: int) -> None", 0},
        {"no argument list on the first line", "f, /)\n(x: int, /) -> None", "f, /)\n(x: int, /) -> None", 0},
        {"in the return type", "f(self: V) -> g(x, /, y)\n", "f(self: V) -> g(x, /, y)\n", 0},
        {"in the arguments and the return type", "f(self: V, a: int, /) -> g(x, /)\n",
         "f(self: V, a: int) -> g(x, /)\n", 2},
        {"no return arrow", "f(self: V, a: int, /)\n", "f(self: V, a: int, /)\n", 0},
        {"empty", "", "", 0},
    };
    for (const auto &c : cases) {
        std::string text = c.text;
        // The call edits the copy in place, so it has to run before the text is compared.
        EXPECT_EQ(drop_positional_only_marker(text), c.before) << c.label;
        EXPECT_EQ(text, c.expected) << c.label;
    }
    // What the parser then reads.
    std::string text = "insert(self: V, index: int, value: float, /) -> None\n";
    // Parsing comes second, so that the marker does not reach the parser as a piece of the
    // argument list.
    drop_positional_only_marker(text);
    EXPECT_EQ(parse_function_doc(text).args,
              (std::vector<ArgDoc>{arg("self", "V"), arg("index", "int"), arg("value", "float")}));
}

}  // namespace
