// The argument descriptions a module supplies for the docstring rewrite:
// one map per function, one table per class for its methods.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace vantor::docstring {

// A function's argument name to description text, both compared and copied
// byte for byte.
using DescriptionMap = std::unordered_map<std::string, std::string>;

// What one argument of one method means.  `form` narrows the row to one
// form of an overloaded method, counted from 1 as the rendered doc numbers
// them (a method with a single signature has the one form 1); 0 stands for
// every form.  So a class's table reads
//   {"append", "x", "The number to add"},
//   {"__init__", "arg0", "The vector to copy", 2},
struct MethodArgumentDescription {
    std::string method;
    std::string argument;
    std::string description;
    std::size_t form = 0;
};

// The descriptions of a class's methods, in any order.
using ClassDescriptions = std::vector<MethodArgumentDescription>;

// The description of `argument` in form `form` (from 1) of `method`: the
// first row for exactly that form, else the first row for every form, else
// null.  Names are compared byte for byte.
const std::string *find_method_argument_description(const ClassDescriptions &descriptions,
                                                    const std::string &method, std::size_t form,
                                                    const std::string &argument);

}  // namespace vantor::docstring
