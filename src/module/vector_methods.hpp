// The vector classes' methods, each declared once: its quick path, then its
// forms (pybind11 overloads, in the order they are tried), each with the
// sentence its doc starts with and what each argument means.  The method
// table, the form numbers and the Google-style docs follow from these.
//
// A quick path takes positional calls whose arguments need no Python code
// to convert (ints, floats, lists and tuples of them, vectors of the class)
// and declines everything else with `not_mine`, without running any Python
// code first; the overloads then convert exactly as pybind11 does.  Both
// run the same list operation (list_ops.hpp).
//
//   bind_vector_class<double>(module, "A list of 64-bit floats ...");
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/typing.h>

#include <cstring>
#include <string>
#include <utility>

#include "elements.hpp"
#include "list_ops.hpp"
#include "method_table.hpp"
#include "vector_api.hpp"
#include "vector_arguments.hpp"
#include "vector_pickle.hpp"
#include "vector_type.hpp"

namespace vantor::binding {

template <typename T>
struct VectorMethods : VectorArguments<T> {
    using Type = VectorType<T>;
    using Pickle = VectorPickle<T>;
    using Traits = ElementTraits<T>;
    using Vector = vantor::Vector<T>;
    using Self = VectorInstance<T>;

    using Arguments = VectorArguments<T>;
    using Arguments::boolean;
    using Iterable = typename Arguments::Iterable;
    using Arguments::key;
    using Arguments::none;
    using Arguments::selection;
    using Arguments::storage;
    using Arguments::subscript_index;
    using Arguments::take_items;
    using Arguments::take_plain;
    using Arguments::unpack;
    using Bounds = typename Arguments::Bounds;

    // ---- Construction. ----

    struct Init {
        static constexpr const char *name = "__init__";
        static PyObject *quick(PyObject *self, PyObject *const *args, Py_ssize_t nargs) {
            Vector contents;
            if (nargs > 1 || (nargs == 1 && !take_plain(args[0], contents))) {
                return not_mine;
            }
            list::assign_all(storage(self), std::move(contents));
            return none();
        }
        static void forms(Forms &forms) {
            forms.add(take_buffer);
            forms.add([](Self self) { list::assign_all(storage(self), Vector()); });
            forms.add([](Self self, const Vector &other) { list::assign_all(storage(self), list::copy_elements(other)); });
            forms.add([](Self self, const Iterable &iterable) { list::assign_all(storage(self), collect<T>(iterable.items())); });
        }

        static void take_buffer(Self self, const py::buffer &buffer) {
            Vector contents;
            {
                const py::buffer_info info = buffer.request();
                const auto item = static_cast<py::ssize_t>(sizeof(T));
                if (info.ndim != 1) {
                    throw py::type_error("Only valid 1D buffers can be copied to a vector");
                }
                if (!py::detail::compare_buffer_info<T>::compare(info) || info.itemsize != item) {
                    throw py::type_error("Format mismatch (Python: " + info.format + " C++: " +
                                         py::format_descriptor<T>::format() + "); " + Traits::class_name + " takes " +
                                         Traits::numpy_dtype + ": pass arr.astype(numpy." + Traits::numpy_dtype + ")");
                }
                if (info.strides[0] % item != 0) {
                    throw py::type_error("Only valid 1D buffers can be copied to a vector");
                }
                // Byte copies: the buffer may be misaligned and of any stride.
                const auto *first = static_cast<const char *>(info.ptr);
                if (info.strides[0] == item) {
                    contents = list::copy_elements<T>(first, static_cast<std::size_t>(info.shape[0]));
                } else {
                    contents.resize(static_cast<std::size_t>(info.shape[0]));
                    for (py::ssize_t i = 0; i < info.shape[0]; ++i) {
                        std::memcpy(&contents[static_cast<std::size_t>(i)], first + i * info.strides[0], sizeof(T));
                    }
                }
            }  // the export is released before the vector may be resized
            list::assign_all(storage(self), std::move(contents));
        }
    };

    // ---- Size and text. ----

