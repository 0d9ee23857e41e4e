// The vector classes themselves: VectorType<T> makes the heap type whose
// instances own one list::Storage<T>, with its slots grouped by protocol,
// its buffer export and its iterator class.  The methods it is created with
// come from a MethodTable (vector_methods.hpp); the slots that have a
// method's meaning (v[k], v[k] = x, x in v, repr, __init__) answer through
// that method, quick path and overloads alike.
//
// Its contract, the one CPython's list and bytearray keep:
//   - No Python code (an argument's __index__ or __float__, an iterable, a
//     finaliser started by an allocation) runs between reading the vector
//     and using what was read: arguments are converted first, then one
//     list operation runs, then its result is wrapped.
//   - The export rule of list_ops.hpp: while a buffer export lives, the
//     length cannot change.
//   - An iterator holds the vector and an index and re-reads the length at
//     every step, so it follows a vector that grows or shrinks under it.
//   - `__new__` alone gives an empty vector, as list.__new__ does; an
//     instance cannot be relabelled as another vector class (CPython
//     refuses the `__class__` assignment, the layouts being unrelated).
//
//   VectorType<double>::create(module, doc, methods.definitions());
#pragma once

#include <pybind11/pybind11.h>
#include <structmember.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <sstream>
#include <string>
#include <utility>

#include "elements.hpp"
#include "list_ops.hpp"
#include "never_destroyed.hpp"
#include "dispatch.hpp"

namespace vantor::binding {

template <typename T>
struct VectorMethods;

template <typename T>
class VectorType {
public:
    using Vector = vantor::Vector<T>;
    using Storage = list::Storage<T>;
    using Traits = ElementTraits<T>;

    static bool is_instance(PyObject *object) { return PyObject_TypeCheck(object, type_) != 0; }
    static PyTypeObject *type() { return type_; }

    static Storage &storage(PyObject *self) {
        return *std::launder(reinterpret_cast<Storage *>(object(self).storage));
    }
    static Vector &items(PyObject *self) { return storage(self).items; }

    // A new instance of the class that owns `vector`.
    static py::object wrap(Vector &&vector) {
        auto self = py::reinterpret_steal<py::object>(new_instance(type_, nullptr, nullptr));
        if (!self) {
            throw py::error_already_set();
        }
        items(self.ptr()) = std::move(vector);
        return self;
    }

    // A new, empty instance of `subtype`, as __new__ makes it.
    static PyObject *new_instance(PyTypeObject *subtype, PyObject *, PyObject *) {
        PyObject *const self = subtype->tp_alloc(subtype, 0);
        if (self != nullptr) {
            new (object(self).storage) Storage();
        }
        return self;
    }

    // A new iterator over the items, first to last or (`reversed`) last to first.
    static PyObject *new_iterator(PyObject *self, bool reversed = false) {
        Iterator *const iterator = PyObject_GC_New(Iterator, reversed ? reverse_iterator_type_ : iterator_type_);
        if (iterator == nullptr) {
            return nullptr;
        }
        Py_INCREF(self);
        iterator->vector = self;
        iterator->index = reversed ? length(self) - 1 : 0;
        iterator->step = reversed ? -1 : 1;
        PyObject_GC_Track(iterator);
        return reinterpret_cast<PyObject *>(iterator);
    }

    // The class's text: the class name, then the items in square brackets;
    // past `repr_items` items the first and last three, "..." between them.
    static std::string repr(PyObject *self) {
        std::ostringstream text;
        text << Traits::class_name << '[';
        const Vector &vector = items(self);
        const bool shortened = vector.size() > repr_items;
        for (std::size_t i = 0; i < vector.size(); ++i) {
            if (shortened && i == 3) {
                text << ", ...";
                i = vector.size() - 3;
            }
            text << (i != 0 ? ", " : "") << vector[i];
        }
        text << ']';
        return text.str();
    }
    static constexpr std::size_t repr_items = 1000;

    // Creates the class, with `doc` as its doc text (which may start with
    // its text signature) and `methods` as its method table, and its
    // iterator classes, and adds the class to `module`.
    static void create(py::module_ &module, const char *doc, PyMethodDef *methods);

private:
    struct Object {
        PyObject_HEAD
        PyObject *weakrefs;
        Py_ssize_t export_shape;  // the shape of every live export (the length cannot change)
        alignas(Storage) unsigned char storage[sizeof(Storage)];
    };

    struct Iterator {
        PyObject_HEAD
        PyObject *vector;  // null once exhausted
        Py_ssize_t index;  // of the next item
        Py_ssize_t step;   // 1, or -1 for a reverse iterator
    };

