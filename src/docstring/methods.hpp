// What sets a method's generated docstring apart from a function's: it may
// hold several overloaded forms, and each form's signature starts with self.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "function_doc.hpp"

namespace vantor::docstring {

// The forms of a docstring as pybind11 writes it for an overloaded function
//   "NAME(*args, **kwargs)\nOverloaded function.\n\n"
//   "1. NAME(ARGS) -> R\n\nSENTENCE\n"  "\n2. NAME(ARGS) -> R\n"  ...
// each as the single-signature docstring "NAME(ARGS) -> R\n\nSENTENCE\n" that
// the parser reads (the sentence may be missing).  Form k+1 starts at the
// first "\n\nk+1. NAME(" after the start of form k; the form before it keeps
// the first of those two line feeds.  Any other text, that of a function
// with one signature included, is the one form it holds.  Never empty.
std::vector<std::string> split_overloads(const std::string &text);

// Removes pybind11's marker of positional-only parameters, ", /", from the
// argument list of the signature on the first line of `text` (after its
// first "(" and before the text's last ") -> "), which the parser would otherwise
// read as part of the last positional-only parameter's type, and returns
// how many parameters stood before it (self included; 0 without a marker):
//   "pop(self: V, index: int, /) -> float" becomes "pop(self: V, index: int) -> float", 2.
std::size_t drop_positional_only_marker(std::string &text);

}  // namespace vantor::docstring