    struct Len {
        static constexpr const char *name = "__len__";
        static PyObject *quick(PyObject *self, PyObject *const *, Py_ssize_t nargs) {
            return nargs == 0 ? PyLong_FromSize_t(Type::items(self).size()) : not_mine;
        }
        static void forms(Forms &forms) {
            forms.add([](Self self) { return Type::items(self.object).size(); });
        }
    };

    struct Bool {
        static constexpr const char *name = "__bool__";
        static PyObject *quick(PyObject *self, PyObject *const *, Py_ssize_t nargs) {
            return nargs == 0 ? boolean(!Type::items(self).empty()) : not_mine;
        }
        static void forms(Forms &forms) {
            forms.add([](Self self) { return !Type::items(self.object).empty(); });
        }
    };

    struct Repr {
        static constexpr const char *name = "__repr__";
        static PyObject *quick(PyObject *self, PyObject *const *, Py_ssize_t nargs) {
            if (nargs != 0) {
                return not_mine;
            }
            const std::string text = Type::repr(self);
            return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
        }
        static void forms(Forms &forms) {
            forms.add([](Self self) { return Type::repr(self.object); });
        }
    };

    // The memory the vector holds: the object and its elements' storage, so
    // that sys.getsizeof, and Dask's accounting with it, count the elements.
    struct SizeOf {
        static constexpr const char *name = "__sizeof__";
        static PyObject *quick(PyObject *self, PyObject *const *, Py_ssize_t nargs) {
            return nargs == 0 ? PyLong_FromSize_t(size_of(self)) : not_mine;
        }
        static void forms(Forms &forms) {
            forms.add([](Self self) { return size_of(self.object); });
        }
        static std::size_t size_of(PyObject *self) {
            return static_cast<std::size_t>(Py_TYPE(self)->tp_basicsize) + Type::items(self).capacity() * sizeof(T);
        }
    };

    // ---- Items and slices. ----

    struct GetItem {
        static constexpr const char *name = "__getitem__";
        static PyObject *quick(PyObject *self, PyObject *const *args, Py_ssize_t nargs) {
            if (nargs != 1) {
                return not_mine;
            }
            if (PyIndex_Check(args[0])) {
                return item(self, subscript_index(args[0]));
            }
            if (PySlice_Check(args[0])) {
                const list::Selection selected = selection(self, args[0]);
                return Type::wrap(list::copy_slice(storage(self), selected)).release().ptr();
            }
            return not_mine;
        }
        // v[index] as a Python number: the one route of the quick path and
        // of the class's sequence and mapping slots (vector_type.hpp).
        static PyObject *item(PyObject *self, Py_ssize_t index) {
            return Traits::to_python(list::item(storage(self), index));
        }
        static void forms(Forms &forms) {
            forms.add([](Self self, const py::slice &slice) {
                    const list::Selection selected = selection(self.object, slice.ptr());
                    return list::copy_slice(storage(self), selected);
                });
            forms.add([](Self self, Py_ssize_t index) { return list::item(storage(self), index); });
        }
    };

    struct SetItem {
        static constexpr const char *name = "__setitem__";
        static PyObject *quick(PyObject *self, PyObject *const *args, Py_ssize_t nargs) {
            if (nargs != 2) {
                return not_mine;
            }
            T value{};
            if (PyLong_Check(args[0])) {
                const Py_ssize_t index = subscript_index(args[0]);  // an int's runs no Python code
                if (!Traits::from_plain(args[1], value)) {
                    return not_mine;
                }
                assign_item(self, index, value);
                return none();
            }
            if (PySlice_Check(args[0]) &&
                (Type::is_instance(args[1]) || PyList_CheckExact(args[1]) || PyTuple_CheckExact(args[1]))) {
                assign(self, args[0], args[1]);
                return none();
            }
            return not_mine;
        }
        static void forms(Forms &forms) {
            forms.add([](Self self, Py_ssize_t index, T value) { list::assign_item(storage(self), index, value); });
            forms.add([](Self self, const py::slice &slice, const Iterable &values) {
                    assign(self.object, slice.ptr(), values.object.ptr());
                });
        }
        static void refine(PyObject *const *args, Py_ssize_t nargs) {
            Arguments::template refuse_element<1>(name, args, nargs);
        }