    using Methods = VectorMethods<T>;

    static inline PyTypeObject *type_ = nullptr;
    static inline PyTypeObject *iterator_type_ = nullptr;
    static inline PyTypeObject *reverse_iterator_type_ = nullptr;
    static inline Py_ssize_t item_stride_ = sizeof(T);
    static inline char format_[] = {py::format_descriptor<T>::c, '\0'};
    static inline char empty_block_[1] = {};

    static Object &object(PyObject *self) { return *reinterpret_cast<Object *>(self); }
    static Py_ssize_t length(PyObject *self) { return static_cast<Py_ssize_t>(items(self).size()); }

    // ---- Lifecycle. ----

    static void dealloc(PyObject *self) {
        PyTypeObject *const type = Py_TYPE(self);
        if (object(self).weakrefs != nullptr) {
            PyObject_ClearWeakRefs(self);
        }
        storage(self).~Storage();
        type->tp_free(self);
        Py_DECREF(type);
    }

#ifdef PYPY_VERSION
    // PyPy lets `__class__` be assigned between classes whose C layouts
    // differ: the vector refuses any class but its own vector class and its
    // subclasses, with CPython's words.
    static int set_attribute(PyObject *self, PyObject *name, PyObject *value) {
        if (value != nullptr && PyUnicode_Check(name) && PyUnicode_CompareWithASCIIString(name, "__class__") == 0 &&
            PyType_Check(value) && !PyType_IsSubtype(reinterpret_cast<PyTypeObject *>(value), type_)) {
            PyErr_Format(PyExc_TypeError, "__class__ assignment: '%s' object layout differs from '%s'",
                         reinterpret_cast<PyTypeObject *>(value)->tp_name, Py_TYPE(self)->tp_name);
            return -1;
        }
        return PyObject_GenericSetAttr(self, name, value);
    }
#endif

    // __init__: keywords go straight to the overloads, which refuse them,
    // unless the method ignores them (a class with a __new__ of its own).
    static int init(PyObject *self, PyObject *args, PyObject *kwargs) {
        using Entry = Dispatch<&Methods::Init::quick>;
        if (kwargs == nullptr || PyDict_GET_SIZE(kwargs) == 0 || Methods::Init::ignores_keywords(self)) {
            return status_of(Entry::call(self, &PyTuple_GET_ITEM(args, 0), PyTuple_GET_SIZE(args), nullptr));
        }
        PyObject *const with_self = PyTuple_New(PyTuple_GET_SIZE(args) + 1);
        if (with_self == nullptr) {
            return -1;
        }
        Py_INCREF(self);
        PyTuple_SET_ITEM(with_self, 0, self);
        for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(args); ++i) {
            Py_INCREF(PyTuple_GET_ITEM(args, i));
            PyTuple_SET_ITEM(with_self, i + 1, PyTuple_GET_ITEM(args, i));
        }
        const int status = status_of(PyObject_Call(Entry::overloads, with_self, kwargs));
        Py_DECREF(with_self);
        return status;
    }

    // ---- Sequence and mapping. ----

    static Py_ssize_t length_slot(PyObject *self) { return length(self); }

    // The interpreter has already counted a negative index from the end:
    // one still negative is out of range.
    static PyObject *item_slot(PyObject *self, Py_ssize_t index) {
        return guarded<PyObject *>(nullptr, [&] {
            if (index < 0) {
                throw std::out_of_range("vector index out of range");
            }
            return Methods::GetItem::item(self, index);
        });
    }

    static int assign_item_slot(PyObject *self, Py_ssize_t index, PyObject *value) {
        if (index < 0) {
            PyErr_SetString(PyExc_IndexError, "vector assignment index out of range");
            return -1;
        }
        PyObject *const key = PyLong_FromSsize_t(index);
        if (key == nullptr) {
            return -1;
        }
        const int status = assign_subscript_slot(self, key, value);
        Py_DECREF(key);
        return status;
    }

    // v[i] with an int i: the commonest subscript, without the method's
    // dispatch; every other key goes through __getitem__.
    static PyObject *subscript_slot(PyObject *self, PyObject *key) {
        if (PyLong_CheckExact(key)) {
            const Py_ssize_t index = PyLong_AsSsize_t(key);
            if (index != -1 || !PyErr_Occurred()) {
                return guarded<PyObject *>(nullptr, [&] { return Methods::GetItem::item(self, index); });
            }
            PyErr_Clear();  // too large for an index: __getitem__ says so
        }
        return binary_slot<&Methods::GetItem::quick>(self, key);
    }

