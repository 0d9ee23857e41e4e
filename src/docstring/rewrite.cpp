#include "rewrite.hpp"

#include <vector>

#include "function_doc.hpp"
#include "methods.hpp"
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

std::string rewrite_method_doc(const std::string &generated, const ClassDescriptions &descriptions) {
    const std::vector<std::string> texts = split_overloads(generated);
    std::vector<FunctionDoc> forms;
    forms.reserve(texts.size());
    for (std::string text : texts) {
        drop_positional_only_marker(text);
        FunctionDoc form = parse_function_doc(text);
        drop_self(form);
        const std::size_t number = forms.size() + 1;
        for (ArgDoc &arg : form.args) {
            if (const std::string *found = find_method_argument_description(descriptions, form.name, number, arg.name)) {
                arg.description = *found;
            }
        }
        forms.push_back(std::move(form));
    }
    return render_method_doc(forms);
}

}  // namespace vantor::docstring
