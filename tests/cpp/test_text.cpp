// Text utilities: trim, split_any, identifier_run_length, normalize_type_name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docstring_cases.hpp"
#include "text.hpp"

namespace {

using namespace vantor::docstring;

TEST(Trim, StripsSetBytesFromBothEndsOnly) {
    for (const auto &c : docstring_cases::trim_cases()) {
        // trim changes its argument, so each case works on a copy of its own.
        std::string text = c.text;
        EXPECT_EQ(trim(text, c.chars), c.expected) << "text: " << c.text;
    }
}

TEST(Trim, ReturnsTheObjectItChanged) {
    std::string text = " a ";
    std::string &result = trim(text, " ");
    // Comparing addresses shows that the reference returned is the argument itself and not a
    // trimmed copy, so calls can be chained on it.
    EXPECT_EQ(&result, &text);
    EXPECT_EQ(text, "a");
}

// Delimiters next to each other, or at an end of the text, yield no empty pieces.
TEST(SplitAny, YieldsTheNonEmptyRunsBetweenDelimiters) {
    for (const auto &c : docstring_cases::split_any_cases()) {
        EXPECT_EQ(split_any(c.text, c.delimiters), c.expected) << "text: " << c.text;
    }
}

TEST(IdentifierRunLength, CountsLettersDigitsAndExtraFromStart) {
    for (const auto &c : docstring_cases::identifier_run_length_cases()) {
        // The count begins at the offset start, not at the beginning of the text; extra lists the
        // bytes accepted besides letters and digits.
        EXPECT_EQ(identifier_run_length(c.text, c.start, c.extra), c.expected)
            << "text: " << c.text << " start: " << c.start;
    }
}

TEST(NormalizeTypeName, DotsQualifiedNamesAndCollapsesDoubledVantor) {
    // Both effects, the dots and the collapsed prefix, are checked on the complete result.
    for (const auto &c : docstring_cases::normalize_type_name_cases()) {
        EXPECT_EQ(normalize_type_name(c.text), c.expected) << "text: " << c.text;
    }
}

}  // namespace