        // v[index] = value, converted: the one route of the quick path and
        // of the class's mapping slot.
        static void assign_item(PyObject *self, Py_ssize_t index, T value) {
            list::assign_item(storage(self), index, value);
        }

        // As a list does: the slice's bounds are converted (running their
        // __index__), then every value taken (`values` may be the vector
        // itself, or have changed meanwhile), then the bounds are resolved
        // against the length as it is now and the items replaced.
        static void assign(PyObject *self, PyObject *slice, PyObject *values) {
            const Bounds bounds = unpack(slice);
            Vector items;
            take_items(values, items, true);
            list::assign_slice(storage(self), bounds.start, bounds.stop, bounds.step, items);
        }
    };

    struct DelItem {
        static constexpr const char *name = "__delitem__";
        static PyObject *quick(PyObject *self, PyObject *const *args, Py_ssize_t nargs) {
            if (nargs != 1) {
                return not_mine;
            }
            if (PyIndex_Check(args[0])) {
                const Py_ssize_t index = subscript_index(args[0]);
                list::erase_item(storage(self), index);
                return none();
            }
            if (PySlice_Check(args[0])) {
                const list::Selection selected = selection(self, args[0]);
                list::erase_slice(storage(self), selected);
                return none();
            }
            return not_mine;
        }
        static void forms(Forms &forms) {
            forms.add([](Self self, Py_ssize_t index) { list::erase_item(storage(self), index); });
            forms.add([](Self self, const py::slice &slice) {
                    const list::Selection selected = selection(self.object, slice.ptr());
                    list::erase_slice(storage(self), selected);
                });
        }
    };

    struct Iter {
        static constexpr const char *name = "__iter__";
        static PyObject *quick(PyObject *self, PyObject *const *, Py_ssize_t nargs) {
            return nargs == 0 ? Type::new_iterator(self) : not_mine;
        }
        static void forms(Forms &forms) {
            forms.add([](Self self) {
                PyObject *const iterator = Type::new_iterator(self.object);
                if (iterator == nullptr) {
                    throw py::error_already_set();
                }
                return py::reinterpret_steal<py::typing::Iterator<T>>(iterator);
            });
        }
    };

    struct Reversed {
        static constexpr const char *name = "__reversed__";
        static PyObject *quick(PyObject *self, PyObject *const *, Py_ssize_t nargs) {
            return nargs == 0 ? Type::new_iterator(self, true) : not_mine;
        }
        static void forms(Forms &forms) {
            forms.add([](Self self) {
                PyObject *const iterator = Type::new_iterator(self.object, true);
                if (iterator == nullptr) {
                    throw py::error_already_set();
                }
                return py::reinterpret_steal<py::typing::Iterator<T>>(iterator);
            });
        }
    };

    // ---- Searching and comparing. ----

    // x in v, v.count(x), v.index(x), v.remove(x): whether and where some
    // element, as a Python int or float, equals x (search_key).  An x of
    // another type, out of range or not integral for an integer class
    // equals no element, as for a list of the same numbers.
    struct Contains {
        static constexpr const char *name = "__contains__";
        static PyObject *quick(PyObject *self, PyObject *const *args, Py_ssize_t nargs) {
            return nargs == 1 ? boolean(contains(self, args[0])) : not_mine;
        }
        static void forms(Forms &forms) {
            forms.add([](Self self, const py::object &value) { return contains(self.object, value.ptr()); });
        }
        static bool contains(PyObject *self, PyObject *x) {
            T value{};
            return key(x, value) && list::contains(storage(self), value);
        }
    };

    struct Count {
        static constexpr const char *name = "count";
        static PyObject *quick(PyObject *self, PyObject *const *args, Py_ssize_t nargs) {
            return nargs == 1 ? PyLong_FromSize_t(count(self, args[0])) : not_mine;
        }
        static void forms(Forms &forms) {
            forms.add([](Self self, const py::object &value) { return count(self.object, value.ptr()); });
        }
        static std::size_t count(PyObject *self, PyObject *x) {
            T value{};
            return key(x, value) ? list::count(storage(self), value) : 0;
        }
    };

