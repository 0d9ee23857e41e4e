// Megabyte-sized docstrings: parsed and rendered whole, without a crash.
#include <gtest/gtest.h>

#include <string>

#include "parser.hpp"
#include "renderer.hpp"

namespace {

using namespace vantor::docstring;

constexpr std::size_t mib = std::size_t{1} << 20;

// `unit` repeated until the text is at least `bytes` long.
std::string repeat(const std::string &unit, std::size_t bytes) {
    // The last append can pass `bytes` by up to one unit less a byte, and the extra room reserved
    // covers that. `unit` must not be empty, or the loop would never end for a nonzero `bytes`.
    std::string out;
    out.reserve(bytes + unit.size());
    while (out.size() < bytes) {
        out += unit;
    }
    return out;
}

// Compares without printing megabytes on a failure.
testing::AssertionResult same_text(const std::string &actual, const std::string &expected) {
    if (actual == expected) {
        return testing::AssertionSuccess();
    }
    std::size_t at = 0;
    // Both sizes bound the walk, so when one text is a prefix of the other, `at` stops at the
    // shorter one's length.
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) {
        ++at;
    }
    return testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                       << ", first difference at byte " << at;
}

TEST(LargeDocstring, EveryPartMayBeAMebibyte) {
    const std::string x = repeat("x", mib);
    const std::string items = repeat("  - vantor::vantor::item\n", mib);
    const std::string type = repeat("Abc::", mib) + "Z";
    // Gives `dotted` as many units as `type` has: 209716 units of 5 bytes plus "Z" make 1048581
    // bytes, and 1048581 / 5 * 4 = 838864 bytes hold 209716 units of "Abc.".
    const std::string dotted = repeat("Abc.", type.size() / 5 * 4) + "Z";
    const std::string words = repeat("word ", mib);
    std::string many_args;
    for (int i = 0; i < 65000; ++i) {
        many_args += (i ? ", a" : "a") + std::to_string(i) + ": int";
    }

    // A default value of one line, and one of many lines.
    FunctionDoc doc = parse_function_doc("f(a: int = " + x + ") -> None\n");
    ASSERT_EQ(doc.args.size(), 1u);
    EXPECT_TRUE(same_text(doc.args[0].default_value, x));
    // The default is rendered twice, and the other 64 bytes are the fixed text around the two
    // copies.
    EXPECT_EQ(render_function_doc(doc).size(), 2 * x.size() + 64);

    doc = parse_function_doc("f(a: int = [\n" + items + "]) -> None\n");
    ASSERT_EQ(doc.args.size(), 1u);
    // A default that spans lines leaves a placeholder in `default_value`, and its full text goes
    // to `long_default`.
    EXPECT_EQ(doc.args[0].default_value, "(with default value)");
    EXPECT_TRUE(same_text(doc.args[0].long_default, "[\n" + items + "]"));
    const std::string rendered = render_function_doc(doc);
    // In the rendered items the doubled namespace collapses to one, `::` becomes a dot, and the
    // indent grows from two spaces to eight.
    EXPECT_NE(rendered.find("\n        - vantor.item\n        - vantor.item\n"), std::string::npos);

    // A type, a return type and a description.
    doc = parse_function_doc("f(a: " + type + ") -> " + type + "\n\n" + words);
    ASSERT_EQ(doc.args.size(), 1u);
    EXPECT_TRUE(same_text(doc.args[0].type, dotted));
    EXPECT_TRUE(same_text(doc.returns.type, dotted));
    // Parsing drops the one space that ends `words`.
    EXPECT_TRUE(same_text(doc.description, words.substr(0, words.size() - 1)));
    EXPECT_GT(render_function_doc(doc).size(), 2 * dotted.size() + words.size());

    // A name, and 65,000 arguments.
    doc = parse_function_doc(x + "(a: int) -> int");
    EXPECT_TRUE(same_text(doc.name, x));
    doc = parse_function_doc("f(" + many_args + ") -> None");
    ASSERT_EQ(doc.args.size(), 65000u);
    EXPECT_EQ(doc.args[64999].name, "a64999");
    EXPECT_EQ(doc.args[64999].type, "int");
    EXPECT_EQ(render_function_doc(doc).substr(0, 12), "f(a0, a1, a2");
}

// Texts that make a naive backtracking search quadratic or deeply recursive.
TEST(LargeDocstring, AdversarialRepetitionsAreParsedAndRenderedWhole) {
    const std::string adversarial[] = {
        "f(" + repeat("a: a: ", mib) + ") -> None",
        "f(" + repeat(", a:", mib) + ") -> None",
        "f(" + repeat("a: b ", mib) + "= ) -> None",
        "f(" + repeat("((((", mib),
        repeat(" -> ", mib),
        repeat(") -> ", mib),
        "f(a: " + repeat("[", mib) + " = " + repeat("\r", mib) + ") -> None",
    };
    for (const std::string &text : adversarial) {
        const FunctionDoc doc = parse_function_doc(text);
        // `source_text` has to keep the length of the input even where the text does not parse as
        // a signature.
        EXPECT_EQ(doc.source_text.size(), text.size());
        const std::string rendered = render_function_doc(doc);
        // An assertion that ends the test, because `back()` on an empty string is undefined.
        ASSERT_FALSE(rendered.empty());
        EXPECT_EQ(rendered.back(), '\n');
    }
}

}  // namespace