    // v[i] = x with an int i and a plain x likewise; del v[k] and every
    // other assignment through __delitem__ and __setitem__.
    static int assign_subscript_slot(PyObject *self, PyObject *key, PyObject *value) {
        T element{};
        if (value != nullptr && PyLong_CheckExact(key) && Traits::from_plain(value, element)) {
            const Py_ssize_t index = PyLong_AsSsize_t(key);
            if (index != -1 || !PyErr_Occurred()) {
                return guarded(-1, [&] { return Methods::SetItem::assign_item(self, index, element), 0; });
            }
            PyErr_Clear();
        }
        if (value == nullptr) {
            return status_of(binary_slot<&Methods::DelItem::quick>(self, key));
        }
        PyObject *const args[] = {key, value};
        return status_of(Dispatch<&Methods::SetItem::quick>::call(self, args, 2, nullptr));
    }

    static int contains_slot(PyObject *self, PyObject *value) {
        PyObject *const result = binary_slot<&Methods::Contains::quick>(self, value);
        if (result == nullptr) {
            return -1;
        }
        const int truth = PyObject_IsTrue(result);
        Py_DECREF(result);
        return truth;
    }

    // ---- Number. ----

    static int bool_slot(PyObject *self) { return items(self).empty() ? 0 : 1; }

    // v + w, v * n, n * v and v *= n as a list's: sequence slots, which the
    // interpreter tries after the other operand's number slots, so that a
    // NumPy array adds and multiplies element-wise (as with array.array)
    // and a NumPy integer repeats; anything else raises list's TypeError.
    // The count comes converted by the interpreter's __index__, clamped.
    static PyObject *concat_slot(PyObject *self, PyObject *other) {
        return binary_slot<&Methods::Add::quick>(self, other);
    }

    static PyObject *repeat_slot(PyObject *self, Py_ssize_t count) {
        return guarded<PyObject *>(nullptr, [&] { return Methods::Repeat::repeat(self, count); });
    }

    static PyObject *inplace_repeat_slot(PyObject *self, Py_ssize_t count) {
        return guarded<PyObject *>(nullptr, [&] { return Methods::InPlaceMultiply::repeat(self, count); });
    }

    // ---- Comparison: between vectors of this class, as lists compare. ----

    static PyObject *richcompare(PyObject *self, PyObject *other, int op) {
        if (!is_instance(self) || !is_instance(other)) {
            Py_RETURN_NOTIMPLEMENTED;
        }
        static constexpr list::Comparison comparisons[] = {
            list::Comparison::less,      list::Comparison::less_equal, list::Comparison::equal,
            list::Comparison::not_equal, list::Comparison::greater,    list::Comparison::greater_equal,
        };  // in the order of Py_LT ... Py_GE
        if (op < Py_LT || op > Py_GE) {
            Py_RETURN_NOTIMPLEMENTED;
        }
        return PyBool_FromLong(list::compare(items(self), items(other), comparisons[op]) ? 1 : 0);
    }

    // ---- Iteration. ----

    static PyObject *forward_iterator(PyObject *self) { return new_iterator(self); }

    static PyObject *iterator_next(PyObject *self) {
        Iterator &iterator = *reinterpret_cast<Iterator *>(self);
        if (iterator.vector == nullptr) {
            return nullptr;
        }
        if (iterator.index >= 0 && iterator.index < length(iterator.vector)) {
            const T item = items(iterator.vector)[static_cast<std::size_t>(iterator.index)];
            iterator.index += iterator.step;
            return Traits::to_python(item);
        }
        Py_CLEAR(iterator.vector);  // exhausted for good, as a list iterator
        return nullptr;
    }

    static PyObject *iterator_length_hint(PyObject *self, PyObject *) {
        const Iterator &iterator = *reinterpret_cast<Iterator *>(self);
        Py_ssize_t left = 0;
        if (iterator.vector != nullptr && iterator.index < length(iterator.vector)) {
            left = iterator.step > 0 ? length(iterator.vector) - iterator.index : iterator.index + 1;
        }
        return PyLong_FromSsize_t(left > 0 ? left : 0);
    }

