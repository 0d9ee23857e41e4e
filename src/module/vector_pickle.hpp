// Pickling and copying of the vector classes, and their methods
// __reduce_ex__, __setstate__, __copy__ and __deepcopy__.
//
// __reduce_ex__ gives (copyreg.__newobj__, (cls,), state), so that loading
// makes the instance with cls.__new__ and calls no __init__, by every
// protocol.  The state is
//   (format, byte order, length, data[, attributes[, slots]])
// where data is the elements' bytes, or from protocol 5 on a PickleBuffer
// over the elements themselves, which pickle may hand out of band;
// attributes is the instance's __dict__ (or None) and slots maps the names
// of the subclass's __slots__ that are set to their values.  Copies copy
// the elements directly, then the attributes and slots.
//
//   VectorPickle<double>::reduce(v, 5)  // (__newobj__, (VectorDouble,), ('d', 'little', 2, PickleBuffer))
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "elements.hpp"
#include "list_ops.hpp"
#include "method_table.hpp"
#include "vector_type.hpp"

namespace vantor::binding {

// The byte order of this machine's elements, as a pickled state names it.
inline constexpr const char *native_byte_order =
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    "big";
#else
    "little";
#endif

template <typename T>
struct VectorPickle {
    using Type = VectorType<T>;
    using Vector = vantor::Vector<T>;
    using Traits = ElementTraits<T>;
    using Self = VectorInstance<T>;
    static inline char format_[] = {py::format_descriptor<T>::c, '\0'};


    // Every call that may run Python code (an attribute look-up, an import,
    // any allocation, which may collect garbage and run finalisers) goes
    // through calling_python, and every reference is an OwnedReference:
    // a daemon thread ended at exit in that code is parked there, before
    // any frame that owns a reference (python_calls.hpp).
    static py::tuple reduce(PyObject *self, Py_ssize_t protocol) {
        // Everything that may run Python code first: the attributes, the
        // slots' values, the function that rebuilds.
        const OwnedReference attributes = attributes_of(self);
        const OwnedReference slots = slot_values(self);
        const OwnedReference copyreg = owned([] { return PyImport_ImportModule("copyreg"); });
        const OwnedReference rebuild =
            owned([&copyreg] { return PyObject_GetAttrString(copyreg.get(), "__newobj__"); });
#ifdef PYPY_VERSION
        // PyPy's C API has no PyPickleBuffer_FromObject: its pickle module's
        // PickleBuffer class makes the same object; without it the data goes
        // in band, as bytes.
        const OwnedReference pickle_buffer = [protocol] {
            if (protocol >= 5) {
                const OwnedReference pickle = owned([] { return PyImport_ImportModule("pickle"); });
                PyObject *const found =
                    calling_python([&pickle] { return PyObject_GetAttrString(pickle.get(), "PickleBuffer"); });
                if (found != nullptr) {
                    return OwnedReference(found);
                }
                clear_refusal();
            }
            return owned_copy(Py_None);
        }();
        const bool out_of_band = !pickle_buffer.is_none();
#else
        const bool out_of_band = protocol >= 5;
#endif
        // Then the data, made while an export fixes the length.
        list::Storage<T> &storage = Type::storage(self);
        PyObject *made = nullptr;
        std::size_t length = 0;
        if (out_of_band) {
#ifdef PYPY_VERSION
            made = calling_python([&pickle_buffer, self] { return PyObject_CallOneArg(pickle_buffer.get(), self); });
#else
            made = calling_python([self] { return PyPickleBuffer_FromObject(self); });  // holds an export
#endif
            length = storage.items.size();
        } else {
            ++storage.exports;  // while the bytes object is allocated
            length = storage.items.size();
            const auto bytes = static_cast<Py_ssize_t>(length * sizeof(T));
            made = calling_python([bytes] { return PyBytes_FromStringAndSize(nullptr, bytes); });
            if (made != nullptr && bytes != 0) {
                std::memcpy(PyBytes_AS_STRING(made), storage.items.data(), static_cast<std::size_t>(bytes));
            }
            --storage.exports;
        }
        if (made == nullptr) {
            throw py::error_already_set();
        }
        const OwnedReference data(made);
        const auto count = static_cast<unsigned long long>(length);
        const OwnedReference state = owned([&] {
            if (!slots.is_none()) {
                return Py_BuildValue("(ssKOOO)", format_, native_byte_order, count, data.get(), attributes.get(),
                                     slots.get());
            }
            if (!attributes.is_none()) {
                return Py_BuildValue("(ssKOO)", format_, native_byte_order, count, data.get(), attributes.get());
            }
            return Py_BuildValue("(ssKO)", format_, native_byte_order, count, data.get());
        });
        OwnedReference reduced = owned([&] {
            return Py_BuildValue("(O(O)O)", rebuild.get(), reinterpret_cast<PyObject *>(Py_TYPE(self)), state.get());
        });
        return py::reinterpret_steal<py::tuple>(reduced.release());
    }

