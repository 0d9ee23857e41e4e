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
    EXPECT_EQ(rewrite_function_doc(generated(functions, "multiply_by_scalar_double"),
                                   docstring_cases::function_descriptions("multiply_by_scalar_double")),
              "multiply_by_scalar_double(vec, scalar)\n\nMultiplies a double vector\n\nArgs:\n"
              "    vec (vantor_pybind.VectorDouble): A list of double numbers \n"
              "    scalar (float): A scalar number to multiply the list by.\n\n"
              "Returns:\n    vantor_pybind.VectorDouble\n");
}

// The one step does what parsing, describing and rendering did one by one.
TEST(RewriteFunctionDoc, EqualsParsingDescribingAndRenderingOnEveryEdgeCase) {
    const DescriptionMap descriptions = {{"a", "First"}, {"name", "Who"}, {"self", "Me"}, {"q", ""}};
    std::vector<std::string> texts = docstring_cases::unrecorded_texts();
    for (const auto &c : docstring_cases::parsed_texts()) {
        texts.push_back(c.text);
    }
    for (const std::string &text : texts) {
        FunctionDoc doc = parse_function_doc(text);
        for (ArgDoc &arg : doc.args) {
            if (descriptions.count(arg.name) != 0) {
                arg.description = descriptions.at(arg.name);
            }
        }
        EXPECT_EQ(rewrite_function_doc(text, descriptions), render_function_doc(doc)) << "text: " << text;
    }
}

TEST(FindMethodArgumentDescription, PrefersTheRowForTheFormOverTheRowForEveryForm) {
    const ClassDescriptions table = {
        {"__setitem__", "arg0", "Any index"},
        {"__setitem__", "arg0", "Which items", 2},
        {"__setitem__", "arg0", "Shadowed", 2},
        {"__setitem__", "arg0", "Shadowed too"},
        {"__getitem__", "arg0", "Index of the item"},
        {"pop", "i", "Index", 1},
    };
    const struct {
        const char *method;
        std::size_t form;
        const char *argument;
        const char *expected;  // null: no description
    } cases[] = {
        {"__setitem__", 1, "arg0", "Any index"},
        {"__setitem__", 2, "arg0", "Which items"},
        {"__setitem__", 3, "arg0", "Any index"},
        {"__getitem__", 2, "arg0", "Index of the item"},
        {"__getitem__", 1, "arg1", nullptr},
        {"__delitem__", 1, "arg0", nullptr},
        {"pop", 1, "i", "Index"},
        {"pop", 2, "i", nullptr},
        {"Pop", 1, "i", nullptr},
        {"pop", 1, "I", nullptr},
    };
    for (const auto &c : cases) {
        const std::string *found = find_method_argument_description(table, c.method, c.form, c.argument);
        if (c.expected == nullptr) {
            EXPECT_EQ(found, nullptr) << c.method << " form " << c.form << ' ' << c.argument;
        } else {
            ASSERT_NE(found, nullptr) << c.method << " form " << c.form << ' ' << c.argument;
            EXPECT_EQ(*found, c.expected) << c.method << " form " << c.form << ' ' << c.argument;
        }
    }
}

const ClassDescriptions &vector_descriptions = docstring_cases::vector_method_descriptions();

