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

// A method's docstring: split into its overloaded forms, each parsed (with
// pybind11's positional-only marker dropped), its self dropped and its arguments described by the rows of `descriptions`
// for the form's name (find_method_argument_description), then all forms
// rendered by render_method_doc.  Refuses no text; throws only what
// allocation throws.
std::string rewrite_method_doc(const std::string &generated, const ClassDescriptions &descriptions);

}  // namespace vantor::docstring
