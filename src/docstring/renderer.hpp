// Writes a FunctionDoc as a Google-style docstring: the signature line,
// the description, an "Args:" section and a "Returns:" section.
#pragma once

#include <string>

#include "function_doc.hpp"

namespace vantor::docstring {

// The docstring of `doc`; every line ends with one line feed.  Depends on
// `doc` alone; refuses no record.
std::string render_function_doc(const FunctionDoc &doc);

}  // namespace vantor::docstring
