// The rewrite step: generated docstring and descriptions in, Google style out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "descriptions.hpp"
#include "docstring_cases.hpp"
#include "parser.hpp"
#include "renderer.hpp"
#include "rewrite.hpp"

namespace {

using namespace vantor::docstring;

// Looks up a docstring by name in a list of pairs and takes the first match. A missing name fails
// the test without stopping it: ADD_FAILURE is not fatal, and the empty text returned lets the
// caller go on to its comparison.
std::string generated(const std::vector<std::pair<std::string, std::string>> &texts, const std::string &name) {
    for (const auto &[n, text] : texts) {
        if (n == name) {
            return text;
        }
    }
    ADD_FAILURE() << "no generated docstring for " << name;
    return "";
}

TEST(RewriteFunctionDoc, GivesTheModuleFunctionsTheirGoogleStyleTexts) {
    const auto &functions = docstring_cases::function_docstrings();
    EXPECT_EQ(rewrite_function_doc(generated(functions, "hello"), docstring_cases::function_descriptions("hello")),
              "hello(name)\n\nSays hello to name\n\nArgs:\n    name (str): The name to say hello with\n\n"
              "Returns:\n    str\n");
    // The first description ends in a blank, which the expected text keeps.
    EXPECT_EQ(rewrite_function_doc(generated(functions, "multiply_by_scalar_double"),
                                   docstring_cases::function_descriptions("multiply_by_scalar_double")),
              "multiply_by_scalar_double(vec, scalar)\n\nMultiplies a double vector\n\nArgs:\n"
              "    vec (vantor_pybind.VectorDouble): A list of double numbers \n"
              "    scalar (float): A scalar number to multiply the list by.\n\n"
              "Returns:\n    vantor_pybind.VectorDouble\n");
}

// The one step does what parsing, describing and rendering did one by one.
TEST(RewriteFunctionDoc, EqualsParsingDescribingAndRenderingOnEveryEdgeCase) {
    // Keyed by argument name. "q" maps to an empty description, which has to give the same text as
    // no description, and "self" has one although a function's Args section leaves self out.
    const DescriptionMap descriptions = {{"a", "First"}, {"name", "Who"}, {"self", "Me"}, {"q", ""}};
    // The texts without a written-down record can be used as well, because the expected value is
    // computed here from the separate steps.
    std::vector<std::string> texts = docstring_cases::unrecorded_texts();
    for (const auto &c : docstring_cases::parsed_texts()) {
        texts.push_back(c.text);
    }
    for (const std::string &text : texts) {
        FunctionDoc doc = parse_function_doc(text);
        for (ArgDoc &arg : doc.args) {
            // An argument that the map does not name keeps the description the parser left, which
            // is empty.
            if (descriptions.count(arg.name) != 0) {
                arg.description = descriptions.at(arg.name);
            }
        }
        EXPECT_EQ(rewrite_function_doc(text, descriptions), render_function_doc(doc)) << "text: " << text;
    }
}

}  // namespace
