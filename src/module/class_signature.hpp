// The vector classes' __signature__ descriptor.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "exception_translation.hpp"

namespace vantor::binding {

namespace py = pybind11;

// The class's __signature__, for inspect.signature(cls) from CPython 3.13
// on, whose inspect cannot bind a method descriptor __init__ to the class
// and raises TypeError: the text `parameters`, which 3.13's inspect reads
// there; 3.14's takes a Signature object only, and gets the __init__'s
// without its self.  A subclass that defines its own __init__ or __new__,
// an instance, and older versions (which read the class's
// __text_signature__) see None.
class ClassSignature {
public:
    static void install(PyTypeObject *type, const std::string &parameters) {
        auto descriptor = py::reinterpret_steal<py::object>(PyType_GenericAlloc(descriptor_type(), 0));
        if (!descriptor) {
            throw py::error_already_set();
        }
        auto &fields = *reinterpret_cast<Object *>(descriptor.ptr());
        fields.owner = reinterpret_cast<PyObject *>(type);  // the class holds the descriptor
        fields.text = py::str(parameters).release().ptr();
        py::setattr(py::handle(fields.owner), "__signature__", descriptor);
    }

private:
    struct Object {
        PyObject_HEAD
        PyObject *owner;
        PyObject *text;
    };

    // The descriptor's answer for `cls`, which may be anything a caller
    // passes to __get__: a class that is not the owner's, a built-in type,
    // or no type at all (TypeError, as for other descriptors).
    static PyObject *get(PyObject *self, PyObject *instance, PyObject *cls) {
        const Object &fields = *reinterpret_cast<Object *>(self);
        if (cls != nullptr && cls != Py_None && !PyType_Check(cls)) {
            PyErr_Format(PyExc_TypeError, "__signature__.__get__(instance, owner): owner must be a type, not %.200s",
                         Py_TYPE(cls)->tp_name);
            return nullptr;
        }
        if ((instance != nullptr && instance != Py_None) || cls == nullptr || cls == Py_None ||
            PY_VERSION_HEX < 0x030D0000) {
            Py_RETURN_NONE;
        }
        // Looking a name up in a class's dict may run Python code (a key's
        // __eq__) that changes the classes: the MRO is held, and each dict.
        const auto mro = py::reinterpret_borrow<py::object>(reinterpret_cast<PyTypeObject *>(cls)->tp_mro);
        for (Py_ssize_t i = 0; mro && i < PyTuple_GET_SIZE(mro.ptr()); ++i) {
            PyObject *const base = PyTuple_GET_ITEM(mro.ptr(), i);
            if (base == fields.owner) {
                if (PY_VERSION_HEX >= 0x030E0000) {
                    return init_signature(fields.owner);
                }
                Py_INCREF(fields.text);
                return fields.text;
            }
            const int defines = defines_constructor(base);
            if (defines < 0) {
                return nullptr;
            }
            if (defines == 1) {
                break;
            }
        }
        Py_RETURN_NONE;
    }

    // Whether the class `base` defines __init__ or __new__ itself: 1 or 0,
    // or -1 with the error set.  Not noexcept, as a look-up may run a key's
    // __eq__, through calling_python (the caller holds the MRO).
    static int defines_constructor(PyObject *base) {
        if (!PyType_Check(base)) {
            return 0;
        }
        // The class's own namespace; a built-in type's is not in tp_dict
        // from CPython 3.12 on.
#if PY_VERSION_HEX >= 0x030C0000
        PyObject *const dict = PyType_GetDict(reinterpret_cast<PyTypeObject *>(base));
#else
        PyObject *const dict = reinterpret_cast<PyTypeObject *>(base)->tp_dict;
        Py_XINCREF(dict);
#endif
        if (dict == nullptr) {
            return PyErr_Occurred() != nullptr ? -1 : 0;
        }
        int found = 0;
        for (const char *name : {"__init__", "__new__"}) {
            PyObject *const key = PyUnicode_InternFromString(name);
            found = key == nullptr ? -1 : calling_python([dict, key] { return PyDict_Contains(dict, key); });
            Py_XDECREF(key);
            if (found != 0) {
                break;
            }
        }
        Py_DECREF(dict);
        return found;
    }

    // inspect.signature(owner.__init__) without its first parameter, or null
    // with the error set.  Not noexcept: inspect is Python code.
    static PyObject *init_signature(PyObject *owner) {
        return guarded<PyObject *>(nullptr, [&] {
            const py::object signature =
                py::module_::import("inspect").attr("signature")(py::handle(owner).attr("__init__"));
            py::list parameters(signature.attr("parameters").attr("values")());
            parameters.attr("pop")(0);
            return signature.attr("replace")(py::arg("parameters") = parameters).release().ptr();
        });
    }

    static void dealloc(PyObject *self) {
        PyTypeObject *const type = Py_TYPE(self);
        Py_XDECREF(reinterpret_cast<Object *>(self)->text);
        type->tp_free(self);
        Py_DECREF(type);
    }

    static PyTypeObject *descriptor_type() {
        static PyTypeObject *type = [] {
            static PyType_Slot slots[] = {
                {Py_tp_descr_get, reinterpret_cast<void *>(get)},
                {Py_tp_dealloc, reinterpret_cast<void *>(dealloc)},
                {0, nullptr},
            };
            static PyType_Spec spec = {"vantor_pybind.class_signature", static_cast<int>(sizeof(Object)), 0,
                                       Py_TPFLAGS_DEFAULT, slots};
            auto *const made = reinterpret_cast<PyTypeObject *>(PyType_FromSpec(&spec));
            if (made == nullptr) {
                throw py::error_already_set();
            }
            made->tp_new = nullptr;  // made by install() only
            return made;
        }();
        return type;
    }
};

}  // namespace vantor::binding