    // Restores what `reduce` saved.  Every field of `state` is checked
    // before anything changes.
    static void set_state(PyObject *self, PyObject *state) {
        if (!PyTuple_Check(state) || PyTuple_GET_SIZE(state) < 4 || PyTuple_GET_SIZE(state) > 6) {
            refuse<py::type_error>("the state must be a tuple (format, byte order, length, data[, attributes[, "
                                   "slots]]), not " +
                                   (PyTuple_Check(state) ? "a tuple of " + std::to_string(PyTuple_GET_SIZE(state)) +
                                                               " items"
                                                         : "'" + type_name(state) + "'"));
        }
        const std::string format = text_field(PyTuple_GET_ITEM(state, 0), "format");
        if (format != format_) {
            refuse<py::value_error>("the state holds elements of format '" + format + "'; a " + Traits::class_name +
                                    " holds '" + format_ + "'");
        }
        const std::string byte_order = text_field(PyTuple_GET_ITEM(state, 1), "byte order");
        if (byte_order != "little" && byte_order != "big") {
            refuse<py::value_error>("the byte order must be 'little' or 'big', not '" + byte_order + "'");
        }
        if (byte_order != native_byte_order) {
            refuse<py::value_error>("the state's elements are " + byte_order + "-endian; this machine's are " +
                                    native_byte_order + "-endian");
        }
        PyObject *const length_field = PyTuple_GET_ITEM(state, 2);
        if (!PyLong_CheckExact(length_field)) {
            refuse<py::type_error>("the length must be an int, not '" + type_name(length_field) + "'");
        }
        int overflow = 0;
        const long long length = PyLong_AsLongLongAndOverflow(length_field, &overflow);
        const auto element = static_cast<long long>(sizeof(T));
        if (overflow != 0 || length < 0 || length > PY_SSIZE_T_MAX / element) {
            refuse<py::value_error>("the length must be a count of elements, not " +
                                    std::string(py::str(length_field)));
        }
        const OwnedReference attributes = optional_dict(state, 4, "attributes");
        const OwnedReference slots = optional_dict(state, 5, "slots");
        if (!attributes.is_none() && attributes_of(self, true).is_none()) {
            refuse<py::type_error>("the state has attributes, which a " + type_name(self) + " cannot hold");
        }
        if (!slots.is_none()) {
            check_slot_names(self, slots.get());
        }
        Vector contents;
        {
            PyObject *const data = PyTuple_GET_ITEM(state, 3);
            Py_buffer view;
            if (PyObject_GetBuffer(data, &view, PyBUF_C_CONTIGUOUS) != 0) {
                clear_refusal();
                refuse<py::type_error>("the data must be a contiguous buffer, not '" + type_name(data) + "'");
            }
            const std::unique_ptr<Py_buffer, void (*)(Py_buffer *)> release(&view, PyBuffer_Release);
            // (PyPy hands out a view that is not contiguous even so.)
            if (PyBuffer_IsContiguous(&view, 'C') == 0) {
                refuse<py::type_error>("the data must be a contiguous buffer, not '" + type_name(data) + "'");
            }
            if (view.len != length * element) {
                refuse<py::value_error>("the data holds " + std::to_string(view.len) + " bytes, not the " +
                                        std::to_string(length * element) + " that a length of " +
                                        std::to_string(length) + " takes (" + std::to_string(element) +
                                        " bytes an element)");
            }
            contents = list::copy_elements<T>(view.buf, static_cast<std::size_t>(length));
        }  // the export is released before the vector may be resized
        list::assign_all(Type::storage(self), std::move(contents));
        restore(self, attributes.get(), slots.get());
    }

    static py::object shallow_copy(PyObject *self) {
        OwnedReference copy = copy_elements(self);
        const OwnedReference attributes = attributes_of(self);
        const OwnedReference slots = slot_values(self);
        restore(copy.get(), attributes.get(), slots.get());
        return py::reinterpret_steal<py::object>(copy.release());
    }

