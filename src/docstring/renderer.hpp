// Writes parsed docstrings out in Google style: a signature line, the
// description, an "Args:" section and a "Returns:" section.
#pragma once

#include <string>
#include <vector>

#include "function_doc.hpp"

namespace vantor::docstring {

// The docstring of `doc`; every line ends with one line feed.  Depends on
// `doc` alone; refuses no record.
std::string render_function_doc(const FunctionDoc &doc);

// The docstring of a method from its forms (self already dropped, the
// descriptions filled in); every line ends with one line feed.
//
// One form reads like a function's docstring, except that every argument
// gets an entry and "Returns:" is left out when the return type is empty or
// "None".  Several forms start with a synopsis, each form's signature line
// followed by " -> " and its return type (when not empty); then come the
// forms, numbered from 1 as "K. " and the form's own text, an empty line
// before each:
//   pop() -> float\npop(i) -> float\n\n1. pop()\n\nReturns:\n    float\n\n2. pop(i)\n\nArgs:\n    i (int): Index\n\nReturns:\n    float\n
// help() shows that text as it is.  Sphinx's autodoc takes the synopsis as
// the method's signatures (without the return types it would write
// "-> None" under every signature after the first); each numbered line is a
// one-item enumerated list to reStructuredText, and since every section
// starts at the left margin napoleon turns each form's "Args:" and
// "Returns:" into fields of their own.  No forms give an empty text.
std::string render_method_doc(const std::vector<FunctionDoc> &forms);

}  // namespace vantor::docstring
