#include "inject.hpp"

#include <cstdio>
#include <cstring>

#include "rewrite.hpp"
#include "text_signature.hpp"

namespace vantor::docstring {
namespace {

// Gives back a reference on every way out, exceptions included.
struct OwnedReference {
    PyObject *object;
    ~OwnedReference() { Py_XDECREF(object); }
};

void report_missing(const std::string &name) {
    std::fwrite(name.data(), 1, name.size(), stderr);
    std::fputs(" docstring failed to inject.\n", stderr);
    std::fflush(stderr);
}

// Stores a copy of `rewritten` as the doc text of `definition`.  A failed
// copy keeps the old text: the generated docstring is better than none.
// The replaced text is left where it is: the module's functions' texts
// belong to their entry points (functions.hpp), and any other built-in's
// may be static; a few bytes once per function is the safe side.
void store_doc_text(PyMethodDef &definition, const std::string &rewritten) {
    char *const copy = strdup(rewritten.c_str());
    if (copy == nullptr) {
        return;
    }
    definition.ml_doc = copy;
}

// The built-in function's definition, or null for any other object.
PyMethodDef *builtin_function_definition(PyObject *object) {
    if (Py_TYPE(object) != &PyCFunction_Type) {
        return nullptr;
    }
    return reinterpret_cast<PyCFunctionObject *>(object)->m_ml;
}

// Replaces the doc text of the built-in function `module.<name>` by
// rewrite(its generated text); see inject_docstring.
template <typename Rewrite>
void rewrite_doc_text(PyObject *module, const std::string &name, Rewrite &&rewrite) {
    const OwnedReference function{PyObject_GetAttrString(module, name.c_str())};
    if (function.object == nullptr) {
        PyErr_Clear();
        report_missing(name);
        return;
    }
    PyMethodDef *const definition = builtin_function_definition(function.object);
    if (definition == nullptr || definition->ml_doc == nullptr) {
        return;  // not a built-in function, or nothing generated to rewrite
    }
    store_doc_text(*definition, rewrite(std::string(definition->ml_doc)));
}

}  // namespace

void inject_docstring(PyObject *module, const std::string &name, const DescriptionMap &descriptions) {
    rewrite_doc_text(module, name, [&](const std::string &generated) {
        return function_text_signature(generated) + rewrite_function_doc(generated, descriptions);
    });
}

void inject_text_signature(PyObject *module, const std::string &name) {
    rewrite_doc_text(module, name,
                     [](const std::string &generated) { return function_text_signature(generated) + generated; });
}

}  // namespace vantor::docstring
