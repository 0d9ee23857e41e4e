// Parser of the signature docstrings that pybind11 generates, such as
//   "hello(name: str) -> str\n\nSays hello to name\n".
// Accepts any text in time linear in its length; a mark that is missing
// leaves the fields that depend on it empty.  Never throws but bad_alloc.
#pragma once

#include <string>
#include <vector>

#include "function_doc.hpp"

namespace vantor::docstring {

// The record of `text`: name, arguments, return type, description, and
// `text` itself as `source_text`.
FunctionDoc parse_function_doc(const std::string &text);

// The argument pieces of a signature ("vec: vantor_pybind.VectorDouble",
// "scalar: float"), in order: each piece starts at an argument name that
// follows the first "(" or a ", " and is followed by ":"; the last piece
// ends at the last ") -> " of the text.  Empty without a "(" or ") -> ".
std::vector<std::string> split_arguments(const std::string &text);

// One argument piece "name: type" or "name: type = default" as an ArgDoc;
// all fields empty when the piece has neither form.
ArgDoc parse_argument(const std::string &piece);

}  // namespace vantor::docstring
