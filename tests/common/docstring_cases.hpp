// The docstring edge cases that the unit tests, the differential test and
// the fuzz targets' seed corpora share: each text with what it must give,
// written down once.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "descriptions.hpp"
#include "function_doc.hpp"

namespace docstring_cases {

using namespace std::string_literals;
using vantor::docstring::ArgDoc;
using vantor::docstring::FunctionDoc;

// An argument as the parser gives it: no description.
inline ArgDoc arg(std::string name, std::string type, std::string default_value = "",
                  std::string long_default = "") {
    // The braces fill ArgDoc by position, so this line depends on the order of its members: name,
    // type, default, long default and, last, the description. Left-out defaults become empty
    // strings, so arg("a", "int") stands for an argument without a default. A default that
    // contains a line break is written with "(with default value)" as the third argument and the
    // real text as the fourth.
    return ArgDoc{std::move(name), std::move(type), std::move(default_value), std::move(long_default), ""};
}

// ---------------------------------------------------------------------------
// What pybind11 generates
// ---------------------------------------------------------------------------

// The module's functions: (name, generated docstring).  The last one is not
// rewritten.
inline const std::vector<std::pair<std::string, std::string>> &function_docstrings() {
    // The table is a static of the function, built on the first call and kept until the program
    // ends, so the returned reference stays valid and other tables can use it while they are being
    // built. Entries are also picked by position: parsed_texts takes 0, 1 and 4, and
    // split_arguments_cases takes 1. A new entry therefore belongs at the end, or those indexes
    // must move with it.
    static const std::vector<std::pair<std::string, std::string>> texts = {
        {"hello", "hello(name: str) -> str\n\nSays hello to name\n"},
        {"multiply_by_scalar_double",
         "multiply_by_scalar_double(vec: vantor_pybind.VectorDouble, scalar: float) -> "
         "vantor_pybind.VectorDouble\n\nMultiplies a double vector\n"},
        {"multiply_by_scalar_int",
         "multiply_by_scalar_int(vec: vantor_pybind.VectorInt, scalar: int) -> "
         "vantor_pybind.VectorInt\n\nMultiplies an int vector\n"},
        {"multiply_by_scalar_size_t",
         "multiply_by_scalar_size_t(vec: vantor_pybind.VectorULongInt, scalar: int) -> "
         "vantor_pybind.VectorULongInt\n\nMultiplies a size_t vector\n"},
        {"get_vantor_version", "get_vantor_version() -> str\n\nGet Vantor Version\n"},
    };
    return texts;
}

// The descriptions the module gives the arguments of function `name`; none
// for a function it does not rewrite.
inline vantor::docstring::DescriptionMap function_descriptions(const std::string &name) {
    // One text serves the three multiply functions, so a change to it reaches all of their maps.
    const std::string scalar = "A scalar number to multiply the list by.";
    if (name == "hello") {
        return {{"name", "The name to say hello with"}};
    }
    if (name == "multiply_by_scalar_double") {
        // The blank that ends the vec text is part of the value, here and in the two branches
        // below, and an exact comparison sees it.
        return {{"vec", "A list of double numbers "}, {"scalar", scalar}};
    }
    if (name == "multiply_by_scalar_int") {
        return {{"vec", "A list of int numbers "}, {"scalar", scalar}};
    }
    if (name == "multiply_by_scalar_size_t") {
        return {{"vec", "A list of size_t numbers "}, {"scalar", scalar}};
    }
    // get_vantor_version ends up here, and so does a name that is unknown or misspelt: the result
    // is an empty map, not an error.
    return {};
}

// ---------------------------------------------------------------------------
// Text utilities
// ---------------------------------------------------------------------------

struct TrimCase {
    // The characters of chars form a set whose order does not matter, not a prefix or suffix:
    // "abc" trimmed with "cba" leaves nothing.
    std::string text, chars, expected;
};

// Trimming works at both ends and leaves the inside alone, so "  a b  " keeps its middle blank,
// and an empty set removes nothing. The NUL row needs the s suffix on its literals: "\0a\0"s holds
// three characters, while a plain literal would be read up to its first NUL and give an empty
// string.
inline const std::vector<TrimCase> &trim_cases() {
    static const std::vector<TrimCase> cases = {
        {"", " \t\n", ""},
        {"  \t  ", " \t\n", ""},
        {"  a b  ", " ", "a b"},
        {"  a b  ", "", "  a b  "},
        {"\n\tx\t\n", " \t\n", "x"},
        {"\r x \r", " \t\n", "\r x \r"},  // carriage return is not in the set
        {"xxaxx", "x", "a"},
        {"abc", "cba", ""},
        {"\0a\0"s, "\0"s, "a"},
    };
    return cases;
}

struct SplitCase {
    // Each character of delimiters separates on its own: "a,b;c" with ",;" gives three pieces.
    std::string text, delimiters;
    std::vector<std::string> expected;
};

// Empty pieces are dropped, whether they come from a run of delimiters or from one at either end:
// "\n\nA\n\nB\n" gives just A and B, and ",,," gives an empty list. Without delimiters the whole
// text is one piece, except that an empty text still gives no piece at all.
inline const std::vector<SplitCase> &split_any_cases() {
    static const std::vector<SplitCase> cases = {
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
    return cases;
}

struct RunLengthCase {
    std::string text;
    // An index into text that may lie at or past its end; the expected run is then 0, as with 14
    // and 20 for the 14 characters of "foo_bar.baz(x)".
    std::size_t start;
    std::string extra;
    // The number of characters in the run, not the index where it stops: from index 4 of
    // "foo_bar.baz(x)" the run is "bar", so 3 and not 7.
    std::size_t expected;
};

// Letters and digits count by themselves, and anything else must be listed in extra, the
// underscore included: at index 3 of "foo_bar.baz(x)" the run is 0 with no extra characters. With
// "._" the run from 0 passes both "_" and "." and stops at the parenthesis, after 11 characters.
inline const std::vector<RunLengthCase> &identifier_run_length_cases() {
    static const std::vector<RunLengthCase> cases = {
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
    return cases;
}

struct NormalizeCase {
    std::string text, expected;
};

// The rows fix an order of two steps. First each "::" becomes ".", left to right without overlap,
// so "a:::b" gives "a.:b". Then each "vantor.vantor." shrinks to "vantor.", in one pass that does
// not look again at its own result: three in a row leave two, and four, being two pairs, leave two
// as well. In "vantor::vantor.vantor::X" the pair appears only once the colons are replaced, which
// is why the order matters.
inline const std::vector<NormalizeCase> &normalize_type_name_cases() {
    static const std::vector<NormalizeCase> cases = {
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
        {"myvantor.vantor.X", "myvantor.X"},  // not anchored to a word start
        {"Vantor::Vantor::X", "Vantor.Vantor.X"},  // case-sensitive
        {"vantor::vantor.vantor::X", "vantor.vantor.X"},
        {"a::b vantor.vantor.c d::e", "a.b vantor.c d.e"},
    };
    return cases;
}

// ---------------------------------------------------------------------------
// The parser
// ---------------------------------------------------------------------------

// A text with the record parse_function_doc gives for it.
struct ParsedText {
    // Tells which edge case the entry stands for; record() leaves it out.
    const char *label;
    std::string text;
    std::string name;
    std::vector<ArgDoc> args;
    std::string return_type;
    std::string description;

    // Builds the expected record afresh on each call. Of returns just the type is set, and members
    // not assigned here keep the values a default-constructed FunctionDoc has.
    FunctionDoc record() const {
        FunctionDoc doc;
        doc.name = name;
        doc.args = args;
        doc.returns.type = return_type;
        doc.description = description;
        // The source text stays as it was given, while the other fields hold the cleaned values:
        // in the "qualified names" case it still reads "Uses a::b", though the description is
        // "Uses a.b".
        doc.source_text = text;
        return doc;
    }
};

// Two marks are searched separately, and the last of each counts: " -> " comes before the return
// type, and ") -> " ends the arguments. In "f(a: int) -> int\n\nConverts a -> b" the last arrow
// lies in the sentence, so the return type is "b" and the description is empty, yet the argument
// list still ends at its own parenthesis. With two blanks before the arrow the return type is
// found but ") -> " is not, so there are no arguments.
inline const std::vector<ParsedText> &parsed_texts() {
    // The rows record the parser's exact readings, surprising ones included, so a changed
    // expectation means changed behaviour. An argument that cannot be read still takes its place
    // as an empty entry: "f(a:int) -> None" gives one ArgDoc with no name and no type, not an
    // empty list.
    static const std::vector<ParsedText> cases = {
        {"module function", function_docstrings()[1].second, "multiply_by_scalar_double",
         {arg("vec", "vantor_pybind.VectorDouble"), arg("scalar", "float")}, "vantor_pybind.VectorDouble",
         "Multiplies a double vector"},
        {"hello", function_docstrings()[0].second, "hello", {arg("name", "str")}, "str", "Says hello to name"},
        {"no arguments", function_docstrings()[4].second, "get_vantor_version", {}, "str", "Get Vantor Version"},
        {"empty text", "", "", {}, "", ""},
        {"shorter than the arrow", "f(", "f", {}, "", ""},
        {"no parenthesis", "noparen -> int\n\nDoc", "", {}, "int", "Doc"},
        {"no parenthesis, arguments before the arrow", "x: int -> int\n\nDoc", "", {}, "int", "Doc"},
        {"no arrow", "f(a: int)\n\nDoc", "f", {}, "", ""},
        {"no arrow, two arguments", "f(a: int, b: str)\n\nDoc", "f", {}, "", ""},
        {"empty list", "f() -> int", "f", {}, "int", ""},
        {"arrow without spaces", "f(a: int)->int", "f", {}, "", ""},
        {"two spaces before arrow", "f(a: int)  -> int", "f", {}, "int", ""},
        {"only blanks after return type", "f() -> int \t\n\n", "f", {}, "int", ""},
        {"carriage returns kept", "f() -> int\n\r Doc\r\n", "f", {}, "int", "\r Doc\r"},
        {"no type character after arrow", "f() -> <lambda>::x\n", "f", {}, "", "<lambda>.x"},
        {"return type in angle brackets", "f() -> <int>\n", "f", {}, "", "<int>"},
        {"arrow inside the doc text", "f(a: int) -> int\n\nConverts a -> b", "f", {arg("a", "int")}, "b", ""},
        {"list end inside the doc text", "f(a: int) -> int\n\nSee g(x) -> y", "f", {arg("a", "int) ")}, "y",
         ""},
        {"qualified names", "f(m: vantor::vantor::Matrix) -> vantor::Out\n\nUses a::b", "f",
         {arg("m", "vantor.Matrix")}, "vantor.Out", "Uses a.b"},
        {"doubled vantor everywhere", "f(a: vantor::vantor::Matrix) -> vantor::vantor::Matrix\n\nUses a::b\n",
         "f", {arg("a", "vantor.Matrix")}, "vantor.Matrix", "Uses a.b"},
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
        {"self twice", "f(self: A, self: A) -> None", "f", {arg("self", "A"), arg("self", "A")}, "None", ""},
        {"repeated name", "f(a: int, a: str) -> None", "f", {arg("a", "int"), arg("a", "str")}, "None", ""},
        {"type with brackets and commas", "f(d: Dict[str, List[int]]) -> Tuple[int, int]\n", "f",
         {arg("d", "Dict[str, List[int]]")}, "Tuple[int, int]", ""},
        {"default holding an arrow", "f(a: int = 1 -> 2) -> None", "f", {arg("a", "int", "1 -> 2")}, "None",
         ""},
    };
    return cases;
}

// Texts whose records nobody wrote down: the differential test holds the
// parser to its std::regex reading on them.
inline const std::vector<std::string> &unrecorded_texts() {
    // The s suffix on the row with NUL characters keeps the text behind them. A hex escape takes
    // in every hex digit that follows it, so a letter from a to f or a digit right after \xa9
    // would change the byte; the rows here continue with other characters. The "apply" text is two
    // adjacent literals that form one entry, so no comma may come between them.
    static const std::vector<std::string> texts = {
        "(",
        ")",
        " -> ",
        ") -> ",
        "( -> ",
        "(, a:) -> ",
        "f(, a: b) -> c",
        "f(a: b) -> c, d: e",
        "f(a: int) -> int, b: str = 3\nx",
        "f(a: int = 1\r2) -> None",
        "f(a: int = 2, b: str) -> None\n\nDoc, c: d = e\nmore",
        "f(a: List[vantor::X] = [], b: Dict[str, int] = {}) -> vantor::vantor::Y\n\nDoc\n",
        "f(a: int =  3) -> None",
        "f(a: int == 3) -> None",
        "f(a:  int) -> None",
        "f(1a: int) -> None",
        "f(_: int) -> None",
        "f(a: _ = _) -> _",
        "f(a: int)\n -> x",
        "f(a: int) -> \n\nDoc",
        "f(a: int) -> int\r\n\r\nDoc\r\n",
        "f(a: \xc3\xa9 = 1) -> \xc3\xa9\n\n\xc3\xa9t\xc3\xa9",
        "f(a\xc3\xa9: int) -> None",
        "f(a: int = \0) -> None\n\n\0"s,
        "f(a: int) -> int -> str",
        "g((a: int) -> None",
        "f(a: int, , b: int) -> None",
        "f(a: x) -> y, b: z) -> w",
        "f(a: ::x) -> ::y",
        "f(a: vantor.vantor.vantor.x) -> vantor::vantor::vantor::y\n\nvantor::vantor::z",
        "f(x: a = b = c, y: a, z: b = 1) -> None",
        "apply(self: X, mode: str = {\n  - vantor::vantor::Mode::fast\n  - vantor::Mode::slow\n\n}, "
        "limit: int = 10) -> None\n",
        "f(a: T = - x\n \t \n- y\n-z) -> None",
        "f(x: \xc3\xa9 y: int) -> None",
    };
    return texts;
}

struct SplitArgumentsCase {
    std::string text;
    // Empty when the text has no argument start or no complete ") -> ", the blank at its end
    // included.
    std::vector<std::string> pieces;
};

// A new piece starts where a comma and a blank are followed by a name and a colon, and the name
// must not begin with a digit: ", 9b: x" stays inside the piece before it. Quotes protect nothing,
// so the default 'p, q: r' is cut at ", q: " into "a: str = 'p" and "q: r'". When the last start
// lies behind the last list end, the final piece runs to the end of the text, as "b: tail" does.
inline const std::vector<SplitArgumentsCase> &split_arguments_cases() {
    static const std::vector<SplitArgumentsCase> cases = {
        {function_docstrings()[1].second, {"vec: vantor_pybind.VectorDouble", "scalar: float"}},
        {"", {}},
        {"no parenthesis, a: b) -> c", {}},
        {"f(a: int)", {}},     // no ") -> "
        {"f(a: int) ->", {}},  // ") ->" without its last space
        {"f() -> int", {}},    // no argument start
        {"f(a: int, b: int)->int", {}},
        {"f(a: int, b: str) -> None", {"a: int", "b: str"}},
        {"f(a:int, 9b: x) -> None", {"a:int, 9b: x"}},
        {"f(a: int) -> None, b: tail", {"a: int) -> None", "b: tail"}},  // start after the list end
        {"f(a: x) -> y) -> z", {"a: x) -> y"}},                         // the last list end counts
        {"f(a: str = 'p, q: r', b: int = 2) -> None", {"a: str = 'p", "q: r'", "b: int = 2"}},
        {"hello(name: str) -> str\n\nSays hello, note: polite",
         {"name: str) -> str\n\nSays hello", "note: polite"}},
    };
    return cases;
}

struct ArgumentPieceCase {
    std::string piece;
    // For a piece that does not match, this is an ArgDoc with all its fields empty, so failure
    // shows in the value and not as an error.
    ArgDoc expected;
};

// The match may begin anywhere in the piece, so "a.b: int" gives the name "b". The first " = "
// separates type and default: "x: a = b = c" has the default "b = c". Just one blank belongs to
// that mark, so "x: a  = 1" keeps the other in its type, "a ". The type has its qualified names
// normalised, while the default stays as written: "vantor::vantor::T" becomes "vantor.T", but
// "vantor::vantor::v" is unchanged.
inline const std::vector<ArgumentPieceCase> &argument_piece_cases() {
    static const std::vector<ArgumentPieceCase> cases = {
        {"vec: vantor_pybind.VectorDouble", arg("vec", "vantor_pybind.VectorDouble")},
        {"x: int = 3", arg("x", "int", "3")},
        {"x: int = ", arg("x", "int")},
        {"x: int = \nrest", arg("x", "int", "(with default value)", "\nrest")},
        {"x: int = a\n", arg("x", "int", "(with default value)", "a\n")},
        {"", arg("", "")},
        {"garbage", arg("", "")},
        {"x: 9int", arg("", "")},
        {"x:int", arg("", "")},
        {"9x: int", arg("x", "int")},  // the match starts after the digit
        {"  _x1: T", arg("_x1", "T")},
        {"a.b: int", arg("b", "int")},
        {"x: a = b = c", arg("x", "a", "b = c")},
        {"x: a, y: b = 1", arg("x", "a, y: b", "1")},  // the type runs to the " = "
        {"x: int=3", arg("x", "int")},                 // "=" without spaces ends the type
        {"x: a  = 1", arg("x", "a ", "1")},
        {"x: vantor::vantor::T = vantor::vantor::v", arg("x", "vantor.T", "vantor::vantor::v")},
        {"x: \xc3\xa9 y: int", arg("y", "int")},
    };
    return cases;
}

// ---------------------------------------------------------------------------
// Overloaded docstrings
// ---------------------------------------------------------------------------

// A docstring with the forms split_overloads gives for it.
struct OverloadCase {
    const char *label;
    std::string text;
    // Holds at least one form in each row: a text that is not split comes back whole and unchanged
    // as the single form, and even the empty text gives one empty string.
    std::vector<std::string> forms;
};

// Splitting needs the full header and then "1. " with the name the header starts with; a form
// numbered 2, or one named g under f, leaves the text whole. After that, a form ends only at a
// blank line followed by the next number in turn and the same name. While form 2 is awaited,
// "\n\n3. f(x)" is therefore plain text of form 1, and "2. f(a: int)" after a single line feed
// does not split either.
inline const std::vector<OverloadCase> &overload_cases() {
    // Of the two line feeds between forms, the first stays with the form before and the second is
    // dropped, so "1. f() -> None\n\n2. " gives "f() -> None\n". The last form ends just as the
    // text does, with or without a line feed.
    static const std::vector<OverloadCase> cases = {
        {"two forms with sentences", "pop(*args, **kwargs)\nOverloaded function.\n\n"
                                     "1. pop(self: V) -> float\n\nRemove the last item\n\n"
                                     "2. pop(self: V, i: int) -> float\n\nRemove item i\n",
         {"pop(self: V) -> float\n\nRemove the last item\n", "pop(self: V, i: int) -> float\n\nRemove item i\n"}},
        {"forms without a sentence", "f(*args, **kwargs)\nOverloaded function.\n\n"
                                     "1. f(self: V, a: int) -> None\n\n2. f(self: V) -> None\n\nDoc\n\n"
                                     "3. f(self: V, b: str) -> None\n",
         {"f(self: V, a: int) -> None\n", "f(self: V) -> None\n\nDoc\n", "f(self: V, b: str) -> None\n"}},
        {"one signature", "append(self: V, x: float) -> None\n\nAdd\n",
         {"append(self: V, x: float) -> None\n\nAdd\n"}},
        {"empty text", "", {""}},
        {"text before the first ( is no header", "Overloaded function.\n\n1. f() -> None\n",
         {"Overloaded function.\n\n1. f() -> None\n"}},
        {"header alone", "f(*args, **kwargs)\nOverloaded function.\n\n",
         {"f(*args, **kwargs)\nOverloaded function.\n\n"}},
        {"header cut short", "f(*args, **kwargs)\nOverloaded", {"f(*args, **kwargs)\nOverloaded"}},
        {"first form of another name", "f(*args, **kwargs)\nOverloaded function.\n\n1. g(x: int) -> None\n",
         {"f(*args, **kwargs)\nOverloaded function.\n\n1. g(x: int) -> None\n"}},
        {"first form numbered 2", "f(*args, **kwargs)\nOverloaded function.\n\n2. f(x: int) -> None\n",
         {"f(*args, **kwargs)\nOverloaded function.\n\n2. f(x: int) -> None\n"}},
        {"one numbered form", "f(*args, **kwargs)\nOverloaded function.\n\n1. f(x: int) -> None\n\nDoc\n",
         {"f(x: int) -> None\n\nDoc\n"}},
        {"last form without its line feed", "f(*args, **kwargs)\nOverloaded function.\n\n1. f() -> None\n\n"
                                            "2. f(a: int) -> None",
         {"f() -> None\n", "f(a: int) -> None"}},
        {"only the next number ends a form", "f(*args, **kwargs)\nOverloaded function.\n\n"
                                             "1. f() -> None\n\nSee\n\n3. f(x)\n\n2. f(a: int) -> None\n",
         {"f() -> None\n\nSee\n\n3. f(x)\n", "f(a: int) -> None\n"}},
        {"a mark inside a line", "f(*args, **kwargs)\nOverloaded function.\n\n"
                                 "1. f() -> None\n\nUse 2. f(a) too\n",
         {"f() -> None\n\nUse 2. f(a) too\n"}},
        {"a mark after one line feed", "f(*args, **kwargs)\nOverloaded function.\n\n"
                                       "1. f() -> None\n2. f(a: int) -> None\n",
         {"f() -> None\n2. f(a: int) -> None\n"}},
    };
    return cases;
}

}  // namespace docstring_cases