    struct Index {
        static constexpr const char *name = "index";
        static PyObject *quick(PyObject *self, PyObject *const *args, Py_ssize_t nargs) {
            Py_ssize_t bounds[] = {0, PY_SSIZE_T_MAX};
            if (nargs < 1 || nargs > 3) {
                return not_mine;
            }
            for (Py_ssize_t k = 1; k < nargs; ++k) {
                if (!PyLong_Check(args[k])) {
                    return not_mine;
                }
                bounds[k - 1] = PyNumber_AsSsize_t(args[k], nullptr);  // clamped, as a list's are
            }
            return PyLong_FromSize_t(index(self, args[0], bounds[0], bounds[1]));
        }
        static void forms(Forms &forms) {
            forms.add([](Self self, const py::object &value, Py_ssize_t start, Py_ssize_t stop) {
                    return index(self.object, value.ptr(), start, stop);
                });
        }
        static std::size_t index(PyObject *self, PyObject *x, Py_ssize_t start, Py_ssize_t stop) {
            T value{};
            if (!key(x, value)) {
                throw std::invalid_argument("vector.index(x): x not in vector");
            }
            return list::index(storage(self), value, start, stop);
        }
    };

    // == and != between vectors of the class; anything else is
    // NotImplemented, as for a list.
    template <bool Equal>
    struct Compare {
        static constexpr const char *name = Equal ? "__eq__" : "__ne__";
        static PyObject *quick(PyObject *self, PyObject *const *args, Py_ssize_t nargs) {
            if (nargs != 1) {
                return not_mine;
            }
            if (!Type::is_instance(args[0])) {
                Py_RETURN_NOTIMPLEMENTED;
            }
            return boolean((Type::items(self) == Type::items(args[0])) == Equal);
        }
        static void forms(Forms &forms) {
            forms.add([](Self self, const Vector &other) { return (Type::items(self.object) == other) == Equal; });
        }
    };

    // <, <=, >, >= between vectors of the class, in the lexicographic order
    // of lists (list::compare); anything else is NotImplemented.
    template <list::Comparison Op>
    struct Order {
        static constexpr const char *name = Op == list::Comparison::less         ? "__lt__"
                                            : Op == list::Comparison::less_equal ? "__le__"
                                            : Op == list::Comparison::greater    ? "__gt__"
                                                                                 : "__ge__";
        static PyObject *quick(PyObject *self, PyObject *const *args, Py_ssize_t nargs) {
            if (nargs != 1) {
                return not_mine;
            }
            if (!Type::is_instance(args[0])) {
                Py_RETURN_NOTIMPLEMENTED;
            }
            return boolean(list::compare(Type::items(self), Type::items(args[0]), Op));
        }
        static void forms(Forms &forms) {
            forms.add([](Self self, const Vector &other) { return list::compare(Type::items(self.object), other, Op); });
        }
    };

    // ---- Changing the items. ----

    struct Append {
        static constexpr const char *name = "append";
        static PyObject *quick(PyObject *self, PyObject *const *args, Py_ssize_t nargs) {
            T value{};
            if (nargs != 1 || !Traits::from_plain(args[0], value)) {
                return not_mine;
            }
            list::append(storage(self), value);
            return none();
        }
        static void forms(Forms &forms) {
            forms.add([](Self self, T value) { list::append(storage(self), value); });
        }
        static void refine(PyObject *const *args, Py_ssize_t nargs) {
            Arguments::template refuse_element<0>(name, args, nargs);
        }
    };

    struct Extend {
        static constexpr const char *name = "extend";
        static PyObject *quick(PyObject *self, PyObject *const *args, Py_ssize_t nargs) {
            Vector more;
            if (nargs != 1 || !take_items(args[0], more, false)) {
                return not_mine;
            }
            list::extend(storage(self), more);
            return none();
        }
        static void forms(Forms &forms) {
            forms.add([](Self self, const Iterable &iterable) { extend(self.object, iterable.object.ptr()); });
        }
        static void extend(PyObject *self, PyObject *iterable) {
            Vector more;
            take_items(iterable, more, true);
            list::extend(storage(self), more);
        }
    };

