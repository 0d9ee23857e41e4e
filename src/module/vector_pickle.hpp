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


    static py::tuple reduce(PyObject *self, Py_ssize_t protocol) {
        // Everything that may run Python code first: the attributes, the
        // slots' values, the function that rebuilds.
        const py::object attributes = attributes_of(self);
        const py::object slots = slot_values(self);
        const py::object rebuild = py::module_::import("copyreg").attr("__newobj__");
#ifdef PYPY_VERSION
        // PyPy's C API has no PyPickleBuffer_FromObject: its pickle module's
        // PickleBuffer class makes the same object; without it the data goes
        // in band, as bytes.
        const py::object pickle_buffer =
            protocol >= 5 ? py::getattr(py::module_::import("pickle"), "PickleBuffer", py::none()) : py::none();
        const bool out_of_band = !pickle_buffer.is_none();
#else
        const bool out_of_band = protocol >= 5;
#endif
        // Then the data, made while an export fixes the length.
        list::Storage<T> &storage = Type::storage(self);
        py::object data;
        std::size_t length = 0;
        if (out_of_band) {
#ifdef PYPY_VERSION
            data = pickle_buffer(py::handle(self));  // holds an export
#else
            data = py::reinterpret_steal<py::object>(PyPickleBuffer_FromObject(self));  // holds an export
#endif
            length = storage.items.size();
        } else {
            ++storage.exports;  // while the bytes object is allocated
            length = storage.items.size();
            const auto bytes = static_cast<Py_ssize_t>(length * sizeof(T));
            data = py::reinterpret_steal<py::object>(PyBytes_FromStringAndSize(nullptr, bytes));
            if (data && bytes != 0) {
                std::memcpy(PyBytes_AS_STRING(data.ptr()), storage.items.data(), static_cast<std::size_t>(bytes));
            }
            --storage.exports;
        }
        if (!data) {
            throw py::error_already_set();
        }
        py::tuple state;
        if (!slots.is_none()) {
            state = py::make_tuple(format_, native_byte_order, length, data, attributes, slots);
        } else if (!attributes.is_none()) {
            state = py::make_tuple(format_, native_byte_order, length, data, attributes);
        } else {
            state = py::make_tuple(format_, native_byte_order, length, data);
        }
        return py::make_tuple(rebuild, py::make_tuple(py::handle(reinterpret_cast<PyObject *>(Py_TYPE(self)))),
                              state);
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
        const py::object attributes = optional_dict(state, 4, "attributes");
        const py::object slots = optional_dict(state, 5, "slots");
        if (!attributes.is_none() && attributes_of(self, true).is_none()) {
            refuse<py::type_error>("the state has attributes, which a " + type_name(self) + " cannot hold");
        }
        if (!slots.is_none()) {
            check_slot_names(self, slots);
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
        restore(self, attributes, slots);
    }

    static py::object shallow_copy(PyObject *self) {
        py::object copy = copy_elements(self);
        restore(copy.ptr(), attributes_of(self), slot_values(self));
        return copy;
    }

    // id(object), the key of the copy module's memo.
    static py::object object_id(PyObject *object) {
#ifdef PYPY_VERSION
        // PyPy's id() is not the address its C API shows.
        return py::module_::import("builtins").attr("id")(py::handle(object));
#else
        return py::int_(reinterpret_cast<std::uintptr_t>(object));
#endif
    }

    static py::object deep_copy(PyObject *self, const py::handle &memo) {
        py::object copy = copy_elements(self);
        const py::object attributes = attributes_of(self);
        const py::object slots = slot_values(self);
        if (!attributes.is_none() || !slots.is_none()) {
            // Registered first, so that an attribute referring back to the
            // vector refers to the copy.
            memo[object_id(self)] = copy;
            const py::object deepcopy = py::module_::import("copy").attr("deepcopy");
            restore(copy.ptr(), attributes.is_none() ? attributes : deepcopy(attributes, memo),
                    slots.is_none() ? slots : deepcopy(slots, memo));
        }
        return copy;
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
            forms.add([](Self self, const py::dict &memo) { return VectorResult<T>{deep_copy(self.object, memo)}; });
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
    static py::object optional_dict(PyObject *state, Py_ssize_t at, const char *name) {
        if (PyTuple_GET_SIZE(state) <= at || PyTuple_GET_ITEM(state, at) == Py_None) {
            return py::none();
        }
        PyObject *const field = PyTuple_GET_ITEM(state, at);
        if (!PyDict_Check(field)) {
            refuse<py::type_error>(std::string("the ") + name + " must be a dict, not '" + type_name(field) + "'");
        }
        return py::reinterpret_borrow<py::object>(field);
    }

    // The instance's attribute dict (an instance of a subclass has one);
    // None for the classes themselves, and for an empty dict unless `even_empty`.
    static py::object attributes_of(PyObject *self, bool even_empty = false) {
#ifndef PYPY_VERSION
        // (PyPy keeps an instance's dict where its C type does not say.)
        if (Py_TYPE(self)->tp_dictoffset == 0) {
            return py::none();
        }
#endif
        py::object attributes = py::getattr(py::handle(self), "__dict__", py::none());
        if (!even_empty && !attributes.is_none() && py::len(attributes) == 0) {
            return py::none();
        }
        return attributes;
    }

    // The names of the __slots__ of the instance's classes (private names
    // mangled), as copyreg lists them for pickling.
    static py::list slot_names(PyObject *self) {
        return py::module_::import("copyreg").attr("_slotnames")(py::handle(reinterpret_cast<PyObject *>(Py_TYPE(self))));
    }

    // The slots that hold a value, by name; None when there are none.
    static py::object slot_values(PyObject *self) {
        if (Py_TYPE(self) == Type::type()) {
            return py::none();
        }
        py::dict values;
        for (const py::handle name : slot_names(self)) {
            if (py::hasattr(py::handle(self), name)) {
                values[name] = py::getattr(py::handle(self), name);
            }
        }
        return values.empty() ? py::object(py::none()) : py::object(std::move(values));
    }

    static void check_slot_names(PyObject *self, const py::object &slots) {
        const py::list names = slot_names(self);
        for (const auto item : py::reinterpret_borrow<py::dict>(slots)) {
            if (!names.contains(item.first)) {
                refuse<py::type_error>("the state sets the slot " + std::string(py::repr(item.first)) + ", which a " +
                                       type_name(self) + " does not have");
            }
        }
    }

    static void restore(PyObject *self, const py::object &attributes, const py::object &slots) {
        if (!attributes.is_none()) {
            attributes_of(self, true).attr("update")(attributes);
        }
        if (!slots.is_none()) {
            for (const auto item : py::reinterpret_borrow<py::dict>(slots)) {
                py::setattr(py::handle(self), item.first, item.second);
            }
        }
    }

    // A new instance of the same class with the same items.
    static py::object copy_elements(PyObject *self) {
        auto copy = py::reinterpret_steal<py::object>(Type::new_instance(Py_TYPE(self), nullptr, nullptr));
        if (!copy) {
            throw py::error_already_set();
        }
        Type::items(copy.ptr()) = list::copy_elements(Type::items(self));
        return copy;
    }
};

}  // namespace vantor::binding
