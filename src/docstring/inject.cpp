#include "inject.hpp"

#include <pybind11/pybind11.h>

#include <cstdio>
#include <cstdlib>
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

// pybind11 keeps its call dispatcher protected; a derived class may name it.
struct BindingLayerFunction : pybind11::cpp_function {
    static PyCFunction dispatcher_entry() {
        return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&cpp_function::dispatcher));
    }
};

// True for functions that pybind11, as linked into this library, created.
// Their doc text is a heap copy owned by the method definition: pybind11
// releases it with free() when it installs a new one or destroys the
// function.  Other built-in functions may carry a static doc text.
bool doc_text_is_owned_heap_copy(const PyMethodDef &definition) {
    return definition.ml_meth == BindingLayerFunction::dispatcher_entry();
}

void report_missing(const std::string &name) {
    std::fwrite(name.data(), 1, name.size(), stderr);
    std::fputs(" docstring failed to inject.\n", stderr);
    std::fflush(stderr);
}

// Stores a copy of `rewritten` as the doc text of `definition`; releases the
// replaced text only when `release_replaced`.  A failed copy keeps the old
// text: the generated docstring is better than none.
void store_doc_text(PyMethodDef &definition, const std::string &rewritten, bool release_replaced) {
    char *const copy = strdup(rewritten.c_str());
    if (copy == nullptr) {
        return;
    }
    const char *const replaced = definition.ml_doc;
    definition.ml_doc = copy;
    if (release_replaced) {
        std::free(const_cast<char *>(replaced));
    }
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
    // Nothing refers to the replaced text any more.  Release it where we know
    // it is a heap copy; elsewhere leaking a few bytes once is the safe side.
    store_doc_text(*definition, rewrite(std::string(definition->ml_doc)), doc_text_is_owned_heap_copy(*definition));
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
