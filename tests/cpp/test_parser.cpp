// The parser of generated signature docstrings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docstring_cases.hpp"
#include "docstring_matchers.hpp"
#include "parser.hpp"

namespace {

using namespace vantor::docstring;

TEST(ParseFunctionDoc, GivesTheWrittenDownRecordOfEachEdgeCase) {
    for (const auto &c : docstring_cases::parsed_texts()) {
        // The expected record is built by calling the case's record(), and compared as a whole
        // FunctionDoc.
        EXPECT_EQ(parse_function_doc(c.text), c.record()) << c.label;
    }
}

TEST(SplitArguments, CutsAtArgumentStartsUpToTheLastListEnd) {
    for (const auto &c : docstring_cases::split_arguments_cases()) {
        EXPECT_EQ(split_arguments(c.text), c.pieces) << "text: " << c.text;
    }
}

TEST(ParseArgument, ReadsNameTypeAndDefaultOfTheLeftmostMatch) {
    for (const auto &c : docstring_cases::argument_piece_cases()) {
        EXPECT_EQ(parse_argument(c.piece), c.expected) << "piece: " << c.piece;
    }
}

TEST(ParseFunctionDoc, NeverSetsADescriptionOfAnArgument) {
    // The default of b runs over a line feed, so default_value holds the fixed words "(with
    // default value)" instead of the text itself. The colon in "A doc: text" must not be taken for
    // an argument's description.
    const FunctionDoc doc = parse_function_doc("f(a: int, b: str = x\ny) -> R\n\nA doc: text");
    // Fatal on failure, because args[1] is read below.
    ASSERT_EQ(doc.args.size(), 2u);
    for (const ArgDoc &a : doc.args) {
        EXPECT_TRUE(a.description.empty());
    }
    EXPECT_TRUE(doc.returns.description.empty());
    EXPECT_TRUE(doc.returns.name.empty());
    EXPECT_EQ(doc.args[1].default_value, "(with default value)");
}

}  // namespace