    // pickle and copy: (iter, (vector,), index) or (reversed, (vector,),
    // index), which makes a new iterator and resumes it where this one
    // stands; an exhausted one gives iter(vector of nothing), as a list
    // iterator gives iter([]).
    static PyObject *iterator_reduce(PyObject *self, PyObject *) {
        Iterator &iterator = *reinterpret_cast<Iterator *>(self);
        return guarded<PyObject *>(nullptr, [&] {
            // The builtin first: looking it up may run Python code, which
            // may advance or exhaust this iterator.
            const py::module_ builtins = py::module_::import("builtins");
            const py::object make = builtins.attr(iterator.step > 0 ? "iter" : "reversed");
            if (iterator.vector == nullptr) {
                const py::object nothing = wrap(Vector());
                return py::make_tuple(builtins.attr("iter"), py::make_tuple(nothing)).release().ptr();
            }
            const auto vector = py::reinterpret_borrow<py::object>(iterator.vector);
            const Py_ssize_t index = iterator.index;
            return py::make_tuple(make, py::make_tuple(vector), index).release().ptr();
        });
    }

    // Resumes at `state`, an int clamped as a list iterator clamps it: to
    // the first item, or past the last (exhausted); a reverse iterator's to
    // the last item, or before the first.  An exhausted iterator stays so.
    // An int beyond the index range is list's OverflowError.
    static PyObject *iterator_setstate(PyObject *self, PyObject *state) {
        if (!PyLong_Check(state)) {
            PyErr_Format(PyExc_TypeError, "the state of a %s iterator must be an int, not '%.200s'",
                         Traits::class_name, Py_TYPE(state)->tp_name);
            return nullptr;
        }
        const Py_ssize_t index = PyLong_AsSsize_t(state);  // an int's value: no Python code
        if (index == -1 && PyErr_Occurred()) {
            return nullptr;
        }
        Iterator &iterator = *reinterpret_cast<Iterator *>(self);
        if (iterator.vector != nullptr) {
            const Py_ssize_t size = length(iterator.vector);
            const Py_ssize_t low = iterator.step > 0 ? 0 : -1;
            const Py_ssize_t high = iterator.step > 0 ? size : size - 1;
            iterator.index = index < low ? low : (index > high ? high : index);
        }
        Py_RETURN_NONE;
    }

    static int iterator_traverse(PyObject *self, visitproc visit, void *arg) {
        Py_VISIT(Py_TYPE(self));
        Py_VISIT(reinterpret_cast<Iterator *>(self)->vector);
        return 0;
    }

    static int iterator_clear(PyObject *self) {
        Py_CLEAR(reinterpret_cast<Iterator *>(self)->vector);
        return 0;
    }

    static void iterator_dealloc(PyObject *self) {
        PyTypeObject *const type = Py_TYPE(self);
        PyObject_GC_UnTrack(self);
        Py_CLEAR(reinterpret_cast<Iterator *>(self)->vector);
        PyObject_GC_Del(self);
        Py_DECREF(type);
    }

    // ---- Buffer: the elements in place, one-dimensional and writable. ----

    static int get_buffer(PyObject *self, Py_buffer *view, int flags) {
        Object &instance = object(self);
        Vector &vector = items(self);
        instance.export_shape = length(self);
        view->obj = self;
        Py_INCREF(self);
        view->buf = vector.empty() ? static_cast<void *>(empty_block_) : static_cast<void *>(vector.data());
        view->len = instance.export_shape * static_cast<Py_ssize_t>(sizeof(T));
        view->readonly = 0;
        view->itemsize = sizeof(T);
        view->format = (flags & PyBUF_FORMAT) == PyBUF_FORMAT ? format_ : nullptr;
        view->ndim = 1;
        view->shape = (flags & PyBUF_ND) == PyBUF_ND ? &instance.export_shape : nullptr;
        view->strides = (flags & PyBUF_STRIDES) == PyBUF_STRIDES ? &item_stride_ : nullptr;
        view->suboffsets = nullptr;
        view->internal = nullptr;
        ++storage(self).exports;
        return 0;
    }

    static void release_buffer(PyObject *self, Py_buffer *) { --storage(self).exports; }

    template <typename Function>
    static void *slot(Function function) {
        return reinterpret_cast<void *>(function);
    }
};

