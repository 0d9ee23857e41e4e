// The vector classes' methods as Python sees them, each declared once: its
// forms in the order they are tried, each form's sentence, parameters
// (name, type as the docs write it, description, default, and where the
// stubs differ their type and default) and return type.  {cls} stands for
// the class's name, {element} for its element type as signatures write it
// and {dtype} for NumPy's name of it (docstring::expand).
//
// Plain C++: the module renders each method's __doc__ and text signature
// from these records and binds its forms' functions to them
// (vector_methods.hpp, which must add the forms in this order and whose
// functions' C++ types must convert as these types say: the binding checks
// both); the build writes the type stubs from them (write_stubs.cpp).
//
// Buffer, Iterable and object are the binding layer's names; the docs'
// "int" is what pybind11 shows for an index or count, which the stubs widen
// to SupportsIndex where any object with __index__ is taken.
#pragma once

#include <vector>

#include "method_record.hpp"

namespace vantor::binding {

// The vector classes: name, element type as signatures write it, NumPy's
// name of that type (the module checks them against its element traits).
inline const std::vector<docstring::ClassNames> &vector_class_names() {
    // One row fills all three placeholders together, so its strings have to agree with one
    // another. With the second row "vantor_pybind.{cls}" becomes "vantor_pybind.VectorInt",
    // "Iterator[{element}]" becomes "Iterator[int]" and "numpy.dtype[numpy.{dtype}]" becomes
    // "numpy.dtype[numpy.int32]". The last two rows share the element name "int", so that field
    // cannot identify a class: the class's name or NumPy's name has to. The table is built on the
    // first call; C++ makes other threads that call meanwhile wait until it is complete, and as
    // the function is inline, the sources of one binary share a single table.
    static const std::vector<docstring::ClassNames> classes = {
        {"VectorDouble", "float", "float64"},
        {"VectorInt", "int", "int32"},
        {"VectorULongInt", "int", "uint64"},
    };
    // A reference to the static table, not a copy: it stays valid after the call, and so do
    // references to its rows, because a const vector never reallocates. It ends with the other
    // static objects at exit, so code that runs later than that, such as the destructor of a
    // static built before this table, must not read it.
    return classes;
}

// The order of forms within a method is behaviour, not layout: the first form whose arguments load
// runs, so a later one sees only the calls that those before it refuse. For v[2], __getitem__'s
// slice form refuses the int and the index form takes it; for v[1:3] = items, __setitem__'s index
// form refuses the slice, which has no number protocol, and the second form runs. In __init__ the
// buffer form stands before the iterable one, so a NumPy array of the element type, which is
// iterable too, is copied as a buffer; swapped, it would be converted item by item.
inline const std::vector<docstring::MethodRecord> &vector_method_records() {
    // A parameter's fields go by position: name, documented type, description, default, stub type,
    // stub default. A default is needed where a call may leave the argument out: v.pop() passes
    // none, so its form runs with -1, the last item, and v.index(x) looks from 0 to
    // 9223372036854775807, which is 2^63 - 1, the largest 64-bit Py_ssize_t; one more would be out
    // of range and refused as an index. A form's return type may likewise be followed by the
    // stubs' own: __iadd__ and __imul__ say "Self" there, so a subclass keeps its type, while copy
    // says "{cls}", as it returns the class itself.
    static const std::vector<docstring::MethodRecord> methods = {
        {"__init__",
         {
             {"Copy the items of a one-dimensional buffer whose format is the element type's",
              {{"buffer", "Buffer", "A one-dimensional buffer of the element type, such as a NumPy array"}},
              "None"},
             {"Create an empty vector",
              {},
              "None"},
             {"Copy another vector of the same class",
              {{"other", "vantor_pybind.{cls}", "The vector to copy", "", "{cls}", ""}},
              "None"},
             {"Create a vector of the items of an iterable, each converted to the element type",
              {{"iterable", "Iterable", "Numbers, each converted to the element type", "", "Iterable[{element}]", ""}},
              "None"}},
         "($self, iterable=(), /)",
         "",
         {1, 2, 0, 3}},
        {"__len__",
         {
             {"Return the number of items",
              {},
              "int"}}},
        {"__bool__",
         {
             {"Return whether the vector holds any item",
              {},
              "bool"}}},
        {"__getitem__",
         {
             {"Return a new vector of the items a slice selects",
              {{"slice", "slice", "The slice of items to copy"}},
              "vantor_pybind.{cls}", "{cls}"},
             {"Return the item at an index",
              {{"index", "int", "The item's index; a negative index counts from the end"}},
              "{element}"}},
         "",
         "",
         {1, 0}},
        {"__setitem__",
         {
             {"Assign the item at an index",
              {{"index", "int", "The item's index; a negative index counts from the end"},
               {"value", "{element}", "The new value"}},
              "None"},
             {"Replace the items a slice selects by the items of an iterable, as for a list",
              {{"slice", "slice", "The slice of items to replace"},
               {"values", "Iterable", "Numbers, each converted to the element type: any number of them for a slice whose step is 1, else as many as the slice selects", "", "Iterable[{element}]", ""}},
              "None"}}},
        {"__delitem__",
         {
             {"Delete the item at an index",
              {{"index", "int", "The item's index; a negative index counts from the end"}},
              "None"},
             {"Delete the items a slice selects",
              {{"slice", "slice", "The slice of items to delete"}},
              "None"}}},
        {"__iter__",
         {
             {"Return an iterator over the items",
              {},
              "Iterator[{element}]"}}},
        {"__reversed__",
         {
             {"Return an iterator over the items, last to first",
              {},
              "Iterator[{element}]"}}},
        {"__contains__",
         {
             {"Return whether an item equals value",
              {{"value", "object", "The value to look for"}},
              "bool"}}},
        {"count",
         {
             {"Return the number of items equal to value",
              {{"value", "object", "The value to count"}},
              "int"}},
         "",
         "Any value may be looked for, as in a list; one that no element equals is absent."},
        {"index",
         {
             {"Return the index of the first item equal to value; ValueError when there is none",
              {{"value", "object", "The value to look for"},
               {"start", "int", "Where to start looking; a negative index counts from the end", "0", "SupportsIndex", ""},
               {"stop", "int", "Where to stop looking; a negative index counts from the end", "9223372036854775807", "SupportsIndex", "..."}},
              "int"}},
         "($self, value, start=0, stop=sys.maxsize, /)"},
        {"__eq__",
         {
             {"Return whether both vectors hold equal items in the same order",
              {{"other", "vantor_pybind.{cls}", "The vector to compare with", "", "object", ""}},
              "bool"}}},
        {"__ne__",
         {
             {"Return whether the vectors differ in length or in any item",
              {{"other", "vantor_pybind.{cls}", "The vector to compare with", "", "object", ""}},
              "bool"}}},
        {"__lt__",
         {
             {"Return whether the items come before other's, in the order of lists",
              {{"other", "vantor_pybind.{cls}", "The vector to compare with", "", "{cls}", ""}},
              "bool"}},
         "",
         "Lexicographic order, as between lists: against a vector of the class only."},
        {"__le__",
         {
             {"Return whether the items come before other's or equal them, in the order of lists",
              {{"other", "vantor_pybind.{cls}", "The vector to compare with", "", "{cls}", ""}},
              "bool"}}},
        {"__gt__",
         {
             {"Return whether the items come after other's, in the order of lists",
              {{"other", "vantor_pybind.{cls}", "The vector to compare with", "", "{cls}", ""}},
              "bool"}}},
        {"__ge__",
         {
             {"Return whether the items come after other's or equal them, in the order of lists",
              {{"other", "vantor_pybind.{cls}", "The vector to compare with", "", "{cls}", ""}},
              "bool"}}},
        {"__repr__",
         {
             {"Return the class's name and the items in square brackets",
              {},
              "str"}}},
        {"__sizeof__",
         {
             {"Return the bytes the vector takes: the object and the storage of its elements",
              {},
              "int"}}},
        {"append",
         {
             {"Add an item to the end of the list",
              {{"value", "{element}", "The value to add"}},
              "None"}}},
        {"extend",
         {
             {"Extend the list by appending all the items of an iterable",
              {{"iterable", "Iterable", "Numbers to add, each converted to the element type", "", "Iterable[{element}]", ""}},
              "None"}}},
        {"__iadd__",
         {
             {"Extend the vector by the items of an iterable, as extend does, and return it",
              {{"iterable", "Iterable", "Numbers to add, each converted to the element type", "", "Iterable[{element}]", ""}},
              "vantor_pybind.{cls}", "Self"}}},
        {"__add__",
         {
             {"Return a new vector of the items of both vectors, as + joins lists",
              {{"other", "vantor_pybind.{cls}", "The vector whose items follow", "", "{cls}", ""}},
              "vantor_pybind.{cls}", "{cls}"}},
         "",
         "Concatenation and repetition, as for a list (not element-wise)."},
        {"__mul__",
         {
             {"Return a new vector of the items repeated count times, as * repeats a list",
              {{"count", "int", "How many times the items are repeated; none for 0 or less", "", "SupportsIndex", ""}},
              "vantor_pybind.{cls}", "{cls}"}}},
        {"__rmul__",
         {
             {"Return a new vector of the items repeated count times, as count * list does",
              {{"count", "int", "How many times the items are repeated; none for 0 or less", "", "SupportsIndex", ""}},
              "vantor_pybind.{cls}", "{cls}"}}},
        {"__imul__",
         {
             {"Repeat the items count times in place and return the vector",
              {{"count", "int", "How many times the items are repeated; none for 0 or less", "", "SupportsIndex", ""}},
              "vantor_pybind.{cls}", "Self"}}},
        {"insert",
         {
             {"Insert an item before an index",
              {{"index", "int", "The index to insert before; a negative index counts from the end, and one past either end inserts at that end"},
               {"value", "{element}", "The value to insert"}},
              "None"}}},
        {"pop",
         {
             {"Remove and return the item at an index, the last by default",
              {{"index", "int", "The item's index; a negative index counts from the end", "-1", "int", ""}},
              "{element}"}}},
        {"remove",
         {
             {"Remove the first item equal to value; ValueError when there is none",
              {{"value", "object", "The value to remove"}},
              "None"}}},
        {"reverse",
         {
             {"Reverse the items in place",
              {},
              "None"}}},
        {"clear",
         {
             {"Remove every item",
              {},
              "None"}}},
        {"__reduce_ex__",
         {
             {"Return how pickle rebuilds the vector: the elements' bytes, or from protocol 5 on a buffer over the elements, which pickle may hand out of band",
              {{"protocol", "int", "The pickle protocol", "", "SupportsIndex", ""}},
              "tuple", "tuple[Any, ...]"}},
         "",
         "Pickling (every protocol; from 5 on the elements may travel out of band) and copying, by a direct copy of the elements."},
        {"__setstate__",
         {
             {"Restore the elements (and attributes) that __reduce_ex__ saved",
              {{"state", "object", "The state that __reduce_ex__ returned"}},
              "None"}}},
        {"__copy__",
         {
             {"Return a new vector of the same class with the same items",
              {},
              "vantor_pybind.{cls}", "{cls}"}}},
        {"__deepcopy__",
         {
             {"Return a new vector of the same class with the same items",
              {{"memo", "dict", "The copy module's record of the objects already copied", "", "dict[int, Any]", ""}},
              "vantor_pybind.{cls}", "{cls}"}}},
        {"copy",
         {
             {"Return a shallow copy: a new vector of this class with the same items",
              {},
              "vantor_pybind.{cls}", "{cls}"}},
         "",
         "A new vector of the same items, as list's copy(): of the class itself, for a subclass too."},
        {"tolist",
         {
             {"Return the items as a list of Python numbers, each exactly the element's value",
              {},
              "list[{element}]"}},
         "",
         "The items as exact Python numbers, as array.array's tolist()."},
        {"__array__",
         {
             {"Return a NumPy array of the items: a view sharing the vector's memory, or a copy",
              {{"dtype", "object", "The array's dtype; None for the element type's", "None", "object", ""},
               {"copy", "object", "True for a copy, False for a view only, None for a view if the dtype allows", "None", "object", ""}},
              "object", "numpy.ndarray[tuple[int], numpy.dtype[numpy.{dtype}]]", false}},
         "",
         "NumPy's view: numpy.asarray(v) reads the buffer, and NumPy's typing reads the dtype from __array__ (NumPy is imported by the call only)."},
    };
    // The strings leave here with their placeholders still in them, since one table serves all the
    // vector classes: a reader expands them once for each class and must not show them as they
    // are. Expanded for VectorDouble, append's value has the type "float" and tolist returns
    // "list[float]"; for VectorULongInt they read "int" and "list[int]". What is true of one class
    // only therefore cannot be written into a record, and a change to a sentence or type here
    // changes it for all of them. The table is shared by reference and const, so an expansion has
    // to go into a string of the reader's own.
    return methods;
}

}  // namespace vantor::binding
