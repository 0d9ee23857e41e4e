// The docstring rewrite as one pure step: a docstring that pybind11
// generated, and the descriptions the module supplies, in; the Google-style
// docstring out.  Plain C++: the injection calls it with the text it read
// from a function or method object and stores the result.
#pragma once

#include <string>

#include "descriptions.hpp"

namespace vantor::docstring {

// A module function's docstring: parsed, each argument named in
// `descriptions` given its text, rendered by render_function_doc.
// Refuses no text; throws only what allocation throws.
std::string rewrite_function_doc(const std::string &generated, const DescriptionMap &descriptions);

}  // namespace vantor::docstring