template <typename T>
void VectorType<T>::create(py::module_ &module, const char *doc, PyMethodDef *methods) {
    static PyMemberDef members[] = {
        {"__weaklistoffset__", T_PYSSIZET, static_cast<Py_ssize_t>(offsetof(Object, weakrefs)), READONLY, nullptr},
        {nullptr, 0, 0, 0, nullptr},
    };
    static PyType_Slot slots[] = {
        {Py_tp_new, slot(new_instance)},
        {Py_tp_init, slot(init)},
        {Py_tp_dealloc, slot(dealloc)},
#ifdef PYPY_VERSION
        {Py_tp_setattro, slot(set_attribute)},
#endif
        {Py_tp_repr, slot(unary_slot<&Methods::Repr::quick>)},
        {Py_tp_hash, slot(PyObject_HashNotImplemented)},
        {Py_tp_methods, methods},
        {Py_tp_members, members},
        {Py_tp_doc, const_cast<char *>(doc)},
        {Py_sq_length, slot(length_slot)},
        {Py_sq_item, slot(item_slot)},
        {Py_sq_ass_item, slot(assign_item_slot)},
        {Py_sq_contains, slot(contains_slot)},
        {Py_mp_length, slot(length_slot)},
        {Py_mp_subscript, slot(subscript_slot)},
        {Py_mp_ass_subscript, slot(assign_subscript_slot)},
        {Py_nb_bool, slot(bool_slot)},
        {Py_nb_inplace_add, slot(binary_slot<&Methods::InPlaceAdd::quick>)},
        {Py_sq_concat, slot(concat_slot)},
        {Py_sq_repeat, slot(repeat_slot)},
        {Py_sq_inplace_repeat, slot(inplace_repeat_slot)},
        {Py_tp_iter, slot(forward_iterator)},
        {Py_bf_getbuffer, slot(get_buffer)},
        {Py_bf_releasebuffer, slot(release_buffer)},
        {0, nullptr},
    };
    static const std::string &name = never_destroyed<std::string>(std::string("vantor_pybind.") + Traits::class_name);
    static PyType_Spec spec = {name.c_str(), static_cast<int>(sizeof(Object)), 0,
                               Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, slots};
    auto type = py::reinterpret_steal<py::object>(PyType_FromSpec(&spec));
    if (!type) {
        throw py::error_already_set();
    }
    type_ = reinterpret_cast<PyTypeObject *>(type.ptr());
    // The class keeps the whole doc, text signature included, for its
    // __text_signature__ (its __doc__ has none); the type frees it.
    // CPython's PyType_FromSpec stores a copy of the doc of its own, which is
    // replaced; PyPy's stores the pointer it was given, `doc` itself, which
    // belongs to the caller and is never freed here.
    const std::size_t doc_size = std::strlen(doc) + 1;
    auto *const whole_doc = static_cast<char *>(PyObject_Malloc(doc_size));
    if (whole_doc == nullptr) {
        throw std::bad_alloc();
    }
    std::memcpy(whole_doc, doc, doc_size);
    if (type_->tp_doc != doc) {
        PyObject_Free(const_cast<char *>(type_->tp_doc));
    }
    type_->tp_doc = whole_doc;
    // The comparison, set after the type is ready so that it gains no
    // generic wrappers: __eq__ ... __ge__ are its methods.  (A subclass
    // finds them in the class's dict and compares through them.)
    type_->tp_richcompare = richcompare;
    PyType_Modified(type_);

    static PyMethodDef iterator_methods[] = {
        {"__length_hint__", iterator_length_hint, METH_NOARGS, "Private method returning an estimate of len(list(it))."},
        {"__reduce__", iterator_reduce, METH_NOARGS, "Return state information for pickling."},
        {"__setstate__", iterator_setstate, METH_O, "Set state information for unpickling."},
        {nullptr, nullptr, 0, nullptr},
    };
    static PyType_Slot iterator_slots[] = {
        {Py_tp_dealloc, slot(iterator_dealloc)},
        {Py_tp_traverse, slot(iterator_traverse)},
        {Py_tp_clear, slot(iterator_clear)},
        {Py_tp_iter, slot(PyObject_SelfIter)},
        {Py_tp_iternext, slot(iterator_next)},
        {Py_tp_methods, iterator_methods},
        {0, nullptr},
    };
    static PyType_Spec iterator_spec = {"vantor_pybind.iterator", static_cast<int>(sizeof(Iterator)), 0,
                                        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC, iterator_slots};
    static PyType_Spec reverse_iterator_spec = {"vantor_pybind.reverse_iterator", static_cast<int>(sizeof(Iterator)),
                                                0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC, iterator_slots};
    for (auto [spec, made] : {std::pair{&iterator_spec, &iterator_type_}, {&reverse_iterator_spec, &reverse_iterator_type_}}) {
        PyObject *const iterator_type = PyType_FromSpec(spec);
        if (iterator_type == nullptr) {
            throw py::error_already_set();
        }
        *made = reinterpret_cast<PyTypeObject *>(iterator_type);
        (*made)->tp_new = nullptr;  // made by iter(vector) and reversed(vector) only
    }

    module.add_object(Traits::class_name, type.release());
}

}  // namespace vantor::binding
