// The vector classes' methods, each declared once: its forms (pybind11
// overloads, in the order they are tried), each with the sentence its doc
// starts with and what each argument means.  The method table, the form
// numbers and the Google-style docs follow from these.
//
// Each form states how its arguments convert, once, by the types of its
// parameters (a SubscriptIndex, a T, an Iterable, ...).  The quick path is
// derived from the forms (QuickFromForms, quick_forms.hpp): it takes the
// positional calls whose arguments convert without Python code (ints,
// floats, lists and tuples, vectors of the class), running the form
// pybind11 would run, and declines everything else with `not_mine`,
// without running any Python code first; the overloads then convert
// exactly as pybind11 does.  The few hand-written quick paths say why.
//
//   bind_vector_class<double>(module, "A list of 64-bit floats ...");
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/typing.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

#include "elements.hpp"
#include "list_ops.hpp"
#include "method_table.hpp"
#include "never_destroyed.hpp"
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
    using Iterable = typename Arguments::Iterable;
    using Arguments::key;
    using Arguments::selection;
    using Arguments::storage;
    using Arguments::take_items;
    using Arguments::unpack;
    using SubscriptIndex = binding::SubscriptIndex;
    using ClampedIndex = binding::ClampedIndex;
    using RepeatCount = binding::RepeatCount;
    using Bounds = typename Arguments::Bounds;

    // ---- Construction. ----

    struct Init : QuickFromForms<Init> {
        static constexpr const char *name = "__init__";
        // As list.__init__ (CPython 3.13): keywords are refused, unless the
        // class has a __new__ of its own, which takes keywords of its own
        // and took them; they are ignored then, the positional arguments not.
        static bool ignores_keywords(PyObject *self) { return Py_TYPE(self)->tp_new != &Type::new_instance; }
        template <typename Forms>
        static void forms(Forms &forms) {
            forms.add(take_buffer);
            forms.add([](Self self) { list::assign_all(storage(self), Vector()); });
            forms.add([](Self self, const Vector &other) { list::assign_all(storage(self), list::copy_elements(other)); });
            forms.add([](Self self, const Iterable &iterable) {
                list::assign_all(storage(self), take_items(iterable.object.ptr()));
            });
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
                                         py::format_descriptor<T>::format() + "); " +
                                         format_hint(buffer.ptr(), info.format, info.itemsize));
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

        // What a refused buffer holds and a cure that works for it: an
        // ndarray converts with astype; any other buffer through
        // numpy.array with the dtype (NumPy reads a bytes object as one
        // number: a memoryview of it as its bytes), or item by item through
        // a list where each item converts (integers; floats to floats).
        static std::string format_hint(PyObject *buffer, const std::string &format, py::ssize_t itemsize) {
            const std::string dtype = std::string("numpy.") + Traits::numpy_dtype;
            const std::string items = items_of(format, itemsize);
            const std::string takes = std::string(Traits::class_name) + " takes " + Traits::numpy_dtype;
            if (is_ndarray(buffer)) {
                return takes + ", and this numpy.ndarray holds " + items + ": pass arr.astype(" + dtype + ")";
            }
            std::string cure = std::string("numpy.array(") + (PyBytes_Check(buffer) ? "memoryview(x)" : "x") +
                               ", dtype=" + dtype + ")";
            const bool integers = items.rfind("int", 0) == 0 || items.rfind("uint", 0) == 0;
            const bool floats = items.rfind("float", 0) == 0;
            if (integers || (floats && std::is_floating_point_v<T>)) {
                cure += std::string(" or ") + Traits::class_name + "(list(x))";
            }
            return takes + ", and this " + type_name(buffer) + " holds " + items + ": pass " + cure;
        }

        // Whether `object` is a NumPy array or of a subclass of it, read off
        // its type's bases: no Python code runs (an isinstance check could
        // run a __class__ property or a metaclass's __instancecheck__).
        static bool is_ndarray(PyObject *object) {
            PyObject *const mro = Py_TYPE(object)->tp_mro;
            if (mro == nullptr || !PyTuple_Check(mro)) {
                return false;
            }
            for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro); ++i) {
                const auto *const base = reinterpret_cast<PyTypeObject *>(PyTuple_GET_ITEM(mro, i));
                if (std::strcmp(base->tp_name, "numpy.ndarray") == 0) {
                    return true;
                }
            }
            return false;
        }

        // The type's name as Python code writes it: "bytes", "array.array",
        // "vantor_pybind.VectorInt"; a class defined in Python by its
        // module's name, read from the class's own dict (no Python code runs).
        static std::string type_name(PyObject *object) {
#ifdef PYPY_VERSION
            // PyPy's tp_name is no module-qualified name: the class's
            // __module__ and __qualname__, as Python code reads them.
            const auto text_of = [object](const char *attribute) {
                PyObject *const value =
                    PyObject_GetAttrString(reinterpret_cast<PyObject *>(Py_TYPE(object)), attribute);
                const char *const text = value != nullptr && PyUnicode_Check(value) ? PyUnicode_AsUTF8(value) : nullptr;
                std::string found = text != nullptr ? text : "";
                Py_XDECREF(value);
                PyErr_Clear();
                return found;
            };
            const std::string module = text_of("__module__");
            std::string qualified = text_of("__qualname__");
            if (qualified.empty()) {
                qualified = Py_TYPE(object)->tp_name;
            }
            return module.empty() || module == "builtins" ? qualified : module + "." + qualified;
#else
            PyTypeObject *const type = Py_TYPE(object);
            const std::string name = type->tp_name;
            if (name.find('.') != std::string::npos || (type->tp_flags & Py_TPFLAGS_HEAPTYPE) == 0 ||
                type->tp_dict == nullptr) {
                return name;
            }
            PyObject *const module = PyDict_GetItemString(type->tp_dict, "__module__");  // borrowed
            if (module != nullptr && PyUnicode_Check(module)) {
                const char *const prefix = PyUnicode_AsUTF8(module);
                if (prefix == nullptr) {
                    PyErr_Clear();  // a module name that is no text: the bare name serves
                } else if (std::strcmp(prefix, "builtins") != 0) {
                    return std::string(prefix) + "." + name;
                }
            }
            return name;
#endif
        }

        // A buffer format's items by NumPy's name for them ("int64" for 'l'
        // of 8 bytes), for a format of one number in native order; else the
        // format itself.
        static std::string items_of(const std::string &format, py::ssize_t itemsize) {
            const auto one_of = [&format](const char *codes) {
                return format.size() == 1 && format[0] != '\0' && std::strchr(codes, format[0]) != nullptr;
            };
            const std::string bits = std::to_string(itemsize * 8);
            if (one_of("bhilqn")) {
                return "int" + bits;
            }
            if (one_of("BHILQN")) {
                return "uint" + bits;
            }
            if (one_of("efd")) {
                return "float" + bits;
            }
            return "items of format '" + format + "'";
        }
    };

    // ---- Size and text. ----

    struct Len : QuickFromForms<Len> {
        static constexpr const char *name = "__len__";
        template <typename Forms>
        static void forms(Forms &forms) {
            forms.add([](Self self) { return Type::items(self.object).size(); });
        }
    };

    struct Bool : QuickFromForms<Bool> {
        static constexpr const char *name = "__bool__";
        template <typename Forms>
        static void forms(Forms &forms) {
            forms.add([](Self self) { return !Type::items(self.object).empty(); });
        }
    };

    struct Repr : QuickFromForms<Repr> {
        static constexpr const char *name = "__repr__";
        template <typename Forms>
        static void forms(Forms &forms) {
            forms.add([](Self self) { return Type::repr(self.object); });
        }
    };

    // The memory the vector holds: the object and its elements' storage, so
    // that sys.getsizeof, and Dask's accounting with it, count the elements.
    struct SizeOf : QuickFromForms<SizeOf> {
        static constexpr const char *name = "__sizeof__";
        template <typename Forms>
        static void forms(Forms &forms) {
            forms.add([](Self self) { return size_of(self.object); });
        }
        static std::size_t size_of(PyObject *self) {
            return static_cast<std::size_t>(Py_TYPE(self)->tp_basicsize) + Type::items(self).capacity() * sizeof(T);
        }
    };

    // ---- Items and slices. ----

    struct GetItem : QuickFromForms<GetItem> {
        static constexpr const char *name = "__getitem__";
        // v[index] as a Python number, for the class's sequence and mapping
        // slots (vector_type.hpp): the index form's list::item, its result
        // converted as the form's is.
        static PyObject *item(PyObject *self, Py_ssize_t index) {
            return Traits::to_python(list::item(storage(self), index));
        }
        template <typename Forms>
        static void forms(Forms &forms) {
            forms.add([](Self self, const py::slice &slice) {
                    const list::Selection selected = selection(self.object, slice.ptr());
                    return list::copy_slice(storage(self), selected);
                });
            forms.add([](Self self, SubscriptIndex index) { return list::item(storage(self), index.value); });
        }
    };

    struct SetItem : QuickFromForms<SetItem> {
        static constexpr const char *name = "__setitem__";
        template <typename Forms>
        static void forms(Forms &forms) {
            forms.add([](Self self, SubscriptIndex index, T value) { assign_item(self.object, index.value, value); });
            forms.add([](Self self, const py::slice &slice, const Iterable &values) {
                    assign(self.object, slice.ptr(), values.object.ptr());
                });
        }
        static void refine(PyObject *const *args, Py_ssize_t nargs) {
            Arguments::template refuse_element<1>(name, args, nargs);
        }

        // v[index] = value, converted: the one route of the index form and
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
            const Vector items = take_items(values);
            list::assign_slice(storage(self), bounds.start, bounds.stop, bounds.step, items);
        }
    };

    struct DelItem : QuickFromForms<DelItem> {
        static constexpr const char *name = "__delitem__";
        template <typename Forms>
        static void forms(Forms &forms) {
            forms.add([](Self self, SubscriptIndex index) { list::erase_item(storage(self), index.value); });
            forms.add([](Self self, const py::slice &slice) {
                    const list::Selection selected = selection(self.object, slice.ptr());
                    list::erase_slice(storage(self), selected);
                });
        }
    };

    struct Iter : QuickFromForms<Iter> {
        static constexpr const char *name = "__iter__";
        template <typename Forms>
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

    struct Reversed : QuickFromForms<Reversed> {
        static constexpr const char *name = "__reversed__";
        template <typename Forms>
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
    struct Contains : QuickFromForms<Contains> {
        static constexpr const char *name = "__contains__";
        template <typename Forms>
        static void forms(Forms &forms) {
            forms.add([](Self self, const py::object &value) { return contains(self.object, value.ptr()); });
        }
        static bool contains(PyObject *self, PyObject *x) {
            T value{};
            return key(x, value) && list::contains(storage(self), value);
        }
    };

    struct Count : QuickFromForms<Count> {
        static constexpr const char *name = "count";
        template <typename Forms>
        static void forms(Forms &forms) {
            forms.add([](Self self, const py::object &value) { return count(self.object, value.ptr()); });
        }
        static std::size_t count(PyObject *self, PyObject *x) {
            T value{};
            return key(x, value) ? list::count(storage(self), value) : 0;
        }
    };

    struct Index : QuickFromForms<Index> {
        static constexpr const char *name = "index";
        template <typename Forms>
        static void forms(Forms &forms) {
            forms.add([](Self self, const py::object &value, ClampedIndex start, ClampedIndex stop) {
                    return index(self.object, value.ptr(), start.value, stop.value);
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

    // A comparison's answer: NotImplemented where its forms take no such
    // operand (`answer` is not_mine for the one argument).
    static PyObject *or_not_implemented(PyObject *answer, Py_ssize_t nargs) {
        if (answer != not_mine || nargs != 1) {
            return answer;
        }
        Py_RETURN_NOTIMPLEMENTED;
    }

    // == and != between vectors of the class; anything else is
    // NotImplemented, as for a list.
    template <bool Equal>
    struct Compare {
        static constexpr const char *name = Equal ? "__eq__" : "__ne__";
        // Hand-written: another operand than a vector is NotImplemented, which no form says.
        static PyObject *quick(PyObject *self, PyObject *const *args, Py_ssize_t nargs) {
            return or_not_implemented(quick_from_forms<Compare>(self, args, nargs), nargs);
        }
        template <typename Forms>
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
        // Hand-written: another operand than a vector is NotImplemented, which no form says.
        static PyObject *quick(PyObject *self, PyObject *const *args, Py_ssize_t nargs) {
            return or_not_implemented(quick_from_forms<Order>(self, args, nargs), nargs);
        }
        template <typename Forms>
        static void forms(Forms &forms) {
            forms.add([](Self self, const Vector &other) { return list::compare(Type::items(self.object), other, Op); });
        }
    };

    // ---- Changing the items. ----

    struct Append : QuickFromForms<Append> {
        static constexpr const char *name = "append";
        template <typename Forms>
        static void forms(Forms &forms) {
            forms.add([](Self self, T value) { list::append(storage(self), value); });
        }
        static void refine(PyObject *const *args, Py_ssize_t nargs) {
            Arguments::template refuse_element<0>(name, args, nargs);
        }
    };

    struct Extend : QuickFromForms<Extend> {
        static constexpr const char *name = "extend";
        template <typename Forms>
        static void forms(Forms &forms) {
            forms.add([](Self self, const Iterable &iterable) { extend(self.object, iterable.object.ptr()); });
        }
        static void extend(PyObject *self, PyObject *iterable) {
            const Vector more = take_items(iterable);
            list::extend(storage(self), more);
        }
    };

    // v += iterable: extend, then the vector itself.
    struct InPlaceAdd : QuickFromForms<InPlaceAdd> {
        static constexpr const char *name = "__iadd__";
        template <typename Forms>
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
        // Hand-written: another operand than a vector is list's TypeError, which no form says.
        static PyObject *quick(PyObject *self, PyObject *const *args, Py_ssize_t nargs) {
            PyObject *const answer = quick_from_forms<Add>(self, args, nargs);
            if (answer != not_mine || nargs != 1) {
                return answer;
            }
            PyErr_Format(PyExc_TypeError, "can only concatenate %s (not \"%.200s\") to %s", Traits::class_name,
                         Py_TYPE(args[0])->tp_name, Traits::class_name);
            return nullptr;
        }
        template <typename Forms>
        static void forms(Forms &forms) {
            forms.add([](Self self, const Vector &other) { return list::concatenate(Type::items(self.object), other); });
        }
    };

    // v * n, n * v and v *= n: the items repeated n times, as for a list;
    // n is a RepeatCount (its __index__ run before the vector is read).
    // (The operators reach the sequence slots of vector_type.hpp, to which
    // the interpreter gives the count converted.)
    struct Repeat {
        // The items repeated n times, a new vector: the one route of the
        // methods and of the class's sequence slot.
        static PyObject *repeat(PyObject *self, Py_ssize_t n) {
            return Type::wrap(list::repeat(Type::items(self), n)).release().ptr();
        }
    };

    // v * n (__mul__) and n * v (__rmul__), the same repetition.
    template <bool Reflected>
    struct Multiply : QuickFromForms<Multiply<Reflected>> {
        static constexpr const char *name = Reflected ? "__rmul__" : "__mul__";
        template <typename Forms>
        static void forms(Forms &forms) {
            forms.add([](Self self, RepeatCount count) { return list::repeat(Type::items(self.object), count.value); });
        }
    };

    struct InPlaceMultiply : QuickFromForms<InPlaceMultiply> {
        static constexpr const char *name = "__imul__";
        // The items repeated n times in place, and the vector: the one route
        // of the method and of the class's sequence slot.
        static PyObject *repeat(PyObject *self, Py_ssize_t n) {
            list::repeat_in_place(storage(self), n);
            Py_INCREF(self);
            return self;
        }
        template <typename Forms>
        static void forms(Forms &forms) {
            forms.add([](Self self, RepeatCount count) {
                    list::repeat_in_place(storage(self), count.value);
                    return VectorResult<T>{py::reinterpret_borrow<py::object>(self.object)};
                });
        }
    };

    struct Insert : QuickFromForms<Insert> {
        static constexpr const char *name = "insert";
        template <typename Forms>
        static void forms(Forms &forms) {
            forms.add([](Self self, Py_ssize_t index, T value) { list::insert(storage(self), index, value); });
        }
        static void refine(PyObject *const *args, Py_ssize_t nargs) {
            Arguments::template refuse_element<1>(name, args, nargs);
        }
    };

    struct Pop : QuickFromForms<Pop> {
        static constexpr const char *name = "pop";
        template <typename Forms>
        static void forms(Forms &forms) {
            forms.add([](Self self, Py_ssize_t index) { return list::pop(storage(self), index); });
        }
    };

    struct Remove : QuickFromForms<Remove> {
        static constexpr const char *name = "remove";
        template <typename Forms>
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

    struct Reverse : QuickFromForms<Reverse> {
        static constexpr const char *name = "reverse";
        template <typename Forms>
        static void forms(Forms &forms) {
            forms.add([](Self self) { list::reverse(storage(self)); });
        }
    };

    struct Clear : QuickFromForms<Clear> {
        static constexpr const char *name = "clear";
        template <typename Forms>
        static void forms(Forms &forms) {
            forms.add([](Self self) { list::clear(storage(self)); });
        }
    };

    // ---- Reading out. ----

    // v.copy(): a new vector of the class itself (for a subclass too, as
    // list.copy() gives a list) with the same items; copy.copy(v) keeps
    // the subclass and its attributes.
    struct CopyItems : QuickFromForms<CopyItems> {
        static constexpr const char *name = "copy";
        template <typename Forms>
        static void forms(Forms &forms) {
            forms.add([](Self self) { return list::copy_elements(Type::items(self.object)); });
        }
    };

    // The items as Python floats or ints, exactly (the repr rounds floats to
    // six significant digits), as array.array's tolist().  The elements are
    // copied first: making the Python numbers may run finalisers that
    // change the vector.
    struct ToList : QuickFromForms<ToList> {
        static constexpr const char *name = "tolist";
        template <typename Forms>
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
    struct Array : QuickFromForms<Array> {
        static constexpr const char *name = "__array__";
        template <typename Forms>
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
        table.add<CopyItems, ToList, Array>();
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
    static MethodTable &table = never_destroyed<MethodTable>(std::move(records));  // the class's definitions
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