    // id(object), the key of the copy module's memo.
    static OwnedReference object_id(PyObject *object) {
#ifdef PYPY_VERSION
        // PyPy's id() is not the address its C API shows.
        const OwnedReference builtins = owned([] { return PyImport_ImportModule("builtins"); });
        const OwnedReference id = owned([&builtins] { return PyObject_GetAttrString(builtins.get(), "id"); });
        return owned([&id, object] { return PyObject_CallOneArg(id.get(), object); });
#else
        return owned([object] { return PyLong_FromVoidPtr(object); });
#endif
    }

    static py::object deep_copy(PyObject *self, PyObject *memo) {
        OwnedReference copy = copy_elements(self);
        const OwnedReference attributes = attributes_of(self);
        const OwnedReference slots = slot_values(self);
        if (!attributes.is_none() || !slots.is_none()) {
            // Registered first, so that an attribute referring back to the
            // vector refers to the copy.
            const OwnedReference key = object_id(self);
            if (calling_python([&] { return PyObject_SetItem(memo, key.get(), copy.get()); }) < 0) {
                throw py::error_already_set();
            }
            const OwnedReference copy_module = owned([] { return PyImport_ImportModule("copy"); });
            const OwnedReference deepcopy =
                owned([&copy_module] { return PyObject_GetAttrString(copy_module.get(), "deepcopy"); });
            const auto deep = [&](const OwnedReference &value) {
                return value.is_none() ? owned_copy(Py_None) : owned([&] {
                    return PyObject_CallFunctionObjArgs(deepcopy.get(), value.get(), memo, nullptr);
                });
            };
            const OwnedReference copied_attributes = deep(attributes);
            const OwnedReference copied_slots = deep(slots);
            restore(copy.get(), copied_attributes.get(), copied_slots.get());
        }
        return py::reinterpret_steal<py::object>(copy.release());
    }

    // ---- The methods, declared as vector_methods.hpp declares its own. ----

    struct ReduceEx : QuickFromForms<ReduceEx> {
        static constexpr const char *name = "__reduce_ex__";
        template <typename Forms>
        static void forms(Forms &forms) {
            forms.add([](Self self, Py_ssize_t protocol) { return reduce(self.object, protocol); });
        }
    };

    struct SetState : QuickFromForms<SetState> {
        static constexpr const char *name = "__setstate__";
        template <typename Forms>
        static void forms(Forms &forms) {
            forms.add([](Self self, const py::object &state) { set_state(self.object, state.ptr()); });
        }
    };

    struct Copy : QuickFromForms<Copy> {
        static constexpr const char *name = "__copy__";
        template <typename Forms>
        static void forms(Forms &forms) {
            forms.add([](Self self) { return VectorResult<T>{shallow_copy(self.object)}; });
        }
    };

    struct DeepCopy : QuickFromForms<DeepCopy> {
        static constexpr const char *name = "__deepcopy__";
        template <typename Forms>
        static void forms(Forms &forms) {
            forms.add([](Self self, const py::dict &memo) {
                return VectorResult<T>{deep_copy(self.object, memo.ptr())};
            });
        }
    };

private:
    template <typename Error>
    [[noreturn]] static void refuse(const std::string &why) {
        throw Error(std::string(Traits::class_name) + ".__setstate__: " + why);
    }

    static std::string type_name(PyObject *object) { return Py_TYPE(object)->tp_name; }

    static std::string text_field(PyObject *field, const char *name) {
        if (!PyUnicode_Check(field)) {
            refuse<py::type_error>(std::string("the ") + name + " must be a str, not '" + type_name(field) + "'");
        }
        Py_ssize_t size = 0;
        const char *const text = PyUnicode_AsUTF8AndSize(field, &size);
        if (text == nullptr) {
            throw py::error_already_set();
        }
        return std::string(text, static_cast<std::size_t>(size));
    }

    // Item `at` of the state: a dict, None or absent (None).
    static OwnedReference optional_dict(PyObject *state, Py_ssize_t at, const char *name) {
        if (PyTuple_GET_SIZE(state) <= at || PyTuple_GET_ITEM(state, at) == Py_None) {
            return owned_copy(Py_None);
        }
        PyObject *const field = PyTuple_GET_ITEM(state, at);
        if (!PyDict_Check(field)) {
            refuse<py::type_error>(std::string("the ") + name + " must be a dict, not '" + type_name(field) + "'");
        }
        return owned_copy(field);
    }

