/*
 * Parses the generated text, fills in descriptions by exact argument name and renders the record;
 * an argument without an entry in the map keeps what parsing left.
 */
#include "rewrite.hpp"

#include "function_doc.hpp"
#include "parser.hpp"
#include "renderer.hpp"

namespace vantor::docstring {

std::string rewrite_function_doc(const std::string &generated, const DescriptionMap &descriptions) {
    FunctionDoc doc = parse_function_doc(generated);
    for (ArgDoc &arg : doc.args) {
        const auto found = descriptions.find(arg.name);
        if (found != descriptions.end()) {
            arg.description = found->second;
        }
    }
    return render_function_doc(doc);
}

}  // namespace vantor::docstring
