// The text signatures CPython reads a built-in's __text_signature__ from.
#include <gtest/gtest.h>

#include <string>

#include "text_signature.hpp"

namespace {

using namespace vantor::docstring;

TEST(TextSignature, OfTheGeneratedDocstrings) {
    // The block is the name, the bare arguments with their defaults, and the "--" line by which
    // CPython tells a signature from the text after it. Argument types and the return type are
    // dropped. An empty string means that no signature is given: for a default that is not a
    // readable literal or spans lines, for a text without a signature, and for overloads, which a
    // single signature cannot describe.
    const struct {
        const char *label, *generated, *function;
    } cases[] = {
        {"one argument", "hello(name: str) -> str\n\nSays hello to name\n", "hello(name)\n--\n\n"},
        {"no argument", "get_vantor_version() -> str\n\nGet Vantor Version\n", "get_vantor_version()\n--\n\n"},
        {"bound classes",
         "multiply_by_scalar_double(vec: vantor_pybind.VectorDouble, scalar: float) -> vantor_pybind.VectorDouble\n",
         "multiply_by_scalar_double(vec, scalar)\n--\n\n"},
        {"self, positional-only", "append(self: V, value: float, /) -> None\n\nAdd\n", "append(self, value, /)\n--\n\n"},
        {"self alone", "clear(self: V) -> None\n", "clear(self)\n--\n\n"},
        {"defaults", "index(self: V, value: object, start: int = 0, stop: int = 9223372036854775807, /) -> int\n",
         "index(self, value, start=0, stop=9223372036854775807, /)\n--\n\n"},
        {"negative and float defaults", "pop(self: V, index: int = -1, x: float = 1e-07, /) -> float\n",
         "pop(self, index=-1, x=1e-07, /)\n--\n\n"},
        {"a default inspect cannot read", "f(self: V, a: object = <object object at 0x7f>) -> None\n", ""},
        {"a default over several lines", "f(self: V, a: Mode = {\n  fast\n}) -> None\n", ""},
        {"no signature", "Just a text\n", ""},
        {"overloaded",
         "pop(*args, **kwargs)\nOverloaded function.\n\n1. pop(self: V) -> float\n\n2. pop(self: V, i: int) -> float\n",
         ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(function_text_signature(c.generated), c.function) << c.label;
    }
}

// The last parameter is the number of arguments before the marker: 2 of 3 puts "/" between b and
// c, 3 puts it at the end, and 0 writes none.
TEST(TextSignature, PositionalOnlyMarkerAfterTheFirstArguments) {
    FunctionDoc doc;
    doc.name = "f";
    doc.args.resize(3);
    doc.args[0].name = "a";
    doc.args[1].name = "b";
    doc.args[2].name = "c";
    EXPECT_EQ(text_signature_block(doc, false, 2), "f(a, b, /, c)\n--\n\n");
    // The flag puts "$self" in front, CPython's notation for the bound instance. It is not among
    // the 3 counted arguments.
    EXPECT_EQ(text_signature_block(doc, true, 3), "f($self, a, b, c, /)\n--\n\n");
    // One name that Python could not parse makes the whole block empty, not just that argument.
    doc.args[1].name = "not an identifier";
    EXPECT_EQ(text_signature_block(doc, false, 0), "");
}

}  // namespace
