// Replaces the generated signature docstring of a module function by its
// Google-style rewrite, with argument descriptions the caller supplies.
#pragma once

#include <Python.h>

#include <string>
#include <unordered_map>

namespace vantor::docstring {

// Argument name to description text, both compared and copied byte for byte.
using DescriptionMap = std::unordered_map<std::string, std::string>;

// Rewrites the doc text of the built-in function `module.<name>`: parses the
// generated docstring, gives each argument named in `descriptions` its text
// and stores the rendered docstring in the function's method definition.
// A name the module lacks writes "<name> docstring failed to inject." to the
// process's standard error stream and leaves no Python error pending; a name
// bound to anything but a built-in function is left alone.  Call with the
// interpreter lock held, after the last registration under `name`.
// Throws only what allocation throws; the doc text is then unchanged.
void inject_docstring(PyObject *module, const std::string &name, const DescriptionMap &descriptions);

}  // namespace vantor::docstring
