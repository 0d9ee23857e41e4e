// Byte-string utilities the docstring parser and renderer are built from.
// Texts are handled byte by byte; positions and lengths count bytes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vantor::docstring {

// Removes every leading and trailing byte of `text` that is in `chars`
// (inner bytes are kept) and returns `text` itself.  An empty set leaves
// `text` unchanged; a text made only of set bytes becomes empty.
std::string &trim(std::string &text, const std::string &chars);

// The maximal runs of bytes of `text` that are not in `delimiters`, in
// order.  No piece is empty; an empty set yields `text` itself as the one
// piece (none when `text` is empty).
std::vector<std::string> split_any(const std::string &text, const std::string &delimiters);

// How many consecutive bytes of `text` from `start` on are ASCII letters or
// digits or members of `extra`.  0 when `start` is at or past the end.
std::size_t identifier_run_length(const std::string &text, std::size_t start,
                                  const std::string &extra);

// `text` with every "::" replaced by "." and then every "vantor.vantor."
// replaced by "vantor.", each in one left-to-right pass without overlaps
// (so "vantor.vantor.vantor.X" becomes "vantor.vantor.X").
std::string normalize_type_name(const std::string &text);

}  // namespace vantor::docstring