TEST(RewriteMethodDoc, GivesTheVectorMethodsTheirGoogleStyleTexts) {
    const auto &methods = docstring_cases::vector_method_docstrings();
    const struct {
        const char *method;
        std::string expected;
    } cases[] = {
        {"append", "append(x)\n\nAdd an item to the end of the list\n\nArgs:\n    x (float): The number to add\n"},
        {"clear", "clear()\n\nClear the contents\n"},
        {"__len__", "__len__()\n\nReturns:\n    int\n"},
        {"__iter__", "__iter__()\n\nReturns:\n    Iterator[float]\n"},
        {"__eq__", "__eq__(arg0)\n\nArgs:\n    arg0 (vantor_pybind.VectorDouble)\n\nReturns:\n    bool\n"},
        {"pop",
         "pop() -> float\n"
         "pop(i) -> float\n"
         "\n"
         "1. pop()\n"
         "\n"
         "Remove and return the last item\n"
         "\n"
         "Returns:\n"
         "    float\n"
         "\n"
         "2. pop(i)\n"
         "\n"
         "Remove and return the item at index ``i``\n"
         "\n"
         "Args:\n"
         "    i (int): Index of the item to remove\n"
         "\n"
         "Returns:\n"
         "    float\n"},
        {"__init__",
         "__init__(arg0) -> None\n"
         "__init__() -> None\n"
         "__init__(arg0) -> None\n"
         "__init__(arg0) -> None\n"
         "\n"
         "1. __init__(arg0)\n"
         "\n"
         "Args:\n"
         "    arg0 (Buffer): An object exporting a buffer\n"
         "\n"
         "2. __init__()\n"
         "\n"
         "3. __init__(arg0)\n"
         "\n"
         "Copy constructor\n"
         "\n"
         "Args:\n"
         "    arg0 (vantor_pybind.VectorDouble): The vector to copy\n"
         "\n"
         "4. __init__(arg0)\n"
         "\n"
         "Args:\n"
         "    arg0 (Iterable): Any iterable of numbers\n"},
        {"__setitem__",
         "__setitem__(arg0, arg1) -> None\n"
         "__setitem__(arg0, arg1) -> None\n"
         "\n"
         "1. __setitem__(arg0, arg1)\n"
         "\n"
         "Args:\n"
         "    arg0 (int): Index of the item\n"
         "    arg1 (float): The new value\n"
         "\n"
         "2. __setitem__(arg0, arg1)\n"
         "\n"
         "Assign list elements using a slice object\n"
         "\n"
         "Args:\n"
         "    arg0 (slice): Which items to replace\n"
         "    arg1 (vantor_pybind.VectorDouble): The new values\n"},
        // "arg0" of __getitem__ is described, "s" is not, nor is "arg0" of __eq__.
        {"__getitem__",
         "__getitem__(s) -> vantor_pybind.VectorDouble\n"
         "__getitem__(arg0) -> float\n"
         "\n"
         "1. __getitem__(s)\n"
         "\n"
         "Retrieve list elements using a slice object\n"
         "\n"
         "Args:\n"
         "    s (slice)\n"
         "\n"
         "Returns:\n"
         "    vantor_pybind.VectorDouble\n"
         "\n"
         "2. __getitem__(arg0)\n"
         "\n"
         "Args:\n"
         "    arg0 (int): Index of the item\n"
         "\n"
         "Returns:\n"
         "    float\n"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(rewrite_method_doc(generated(methods, c.method), vector_descriptions), c.expected) << c.method;
    }
}

TEST(RewriteMethodDoc, NoVectorMethodKeepsSelfOrTheOverloadedHeader) {
    for (const auto &[name, text] : docstring_cases::vector_method_docstrings()) {
        const std::string rewritten = rewrite_method_doc(text, vector_descriptions);
        EXPECT_EQ(rewritten.find("self"), std::string::npos) << name;
        EXPECT_EQ(rewritten.find("*args"), std::string::npos) << name;
        EXPECT_EQ(rewritten.find("Overloaded function."), std::string::npos) << name;
        EXPECT_EQ(rewritten.find("\n    None\n"), std::string::npos) << name;
    }
}

TEST(RewriteMethodDoc, AFunctionLikeTextReadsAsItsFunctionRewrite) {
    // No self, no overloads, something returned: the two rewrites agree.
    const std::string text = "count(x: float, y: int = 2) -> int\n\nCount x\n";
    EXPECT_EQ(rewrite_method_doc(text, {{"count", "x", "The value"}, {"count", "y", "Start"}}),
              rewrite_function_doc(text, {{"x", "The value"}, {"y", "Start"}}));
}

}  // namespace
