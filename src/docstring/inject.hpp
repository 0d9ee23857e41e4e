// Replaces the docstrings that pybind11 generated for a module's functions
// by their Google-style rewrites, with the argument descriptions the caller
// supplies.  Call with the interpreter lock held, after the last
// registration under the name.  Each entry throws only
// what allocation throws, and the doc text is then unchanged.
#pragma once

#include <Python.h>

#include <string>

#include "descriptions.hpp"

namespace vantor::docstring {

// Rewrites the doc text of the built-in function `module.<name>` with
// rewrite_function_doc, behind its text signature (function_text_signature),
// which the interpreter gives as __text_signature__ and strips from __doc__.
// A name the module lacks writes "<name> docstring failed to inject." to the
// process's standard error stream and leaves no Python error pending; a
// name bound to anything but a built-in function is left alone.
void inject_docstring(PyObject *module, const std::string &name, const DescriptionMap &descriptions);

// Puts the text signature of `module.<name>` in front of its generated doc
// text, which __doc__ then shows unchanged; otherwise as inject_docstring.
void inject_text_signature(PyObject *module, const std::string &name);

}  // namespace vantor::docstring
