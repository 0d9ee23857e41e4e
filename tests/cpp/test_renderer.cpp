// The Google-style renderer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "renderer.hpp"

namespace {

using namespace vantor::docstring;

// Builds an argument record in the field order of ArgDoc. What a case leaves out stays empty, and
// an empty default_value makes the renderer write neither "=..." in the signature nor "optional"
// in the entry.
ArgDoc arg(std::string name, std::string type, std::string default_value = "",
           std::string long_default = "", std::string description = "") {
    return ArgDoc{std::move(name), std::move(type), std::move(default_value), std::move(long_default),
                  std::move(description)};
}

// Fills just the fields that the renderers read; source_text and the other fields of the returned
// value keep their initial state.
FunctionDoc doc(std::string name, std::vector<ArgDoc> args, std::string returns,
                std::string description = "", std::string returns_description = "") {
    FunctionDoc d;
    d.name = std::move(name);
    d.args = std::move(args);
    d.returns.type = std::move(returns);
    d.returns.description = std::move(returns_description);
    d.description = std::move(description);
    return d;
}

TEST(RenderFunctionDoc, WritesSignatureDescriptionArgsAndReturns) {
    // A default over several lines, with a doubled namespace, two list items and an empty line.
    // The expected text shows what becomes of each: "vantor::vantor::Mode::fast" turns into
    // "vantor.Mode.fast", a blank line goes in before the first item but not between items, the
    // empty line before the closing brace is dropped, and the lines are indented by eight spaces.
    const std::string mode_default = "{\n  - vantor::vantor::Mode::fast\n  - vantor::Mode::slow\n\n}";
    // The cases pin down the exact bytes, trailing spaces included. A short default is repeated in
    // the entry, as in "limit (int, optional, default=10)", while a long one goes below "Default
    // value:" instead. "optional" depends on default_value alone, so a long default without it
    // gives "a (T) Default value:". An argument named exactly self stays in the signature but gets
    // no entry, and if it is the sole argument the Args section goes too. A line of blanks, unlike
    // an empty one, is kept as bare indentation and ends a run of items, so the next item gets a
    // blank line before it again.
    const struct {
        const char *label;
        FunctionDoc record;
        std::string expected;
    } cases[] = {
        {"module function",
         doc("multiply_by_scalar_double",
             {arg("vec", "vantor_pybind.VectorDouble", "", "", "A list of double numbers "),
              arg("scalar", "float", "", "", "A scalar number to multiply the list by.")},
             "vantor_pybind.VectorDouble", "Multiplies a double vector"),
         "multiply_by_scalar_double(vec, scalar)\n"
         "\n"
         "Multiplies a double vector\n"
         "\n"
         "Args:\n"
         "    vec (vantor_pybind.VectorDouble): A list of double numbers \n"
         "    scalar (float): A scalar number to multiply the list by.\n"
         "\n"
         "Returns:\n"
         "    vantor_pybind.VectorDouble\n"},
        {"method with defaults",
         doc("apply",
             {arg("self", "vantor_pybind.VectorInt"),
              arg("mode", "str", "(with default value)", mode_default, "How to apply"),
              arg("limit", "int", "10")},
             "None"),
         "apply(self, mode=(with default value), limit=10)\n"
         "\n"
         "Args:\n"
         "    mode (str, optional): How to apply Default value:\n"
         "\n"
         "        {\n"
         "\n"
         "        - vantor.Mode.fast\n"
         "        - vantor.Mode.slow\n"
         "        }\n"
         "    limit (int, optional, default=10)\n"
         "\n"
         "Returns:\n"
         "    None\n"},
        {"no arguments", doc("f", {}, "str"), "f()\n\nReturns:\n    str\n"},
        {"only self", doc("f", {arg("self", "X")}, "None"), "f(self)\n\nReturns:\n    None\n"},
        {"self among others", doc("f", {arg("a", "int"), arg("self", "X")}, "None"),
         "f(a, self)\n\nArgs:\n    a (int)\n\nReturns:\n    None\n"},
        {"names like self", doc("f", {arg("Self", "A"), arg("self_", "B")}, "None"),
         "f(Self, self_)\n\nArgs:\n    Self (A)\n    self_ (B)\n\nReturns:\n    None\n"},
        {"long default without default value", doc("f", {arg("a", "T", "", "x\ny")}, "None"),
         "f(a)\n\nArgs:\n    a (T) Default value:\n\n        x\n        y\n\nReturns:\n    None\n"},
        {"long default of line feeds only", doc("f", {arg("a", "T", "(with default value)", "\n\n\n")}, "None"),
         "f(a=(with default value))\n\nArgs:\n    a (T, optional) Default value:\n\n\nReturns:\n    None\n"},
        {"blank line ends a run of items", doc("f", {arg("a", "T", "d", "- x\n \t \n- y\n-z")}, "None"),
         "f(a=d)\n\nArgs:\n    a (T, optional) Default value:\n\n\n        - x\n        \n\n        - y\n"
         "        -z\n\nReturns:\n    None\n"},
        {"run state starts afresh per argument",
         doc("f", {arg("a", "T", "d", "- x"), arg("b", "T", "d", "- y")}, "None"),
         "f(a=d, b=d)\n\nArgs:\n    a (T, optional) Default value:\n\n\n        - x\n"
         "    b (T, optional) Default value:\n\n\n        - y\n\nReturns:\n    None\n"},
        {"descriptions over several lines", doc("f", {arg("a", "T", "", "", "one\ntwo")}, "R", "Line 1\nLine 2"),
         "f(a)\n\nLine 1\nLine 2\n\nArgs:\n    a (T): one\ntwo\n\nReturns:\n    R\n"},
        {"all fields empty", doc("", {arg("", "")}, ""), "()\n\nArgs:\n     ()\n\nReturns:\n    \n"},
        {"return description", doc("f", {}, "", "", "what"), "f()\n\nReturns:\n    : what\n"},
        {"return type and description", doc("f", {}, "int", "", "the count"),
         "f()\n\nReturns:\n    int: the count\n"},
    };
    for (const auto &c : cases) {
        // Rendering gets the whole record at once, so a wrong section order or a missing blank
        // line shows up as a difference in the full text.
        EXPECT_EQ(render_function_doc(c.record), c.expected) << c.label;
    }
}

// The parser may fill more fields than the text shows. Rendering the same record before and after
// they are set proves that they have no influence.
TEST(RenderFunctionDoc, IgnoresSourceTextAndTheReturnValuesOtherFields) {
    FunctionDoc record = doc("f", {}, "int");
    const std::string plain = render_function_doc(record);
    // The source text holds a signature different from the record's, so a renderer that read it
    // would give another name and return type.
    record.source_text = "g(x: y) -> z";
    record.returns.name = "r";
    record.returns.default_value = "1";
    record.returns.long_default = "2\n3";
    EXPECT_EQ(render_function_doc(record), plain);
}

TEST(RenderMethodDoc, OneFormReadsLikeAFunctionExceptForSelfAndReturnedNone) {
    // Three differences from render_function_doc are fixed here. A return type of "None" gives no
    // Returns section, an empty type gives none either (a function would get a heading with an
    // empty entry), and an argument named self gets an entry, because in a method's record it is
    // an ordinary argument.
    const struct {
        const char *label;
        FunctionDoc form;
        std::string expected;
    } cases[] = {
        {"arguments, nothing returned",
         doc("append", {arg("x", "float", "", "", "The number to add")}, "None", "Add an item"),
         "append(x)\n\nAdd an item\n\nArgs:\n    x (float): The number to add\n"},
        {"no arguments, something returned", doc("__len__", {}, "int"), "__len__()\n\nReturns:\n    int\n"},
        {"no arguments, nothing returned", doc("clear", {}, "None", "Clear the contents"),
         "clear()\n\nClear the contents\n"},
        {"unknown return type", doc("f", {}, ""), "f()\n"},
        {"a return description", doc("f", {}, "int", "", "The count"), "f()\n\nReturns:\n    int: The count\n"},
        {"an argument named self gets an entry", doc("f", {arg("self", "X")}, "None"),
         "f(self)\n\nArgs:\n    self (X)\n"},
        {"defaults as in a function",
         doc("f", {arg("a", "int", "3"), arg("b", "T", "(with default value)", "- x\n- y")}, "None"),
         "f(a=3, b=(with default value))\n\nArgs:\n    a (int, optional, default=3)\n"
         "    b (T, optional) Default value:\n\n\n        - x\n        - y\n"},
    };
    for (const auto &c : cases) {
        // The braces make a list of one form, which is written without a synopsis and without a
        // number.
        EXPECT_EQ(render_method_doc({c.form}), c.expected) << c.label;
    }
}

// With more than one form, the signatures come first as a synopsis, followed by a numbered block
// for each form in the order given. The synopsis shows return types, the headings of the blocks do
// not.
TEST(RenderMethodDoc, SeveralFormsGetASynopsisAndAreNumberedOnceEach) {
    // The four forms cover the ways a return type is treated: "float" appears in the synopsis and
    // in a Returns section, "None" in the synopsis alone, and an empty type in neither, which
    // leaves the bare "pop()" as the last synopsis line. Forms without arguments or description
    // leave out those sections, so the fourth block is its heading alone.
    const std::vector<FunctionDoc> forms = {
        doc("pop", {}, "float", "Remove and return the last item"),
        doc("pop", {arg("i", "int", "", "", "Index of the item")}, "float", "Remove and return item i"),
        doc("pop", {arg("a", "X")}, "None"),
        doc("pop", {}, ""),
    };
    EXPECT_EQ(render_method_doc(forms),
              "pop() -> float\n"
              "pop(i) -> float\n"
              "pop(a) -> None\n"
              "pop()\n"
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
              "Remove and return item i\n"
              "\n"
              "Args:\n"
              "    i (int): Index of the item\n"
              "\n"
              "Returns:\n"
              "    float\n"
              "\n"
              "3. pop(a)\n"
              "\n"
              "Args:\n"
              "    a (X)\n"
              "\n"
              "4. pop()\n");
}

// An empty list has no form to read a name from, so the result is empty, without even a line feed.
TEST(RenderMethodDoc, NoFormsGiveAnEmptyText) { EXPECT_EQ(render_method_doc({}), ""); }

}  // namespace
