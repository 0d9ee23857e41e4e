// The parsed form of a generated signature docstring.
#pragma once

#include <string>
#include <vector>

namespace vantor::docstring {

// One argument of a signature, or its return value (then only `type`, and
// the `description` a caller may add, are used).
struct ArgDoc {
    std::string name;           // empty, or an identifier
    std::string type;           // with "::" normalised to "."
    std::string default_value;  // as written, or "(with default value)" when it spans lines
    std::string long_default;   // the whole default text when it spans lines, else empty
    std::string description;    // never set by the parser
};

struct FunctionDoc {
    std::string name;          // the text before the first "("
    std::vector<ArgDoc> args;  // in signature order
    ArgDoc returns;            // only `type` is set by the parser
    std::string description;   // the doc text after the return type, trimmed and normalised
    std::string source_text;   // the parsed text, unchanged
};

}  // namespace vantor::docstring