    // v += iterable: extend, then the vector itself.
    struct InPlaceAdd {
        static constexpr const char *name = "__iadd__";
        static PyObject *quick(PyObject *self, PyObject *const *args, Py_ssize_t nargs) {
            PyObject *const done = Extend::quick(self, args, nargs);
            if (done == nullptr || done == not_mine) {
                return done;
            }
            Py_DECREF(done);
            Py_INCREF(self);
            return self;
        }
        static void forms(Forms &forms) {
            forms.add([](Self self, const Iterable &iterable) {
                    Extend::extend(self.object, iterable.object.ptr());
                    return VectorResult<T>{py::reinterpret_borrow<py::object>(self.object)};
                });
        }
    };

    // v + w: a new vector (of the class itself, for subclasses too, as
    // list's + gives a list) of the items of both, for w of the class.
    // Anything else is list's TypeError, from the operator (whose sequence
    // slot the interpreter tries after the other operand's own +,
    // vector_type.hpp) and from the method alike.
    struct Add {
        static constexpr const char *name = "__add__";
        static PyObject *quick(PyObject *self, PyObject *const *args, Py_ssize_t nargs) {
            if (nargs != 1) {
                return not_mine;
            }
            if (!Type::is_instance(args[0])) {
                PyErr_Format(PyExc_TypeError, "can only concatenate %s (not \"%.200s\") to %s", Traits::class_name,
                             Py_TYPE(args[0])->tp_name, Traits::class_name);
                return nullptr;
            }
            return Type::wrap(list::concatenate(Type::items(self), Type::items(args[0]))).release().ptr();
        }
        static void forms(Forms &forms) {
            forms.add([](Self self, const Vector &other) { return list::concatenate(Type::items(self.object), other); });
        }
    };

    // v * n, n * v and v *= n: the items repeated n times, as for a list;
    // n is anything with __index__ (run before the vector is read); one
    // beyond the index range is list's OverflowError, anything else list's
    // TypeError.  (The
    // operators reach the sequence slots of vector_type.hpp, to which the
    // interpreter gives the count converted.)
    struct Repeat {
        // The number of times `count` stands for, or a TypeError.
        static void times(PyObject *count, Py_ssize_t &n) {
            if (!PyIndex_Check(count)) {
                PyErr_Format(PyExc_TypeError, "can't multiply sequence by non-int of type '%.200s'",
                             Py_TYPE(count)->tp_name);
                throw py::error_already_set();
            }
            n = PyNumber_AsSsize_t(count, PyExc_OverflowError);
            if (n == -1 && PyErr_Occurred()) {
                throw py::error_already_set();
            }
        }
        static PyObject *repeated(PyObject *self, PyObject *const *args, Py_ssize_t nargs) {
            Py_ssize_t n = 0;
            if (nargs != 1) {
                return not_mine;
            }
            times(args[0], n);
            return repeat(self, n);
        }
        // The items repeated n times, a new vector: the one route of the
        // methods and of the class's sequence slot.
        static PyObject *repeat(PyObject *self, Py_ssize_t n) {
            return Type::wrap(list::repeat(Type::items(self), n)).release().ptr();
        }
    };

    // v * n (__mul__) and n * v (__rmul__), the same repetition.
    template <bool Reflected>
    struct Multiply {
        static constexpr const char *name = Reflected ? "__rmul__" : "__mul__";
        static PyObject *quick(PyObject *self, PyObject *const *args, Py_ssize_t nargs) {
            return Repeat::repeated(self, args, nargs);
        }
        static void forms(Forms &forms) {
            forms.add([](Self self, Py_ssize_t count) { return list::repeat(Type::items(self.object), count); });
        }
    };

