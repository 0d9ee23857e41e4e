// Text utilities: trim, split_any, identifier_run_length, normalize_type_name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text.hpp"

namespace {

using namespace vantor::docstring;

TEST(Trim, StripsSetBytesFromBothEndsOnly) {
    const struct {
        std::string text, chars, expected;
    } cases[] = {
        {"", " \t\n", ""},
        {"  \t  ", " \t\n", ""},
        {"  a b  ", " ", "a b"},
        {"  a b  ", "", "  a b  "},
        {"\n\tx\t\n", " \t\n", "x"},
        {"\r x \r", " \t\n", "\r x \r"},  // carriage return is not in the set
        {"xxaxx", "x", "a"},
        {"abc", "cba", ""},
        {std::string("\0a\0", 3), std::string("\0", 1), "a"},
    };
    for (const auto &c : cases) {
        std::string text = c.text;
        EXPECT_EQ(trim(text, c.chars), c.expected) << "text: " << c.text;
    }
}

TEST(Trim, ReturnsTheObjectItChanged) {
    std::string text = " a ";
    std::string &result = trim(text, " ");
    EXPECT_EQ(&result, &text);
    EXPECT_EQ(text, "a");
}

TEST(SplitAny, YieldsTheNonEmptyRunsBetweenDelimiters) {
    const struct {
        std::string text, delimiters;
        std::vector<std::string> expected;
    } cases[] = {
        {"", "\n", {}},
        {"", "", {}},
        {"\n\nA\n\nB\n", "\n", {"A", "B"}},
        {"a,b;c", ",;", {"a", "b", "c"}},
        {"abc", "", {"abc"}},
        {"abc", "\n", {"abc"}},
        {"\n", "\n", {}},
        {",,,", ",", {}},
        {"a", "a", {}},
        {" x  y ", " ", {"x", "y"}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(split_any(c.text, c.delimiters), c.expected) << "text: " << c.text;
    }
}

TEST(IdentifierRunLength, CountsLettersDigitsAndExtraFromStart) {
    const struct {
        std::string text;
        std::size_t start;
        std::string extra;
        std::size_t expected;
    } cases[] = {
        {"foo_bar.baz(x)", 0, "._", 11},
        {"foo_bar.baz(x)", 3, "", 0},
        {"foo_bar.baz(x)", 4, "", 3},
        {"foo_bar.baz(x)", 14, "._", 0},
        {"foo_bar.baz(x)", 20, "._", 0},
        {"", 0, "abc", 0},
        {"abc9", 0, "", 4},
        {"vantor_pybind.VectorDouble\n\nDoc", 0, "._:,[]() ,", 26},
        {"a\xc3\xa9", 0, "", 1},  // bytes above 0x7F are not letters
        {"a-b", 0, "-", 3},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(identifier_run_length(c.text, c.start, c.extra), c.expected)
            << "text: " << c.text << " start: " << c.start;
    }
}

TEST(NormalizeTypeName, DotsQualifiedNamesAndCollapsesDoubledVantor) {
    const struct {
        std::string text, expected;
    } cases[] = {
        {"", ""},
        {"int", "int"},
        {"std::vector<int>", "std.vector<int>"},
        {"a:::b", "a.:b"},
        {"::::", ".."},
        {":::", ".:"},
        {"vantor::vantor::X", "vantor.X"},
        {"vantor.vantor.X", "vantor.X"},
        {"vantor.vantor.vantor.X", "vantor.vantor.X"},
        {"vantor.vantor.vantor.vantor.X", "vantor.vantor.X"},
        {"myvantor.vantor.X", "myvantor.X"},
        {"Vantor::Vantor::X", "Vantor.Vantor.X"},
        {"vantor::vantor.vantor::X", "vantor.vantor.X"},
        {"a::b vantor.vantor.c d::e", "a.b vantor.c d.e"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(normalize_type_name(c.text), c.expected) << "text: " << c.text;
    }
}

}  // namespace
