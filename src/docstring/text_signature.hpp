// The block "NAME(PARAMS)\n--\n\n" at the start of a built-in callable's
// doc text, from which CPython gives the callable its __text_signature__
// (so that inspect.signature, help() and editors see its parameters) and
// which it strips from the __doc__ it shows.
#pragma once

#include <cstddef>
#include <string>

#include "function_doc.hpp"

namespace vantor::docstring {

// The block for the record `doc` of a signature: its argument names, each
// with its default, led by "$self" for a method (whose record has its self
// dropped), with "/" after the first `positional_only` of them when that is
// not 0.  Empty when inspect could not read the result: a name that is not
// an identifier, or a default that is not a number, None, True or False.
//   text_signature_block(parse_function_doc("hello(name: str) -> str\n"), false, 0)
//       == "hello(name)\n--\n\n"
std::string text_signature_block(const FunctionDoc &doc, bool method, std::size_t positional_only);

// The block of a function's generated docstring, with its positional-only
// marker (drop_positional_only_marker) read; empty for an overloaded one,
// and wherever text_signature_block is.  (A method's block is rendered from
// its record, which the module holds.)
std::string function_text_signature(const std::string &generated);

}  // namespace vantor::docstring
