// A method as one declaration: its forms, each form's parameters (name,
// type, default, description), its sentence and return type.  From it, with
// nothing parsed, come the method's Google-style doc (render_method_doc),
// the text signature CPython reads, and its lines of the type stubs.
// Plain C++: the module renders its methods' docs from these records at
// import, and the build writes the stubs from the same records.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "function_doc.hpp"

namespace vantor::docstring {

struct Parameter {
    std::string name;
    std::string type;           // as the docs (and pybind11's signatures) write it
    std::string description;
    std::string default_value;  // as the docs and the text signature write it; empty: none
    std::string stub_type;      // as the stubs write it; empty: `type`
    std::string stub_default;   // as the stubs write it; empty: `default_value`
};

struct MethodForm {
    std::string sentence;
    std::vector<Parameter> parameters;  // after self
    std::string returns;                // as the docs write it
    std::string stub_returns;           // empty: `returns`
    bool positional_only = true;        // every parameter, as a list method's
};

struct MethodRecord {
    std::string name;
    std::vector<MethodForm> forms;  // in the order they are tried
    // The text signature's parameters, "($self, iterable=(), /)", where the
    // forms give none (several forms) or not the one inspect should show;
    // empty: the one form's.
    std::string signature;
    std::string stub_comment;  // the comment before its stub lines; empty: none
    // The forms' order in the stubs, where type checkers need another than
    // the one they are tried in (the narrower first, or a base class's
    // order); empty: the same.
    std::vector<std::size_t> stub_order;
};

// `text` with {cls}, {element} and {dtype} replaced by the class's name, its
// element type as signatures write it and NumPy's name of that type.
struct ClassNames {
    std::string cls, element, dtype;
};
std::string expand(const std::string &text, const ClassNames &names);
MethodRecord expand(const MethodRecord &method, const ClassNames &names);

// The renderer's record of each form (self not among the arguments).
std::vector<FunctionDoc> form_docs(const MethodRecord &method);

// The block "NAME(PARAMS)\n--\n\n" for __text_signature__, or "" where
// inspect is to find none (several forms and no `signature`).
std::string text_signature(const MethodRecord &method);

// The Google-style doc, its text signature block in front.
std::string method_doc(const MethodRecord &method);

// Its lines of a class body in the stubs, each indented by four spaces.
std::string stub_lines(const MethodRecord &method);

}  // namespace vantor::docstring
