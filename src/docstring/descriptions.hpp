// The argument descriptions a module supplies for the rewrite of its
// functions' docstrings: one map per function.
#pragma once

#include <string>
#include <unordered_map>

namespace vantor::docstring {

// A function's argument name to description text, both compared and copied
// byte for byte.
using DescriptionMap = std::unordered_map<std::string, std::string>;

}  // namespace vantor::docstring