    struct InPlaceMultiply {
        static constexpr const char *name = "__imul__";
        static PyObject *quick(PyObject *self, PyObject *const *args, Py_ssize_t nargs) {
            Py_ssize_t n = 0;
            if (nargs != 1) {
                return not_mine;
            }
            Repeat::times(args[0], n);
            return repeat(self, n);
        }
        // The items repeated n times in place, and the vector: the one route
        // of the method and of the class's sequence slot.
        static PyObject *repeat(PyObject *self, Py_ssize_t n) {
            list::repeat_in_place(storage(self), n);
            Py_INCREF(self);
            return self;
        }
        static void forms(Forms &forms) {
            forms.add([](Self self, Py_ssize_t count) {
                    list::repeat_in_place(storage(self), count);
                    return VectorResult<T>{py::reinterpret_borrow<py::object>(self.object)};
                });
        }
    };

    struct Insert {
        static constexpr const char *name = "insert";
        static PyObject *quick(PyObject *self, PyObject *const *args, Py_ssize_t nargs) {
            Py_ssize_t index = 0;
            T value{};
            if (nargs != 2 || !plain_index(args[0], index) || !Traits::from_plain(args[1], value)) {
                return not_mine;
            }
            list::insert(storage(self), index, value);
            return none();
        }
        static void forms(Forms &forms) {
            forms.add([](Self self, Py_ssize_t index, T value) { list::insert(storage(self), index, value); });
        }
        static void refine(PyObject *const *args, Py_ssize_t nargs) {
            Arguments::template refuse_element<1>(name, args, nargs);
        }
    };

    struct Pop {
        static constexpr const char *name = "pop";
        static PyObject *quick(PyObject *self, PyObject *const *args, Py_ssize_t nargs) {
            Py_ssize_t index = -1;
            if (nargs > 1 || (nargs == 1 && !plain_index(args[0], index))) {
                return not_mine;
            }
            return Traits::to_python(list::pop(storage(self), index));
        }
        static void forms(Forms &forms) {
            forms.add([](Self self, Py_ssize_t index) { return list::pop(storage(self), index); });
        }
    };

    struct Remove {
        static constexpr const char *name = "remove";
        static PyObject *quick(PyObject *self, PyObject *const *args, Py_ssize_t nargs) {
            if (nargs != 1) {
                return not_mine;
            }
            remove(self, args[0]);
            return none();
        }
        static void forms(Forms &forms) {
            forms.add([](Self self, const py::object &value) { remove(self.object, value.ptr()); });
        }
        static void remove(PyObject *self, PyObject *x) {
            T value{};
            if (!key(x, value)) {
                throw std::invalid_argument("vector.remove(x): x not in vector");
            }
            list::remove(storage(self), value);
        }
    };

    struct Reverse {
        static constexpr const char *name = "reverse";
        static PyObject *quick(PyObject *self, PyObject *const *, Py_ssize_t nargs) {
            if (nargs != 0) {
                return not_mine;
            }
            list::reverse(storage(self));
            return none();
        }
        static void forms(Forms &forms) {
            forms.add([](Self self) { list::reverse(storage(self)); });
        }
    };

    struct Clear {
        static constexpr const char *name = "clear";
        static PyObject *quick(PyObject *self, PyObject *const *, Py_ssize_t nargs) {
            if (nargs != 0) {
                return not_mine;
            }
            list::clear(storage(self));
            return none();
        }
        static void forms(Forms &forms) {
            forms.add([](Self self) { list::clear(storage(self)); });
        }
    };

    // ---- Reading out. ----

    // The items as Python floats or ints, exactly (the repr rounds floats to
    // six significant digits), as array.array's tolist().  The elements are
    // copied first: making the Python numbers may run finalisers that
    // change the vector.
    struct ToList {
        static constexpr const char *name = "tolist";
        static PyObject *quick(PyObject *self, PyObject *const *, Py_ssize_t nargs) {
            return nargs == 0 ? to_list(self) : not_mine;
        }
        static void forms(Forms &forms) {
            forms.add([](Self self) {
                          PyObject *const items = to_list(self.object);
                          if (items == nullptr) {
                              throw py::error_already_set();
                          }
                          return py::reinterpret_steal<py::typing::List<T>>(items);
                      });
        }
        static PyObject *to_list(PyObject *self) {
            const Vector items = list::copy_elements(Type::items(self));
            PyObject *const result = PyList_New(static_cast<Py_ssize_t>(items.size()));
            if (result == nullptr) {
                return nullptr;
            }
            for (std::size_t i = 0; i < items.size(); ++i) {
                PyObject *const item = Traits::to_python(items[i]);
                if (item == nullptr) {
                    Py_DECREF(result);
                    return nullptr;
                }
                PyList_SET_ITEM(result, static_cast<Py_ssize_t>(i), item);
            }
            return result;
        }
    };

