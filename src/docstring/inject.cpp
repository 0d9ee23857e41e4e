#include "inject.hpp"

#include <pybind11/pybind11.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "parser.hpp"
#include "renderer.hpp"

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

}  // namespace

void inject_docstring(PyObject *module, const std::string &name, const DescriptionMap &descriptions) {
    const OwnedReference function{PyObject_GetAttrString(module, name.c_str())};
    if (function.object == nullptr) {
        PyErr_Clear();
        report_missing(name);
        return;
    }
    if (Py_TYPE(function.object) != &PyCFunction_Type) {
        return;
    }
    PyMethodDef &definition = *reinterpret_cast<PyCFunctionObject *>(function.object)->m_ml;
    if (definition.ml_doc == nullptr) {
        return;  // nothing generated, nothing to rewrite
    }

    FunctionDoc doc = parse_function_doc(definition.ml_doc);
    for (ArgDoc &arg : doc.args) {
        const auto found = descriptions.find(arg.name);
        if (found != descriptions.end()) {
            arg.description = found->second;
        }
    }
    char *const rewritten = strdup(render_function_doc(doc).c_str());
    if (rewritten == nullptr) {
        return;  // out of memory: the generated docstring is better than none
    }

    const char *const replaced = definition.ml_doc;
    definition.ml_doc = rewritten;
    // Nothing refers to the replaced text any more.  Release it where we know
    // it is a heap copy; elsewhere leaking a few bytes once is the safe side.
    if (doc_text_is_owned_heap_copy(definition)) {
        std::free(const_cast<char *>(replaced));
    }
}

}  // namespace vantor::docstring
