// Shared helpers for the docstring tests: building records and printing them.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "function_doc.hpp"

namespace vantor::docstring {

// Defined in the records' own namespace, so that argument-dependent lookup finds it from inside
// GoogleTest and std::vector.
inline bool operator==(const ArgDoc &a, const ArgDoc &b) {
    return a.name == b.name && a.type == b.type && a.default_value == b.default_value &&
           a.long_default == b.long_default && a.description == b.description;
}

inline bool operator==(const FunctionDoc &a, const FunctionDoc &b) {
    // Comparing args uses the vector's equality, which calls the ArgDoc operator above for each
    // element, so order and count matter.
    return a.name == b.name && a.args == b.args && a.returns == b.returns &&
           a.description == b.description && a.source_text == b.source_text;
}

// GoogleTest finds this by its name and argument types when an assertion fails. PrintToString puts
// strings in quotes, which makes empty ones visible.
inline void PrintTo(const ArgDoc &arg, std::ostream *os) {
    *os << "{name=" << testing::PrintToString(arg.name) << " type=" << testing::PrintToString(arg.type)
        << " default=" << testing::PrintToString(arg.default_value)
        << " long_default=" << testing::PrintToString(arg.long_default)
        << " description=" << testing::PrintToString(arg.description) << "}";
}

// The args and returns members are printed through the ArgDoc overload above.
inline void PrintTo(const FunctionDoc &doc, std::ostream *os) {
    *os << "{name=" << testing::PrintToString(doc.name) << " args=" << testing::PrintToString(doc.args)
        << " returns=" << testing::PrintToString(doc.returns)
        << " description=" << testing::PrintToString(doc.description)
        << " source_text=" << testing::PrintToString(doc.source_text) << "}";
}

}  // namespace vantor::docstring
