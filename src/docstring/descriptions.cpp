/*
 * Looks up the description of one argument of one method form by scanning the rows in order.
 */
#include "descriptions.hpp"

namespace vantor::docstring {

const std::string *find_method_argument_description(const ClassDescriptions &descriptions,
                                                    const std::string &method, std::size_t form,
                                                    const std::string &argument) {
    // An exact form returns at once, even after a form 0 row; otherwise the first form 0 row
    // serves as fallback.
    const std::string *for_every_form = nullptr;
    for (const MethodArgumentDescription &row : descriptions) {
        if (row.method != method || row.argument != argument) {
            continue;
        }
        if (row.form == form) {
            return &row.description;
        }
        if (row.form == 0 && for_every_form == nullptr) {
            for_every_form = &row.description;
        }
    }
    return for_every_form;
}

}  // namespace vantor::docstring