    // numpy.asarray(v) reads the buffer itself; __array__ is what NumPy's
    // typing reads the dtype from, and what numpy.array(v, dtype) and
    // libraries that ask for it explicitly call.  NumPy is imported on the
    // first call only: the module does not need it.
    struct Array {
        static constexpr const char *name = "__array__";
        static PyObject *quick(PyObject *, PyObject *const *, Py_ssize_t) { return not_mine; }
        static void forms(Forms &forms) {
            forms.add([](Self self, const py::object &dtype, const py::object &copy) {
                    return array(self.object, dtype, copy);
                });
        }
        static py::object array(PyObject *self, const py::object &dtype, const py::object &copy) {
            const py::module_ numpy = py::module_::import("numpy");
            const py::memoryview view(py::reinterpret_borrow<py::object>(self));
            if (!copy.is_none() && PyObject_IsTrue(copy.ptr()) == 1) {
                return numpy.attr("array")(view, dtype);
            }
            py::object result = numpy.attr("asarray")(view, dtype);
            const py::object got = result.attr("dtype");
            if (!copy.is_none() && !got.equal(numpy.attr("dtype")(Traits::numpy_dtype))) {
                throw py::value_error("Unable to avoid copy while creating an array as requested.");
            }
            return result;
        }
    };

    static void declare(MethodTable &table) {
        using list::Comparison;
        table.add<Init, Len, Bool, GetItem, SetItem, DelItem, Iter, Reversed, Contains, Count, Index, Compare<true>,
                  Compare<false>, Order<Comparison::less>, Order<Comparison::less_equal>, Order<Comparison::greater>,
                  Order<Comparison::greater_equal>, Repr, SizeOf, Append, Extend, InPlaceAdd, Add, Multiply<false>,
                  Multiply<true>, InPlaceMultiply, Insert, Pop, Remove, Reverse, Clear, typename Pickle::ReduceEx,
                  typename Pickle::SetState, typename Pickle::Copy, typename Pickle::DeepCopy>();
        table.add<ToList, Array>();
    }
};

// Creates the class of vectors of T, with `doc` as its doc text, its
// methods and their Google-style docs, and adds it to `module`.
template <typename T>
void bind_vector_class(py::module_ &module, const char *doc) {
    using Traits = ElementTraits<T>;
    const docstring::ClassNames names{Traits::class_name, py::detail::make_caster<T>::name.text, Traits::numpy_dtype};
    bool listed = false;
    for (const docstring::ClassNames &other : vector_class_names()) {
        listed = listed || (other.cls == names.cls && other.element == names.element && other.dtype == names.dtype);
    }
    if (!listed) {
        throw std::logic_error(names.cls + " is not among the vector classes the stubs are written for");
    }
    std::vector<docstring::MethodRecord> records;
    for (const docstring::MethodRecord &record : vector_method_records()) {
        records.push_back(docstring::expand(record, names));
    }
    static MethodTable table(std::move(records));  // the class refers to its definitions for good
    VectorMethods<T>::declare(table);
    // The class's text signature leads its doc, which __doc__ shows without
    // it: __init__'s, without its self ("($self, iterable=(), /)").
    std::string parameters = table.record("__init__").signature;
    parameters.erase(1, std::string("$self, ").size());
    const std::string text = Traits::class_name + parameters + "\n--\n\n" + doc;
    VectorType<T>::create(module, text.c_str(), table.definitions());
    ClassSignature::install(VectorType<T>::type(), parameters);
    table.bind(VectorType<T>::type());
    // A virtual subclass: the class has every method the ABC promises.
    py::module_::import("collections.abc").attr("MutableSequence").attr("register")(
        py::handle(reinterpret_cast<PyObject *>(VectorType<T>::type())));
}

}  // namespace vantor::binding
