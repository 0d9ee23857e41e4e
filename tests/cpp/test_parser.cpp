// The parser of generated signature docstrings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docstring_matchers.hpp"
#include "parser.hpp"

namespace {

using namespace vantor::docstring;

ArgDoc arg(std::string name, std::string type, std::string default_value = "",
           std::string long_default = "") {
    return ArgDoc{std::move(name), std::move(type), std::move(default_value), std::move(long_default), ""};
}

ArgDoc returning(std::string type) { return ArgDoc{"", std::move(type), "", "", ""}; }

TEST(ParseFunctionDoc, Table) {
    const struct {
        const char *label;
        std::string text;
        std::string name;
        std::vector<ArgDoc> args;
        std::string returns;
        std::string description;
    } cases[] = {
        {"module function", "multiply_by_scalar_double(vec: vantor_pybind.VectorDouble, scalar: float) -> "
                            "vantor_pybind.VectorDouble\n\nMultiplies a double vector\n",
         "multiply_by_scalar_double",
         {arg("vec", "vantor_pybind.VectorDouble"), arg("scalar", "float")},
         "vantor_pybind.VectorDouble", "Multiplies a double vector"},
        {"hello", "hello(name: str) -> str\n\nSays hello to name\n", "hello", {arg("name", "str")}, "str",
         "Says hello to name"},
        {"no arguments", "get_vantor_version() -> str\n\nGet Vantor Version\n", "get_vantor_version", {}, "str",
         "Get Vantor Version"},
        {"empty text", "", "", {}, "", ""},
        {"shorter than the arrow", "f(", "f", {}, "", ""},
        {"no parenthesis", "noparen -> int\n\nDoc", "", {}, "int", "Doc"},
        {"no arrow", "f(a: int)\n\nDoc", "f", {}, "", ""},
        {"empty list", "f() -> int", "f", {}, "int", ""},
        {"arrow without spaces", "f(a: int)->int", "f", {}, "", ""},
        {"two spaces before arrow", "f(a: int)  -> int", "f", {}, "int", ""},
        {"only blanks after return type", "f() -> int \t\n\n", "f", {}, "int", ""},
        {"carriage returns kept", "f() -> int\n\r Doc\r\n", "f", {}, "int", "\r Doc\r"},
        {"no type character after arrow", "f() -> <lambda>::x\n", "f", {}, "", "<lambda>.x"},
        {"arrow inside the doc text", "f(a: int) -> int\n\nConverts a -> b", "f", {arg("a", "int")}, "b", ""},
        {"list end inside the doc text", "f(a: int) -> int\n\nSee g(x) -> y", "f", {arg("a", "int) ")}, "y", ""},
        {"qualified names", "f(m: vantor::vantor::Matrix) -> vantor::Out\n\nUses a::b", "f",
         {arg("m", "vantor.Matrix")}, "vantor.Out", "Uses a.b"},
        {"type cut before <", "f(a: Foo<int> = 5) -> None", "f", {arg("a", "Foo")}, "None", ""},
        {"no space after colon", "f(a:int) -> None", "f", {arg("", "")}, "None", ""},
        {"default over two lines", "f(m: Matrix = [1, 0]\n[0, 1]) -> None", "f",
         {arg("m", "Matrix", "(with default value)", "[1, 0]\n[0, 1]")}, "None", ""},
        {"default ending in carriage return", "f(m: M = a\rb) -> None", "f",
         {arg("m", "M", "(with default value)", "a\rb")}, "None", ""},
        {"empty default", "f(a: int = ) -> None", "f", {arg("a", "int")}, "None", ""},
        {"default holding an argument start", "f(a: str = 'p, q: r', b: int = 2) -> None", "f",
         {arg("a", "str", "'p"), arg("q", "r"), arg("b", "int", "2")}, "None", ""},
        {"doc text holding an argument start", "hello(name: str) -> str\n\nSays hello, note: polite", "hello",
         {arg("name", "str) "), arg("note", "polite")}, "str", "Says hello, note: polite"},
        {"self", "apply(self: vantor_pybind.VectorInt, x: int = 10) -> None", "apply",
         {arg("self", "vantor_pybind.VectorInt"), arg("x", "int", "10")}, "None", ""},
        {"repeated name", "f(a: int, a: str) -> None", "f", {arg("a", "int"), arg("a", "str")}, "None", ""},
        {"type with brackets and commas", "f(d: Dict[str, List[int]]) -> Tuple[int, int]\n", "f",
         {arg("d", "Dict[str, List[int]]")}, "Tuple[int, int]", ""},
        {"default holding an arrow", "f(a: int = 1 -> 2) -> None", "f", {arg("a", "int", "1 -> 2")}, "None", ""},
    };
    for (const auto &c : cases) {
        FunctionDoc expected;
        expected.name = c.name;
        expected.args = c.args;
        expected.returns = returning(c.returns);
        expected.description = c.description;
        expected.source_text = c.text;
        EXPECT_EQ(parse_function_doc(c.text), expected) << c.label;
    }
}

TEST(SplitArguments, Table) {
    const struct {
        std::string text;
        std::vector<std::string> expected;
    } cases[] = {
        {"multiply_by_scalar_double(vec: vantor_pybind.VectorDouble, scalar: float) -> x",
         {"vec: vantor_pybind.VectorDouble", "scalar: float"}},
        {"", {}},
        {"no parenthesis, a: b) -> c", {}},
        {"f(a: int)", {}},             // no ") -> "
        {"f(a: int) ->", {}},          // ") ->" without its last space
        {"f() -> int", {}},            // no argument start
        {"f(a: int, b: str) -> None", {"a: int", "b: str"}},
        {"f(a:int, 9b: x) -> None", {"a:int, 9b: x"}},
        {"f(a: int) -> None, b: tail", {"a: int) -> None", "b: tail"}},  // start after the list end
        {"f(a: x) -> y) -> z", {"a: x) -> y"}},  // the last list end counts
    };
    for (const auto &c : cases) {
        EXPECT_EQ(split_arguments(c.text), c.expected) << "text: " << c.text;
    }
}

TEST(ParseArgument, Table) {
    const struct {
        std::string piece;
        ArgDoc expected;
    } cases[] = {
        {"vec: vantor_pybind.VectorDouble", arg("vec", "vantor_pybind.VectorDouble")},
        {"x: int = 3", arg("x", "int", "3")},
        {"x: int = ", arg("x", "int")},
        {"x: int = \nrest", arg("x", "int", "(with default value)", "\nrest")},
        {"x: int = a\n", arg("x", "int", "(with default value)", "a\n")},
        {"", arg("", "")},
        {"garbage", arg("", "")},
        {"x: 9int", arg("", "")},
        {"x:int", arg("", "")},
        {"9x: int", arg("x", "int")},            // the match starts after the digit
        {"  _x1: T", arg("_x1", "T")},
        {"a.b: int", arg("b", "int")},
        {"x: a = b = c", arg("x", "a", "b = c")},
        {"x: a, y: b = 1", arg("x", "a, y: b", "1")},  // the type runs to the " = "
        {"x: int=3", arg("x", "int")},           // "=" without spaces ends the type
        {"x: a  = 1", arg("x", "a ", "1")},
        {"x: vantor::vantor::T = vantor::vantor::v", arg("x", "vantor.T", "vantor::vantor::v")},
        {"x: \xc3\xa9 y: int", arg("y", "int")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(parse_argument(c.piece), c.expected) << "piece: " << c.piece;
    }
}

TEST(ParseFunctionDoc, NeverSetsADescriptionOfAnArgument) {
    const FunctionDoc doc = parse_function_doc("f(a: int, b: str = x\ny) -> R\n\nA doc: text");
    ASSERT_EQ(doc.args.size(), 2u);
    for (const ArgDoc &a : doc.args) {
        EXPECT_TRUE(a.description.empty());
    }
    EXPECT_TRUE(doc.returns.description.empty());
    EXPECT_TRUE(doc.returns.name.empty());
    EXPECT_EQ(doc.args[1].default_value, "(with default value)");
}

}  // namespace