    // The instance's attribute dict (an instance of a subclass has one);
    // None for the classes themselves, and for an empty dict unless `even_empty`.
    static OwnedReference attributes_of(PyObject *self, bool even_empty = false) {
#ifndef PYPY_VERSION
        // (PyPy keeps an instance's dict where its C type does not say.)
        if (Py_TYPE(self)->tp_dictoffset == 0) {
            return owned_copy(Py_None);
        }
#endif
        PyObject *const found = calling_python([self] { return PyObject_GetAttrString(self, "__dict__"); });
        if (found == nullptr) {
            if (!PyErr_ExceptionMatches(PyExc_AttributeError)) {
                throw py::error_already_set();
            }
            PyErr_Clear();
            return owned_copy(Py_None);
        }
        OwnedReference attributes(found);
        if (!even_empty) {
            const Py_ssize_t size = calling_python([found] { return PyObject_Size(found); });
            if (size < 0) {
                throw py::error_already_set();
            }
            if (size == 0) {
                return owned_copy(Py_None);
            }
        }
        return attributes;
    }

    // The names of the __slots__ of the instance's classes (private names
    // mangled), as copyreg lists them for pickling: a list.
    static OwnedReference slot_names(PyObject *self) {
        const OwnedReference copyreg = owned([] { return PyImport_ImportModule("copyreg"); });
        const OwnedReference names_of =
            owned([&copyreg] { return PyObject_GetAttrString(copyreg.get(), "_slotnames"); });
        OwnedReference names = owned([&names_of, self] {
            return PyObject_CallFunctionObjArgs(names_of.get(), reinterpret_cast<PyObject *>(Py_TYPE(self)), nullptr);
        });
        if (!PyList_Check(names.get())) {
            throw py::type_error("copyreg._slotnames() did not give a list");
        }
        return names;
    }

    // The slots that hold a value, by name; None when there are none.
    static OwnedReference slot_values(PyObject *self) {
        if (Py_TYPE(self) == Type::type()) {
            return owned_copy(Py_None);
        }
        const OwnedReference names = slot_names(self);
        OwnedReference values = owned([] { return PyDict_New(); });
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(names.get()); ++i) {
            const OwnedReference name = owned_copy(PyList_GET_ITEM(names.get(), i));
            PyObject *const value = calling_python([self, &name] { return PyObject_GetAttr(self, name.get()); });
            if (value == nullptr) {
                if (!PyErr_ExceptionMatches(PyExc_AttributeError)) {
                    throw py::error_already_set();
                }
                PyErr_Clear();  // an empty slot
                continue;
            }
            const OwnedReference held(value);
            if (calling_python([&] { return PyDict_SetItem(values.get(), name.get(), value); }) < 0) {
                throw py::error_already_set();
            }
        }
        if (PyDict_GET_SIZE(values.get()) == 0) {
            return owned_copy(Py_None);
        }
        return values;
    }

    static void check_slot_names(PyObject *self, PyObject *slots) {
        const OwnedReference names = slot_names(self);
        const OwnedReference keys = owned([slots] { return PyDict_Keys(slots); });
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(keys.get()); ++i) {
            PyObject *const key = PyList_GET_ITEM(keys.get(), i);
            const int listed = calling_python([&names, key] { return PySequence_Contains(names.get(), key); });
            if (listed < 0) {
                throw py::error_already_set();
            }
            if (listed == 0) {
                const OwnedReference shown = owned([key] { return PyObject_Repr(key); });
                const char *const text = PyUnicode_AsUTF8(shown.get());
                if (text == nullptr) {
                    throw py::error_already_set();
                }
                refuse<py::type_error>("the state sets the slot " + std::string(text) + ", which a " +
                                       type_name(self) + " does not have");
            }
        }
    }

    static void restore(PyObject *self, PyObject *attributes, PyObject *slots) {
        if (attributes != Py_None) {
            const OwnedReference target = attributes_of(self, true);
            const OwnedReference update = owned([&target] { return PyObject_GetAttrString(target.get(), "update"); });
            const OwnedReference done =
                owned([&update, attributes] { return PyObject_CallFunctionObjArgs(update.get(), attributes, nullptr); });
        }
        if (slots != Py_None) {
            const OwnedReference items = owned([slots] { return PyDict_Items(slots); });
            for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
                PyObject *const item = PyList_GET_ITEM(items.get(), i);  // a (name, value) tuple the list holds
                if (calling_python([self, item] {
                        return PyObject_SetAttr(self, PyTuple_GET_ITEM(item, 0), PyTuple_GET_ITEM(item, 1));
                    }) < 0) {
                    throw py::error_already_set();
                }
            }
        }
    }

    // A new instance of the same class with the same items.
    static OwnedReference copy_elements(PyObject *self) {
        OwnedReference copy = owned([self] { return Type::new_instance(Py_TYPE(self), nullptr, nullptr); });
        Type::items(copy.get()) = list::copy_elements(Type::items(self));
        return copy;
    }
};

}  // namespace vantor::binding
