// Replaces the docstrings that pybind11 generated for a module's functions
// and for its classes' methods by their Google-style rewrites, with the
// argument descriptions the caller supplies.  Call with the interpreter lock
// held, after the last registration under the name.  Each entry throws only
// what allocation throws, and the doc text is then unchanged.
#pragma once

#include <Python.h>

#include <string>

#include "descriptions.hpp"

namespace vantor::docstring {

// Rewrites the doc text of the built-in function `module.<name>` with
// rewrite_function_doc.  A name the module lacks writes
// "<name> docstring failed to inject." to the process's standard error
// stream and leaves no Python error pending; a name bound to anything but a
// built-in function is left alone.
void inject_docstring(PyObject *module, const std::string &name, const DescriptionMap &descriptions);

// Rewrites the doc text of the method `name` found in the class's own
// __dict__ (inherited methods do not count) with rewrite_method_doc.  The
// method is either
//   - a method descriptor: a PyMethodDef that the caller owns, its ml_doc
//     included; the new text is a strdup copy the caller may free, and the
//     replaced one is not released.  Give each class a method definition of
//     its own: the text is stored in the definition, not in the class.
//   - pybind11's own method: an instancemethod wrapping the built-in
//     function that pybind11 made, which owns its doc text.
// A name missing from that __dict__ writes "<Class>.<name> docstring failed
// to inject." (<Class> without its module) to the process's standard error
// stream, and a `cls` that is not a class "<name> docstring failed to
// inject."; neither leaves a Python error pending.  A name bound to anything
// else is left alone.
void inject_method_docstring(PyObject *cls, const std::string &name, const ClassDescriptions &descriptions);

}  // namespace vantor::docstring
