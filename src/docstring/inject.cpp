#include "inject.hpp"

#include <pybind11/pybind11.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rewrite.hpp"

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

// The class's name without its module: "VectorDouble".
std::string class_name(PyTypeObject *type) {
    const char *const name = type->tp_name;
    const char *const last_dot = std::strrchr(name, '.');
    return last_dot == nullptr ? name : last_dot + 1;
}

// A new reference to `name` in the class's own __dict__; null, with no
// Python error pending, when it is not there.
PyObject *find_in_class_dict(PyTypeObject *type, const std::string &name) {
    OwnedReference key{PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()))};
    PyObject *found = nullptr;
    if (key.object != nullptr && type->tp_dict != nullptr) {
        found = PyDict_GetItemWithError(type->tp_dict, key.object);  // borrowed
        Py_XINCREF(found);
    }
    PyErr_Clear();
    return found;
}

}  // namespace

void inject_docstring(PyObject *module, const std::string &name, const DescriptionMap &descriptions) {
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
    store_doc_text(*definition, rewrite_function_doc(definition->ml_doc, descriptions),
                   doc_text_is_owned_heap_copy(*definition));
}

void inject_method_docstring(PyObject *cls, const std::string &name, const ClassDescriptions &descriptions) {
    if (!PyType_Check(cls)) {
        report_missing(name);
        return;
    }
    auto *const type = reinterpret_cast<PyTypeObject *>(cls);
    const OwnedReference method{find_in_class_dict(type, name)};
    if (method.object == nullptr) {
        report_missing(class_name(type) + "." + name);
        return;
    }

    PyMethodDef *definition = nullptr;
    bool release_replaced = false;
    if (Py_TYPE(method.object) == &PyMethodDescr_Type) {
        // The caller's definition and text: never released here.
        definition = reinterpret_cast<PyMethodDescrObject *>(method.object)->d_method;
    } else if (Py_TYPE(method.object) == &PyInstanceMethod_Type) {
        // The instancemethod holds its function as long as we hold it.
        definition = builtin_function_definition(PyInstanceMethod_GET_FUNCTION(method.object));
        release_replaced = definition != nullptr && doc_text_is_owned_heap_copy(*definition);
    }
    if (definition == nullptr || definition->ml_doc == nullptr) {
        return;
    }
    store_doc_text(*definition, rewrite_method_doc(definition->ml_doc, descriptions), release_replaced);
}

}  // namespace vantor::docstring
