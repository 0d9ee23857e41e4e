// Fuzz target: split_overloads, which cuts pybind11's docstring of an
// overloaded function into its forms, on any byte string.
//
// Properties checked for every input:
//   - there is at least one form;
//   - a text that is not split comes back whole, as its one form;
//   - a split text is given back exactly by the header, "1. " and form 1,
//     then for each further form k a line feed, "k. " and form k;
//   - every form starts with the name and "(", every form but the last ends
//     with a line feed, and form k ends at the first "\n\nk+1. NAME(" after
//     its start.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "docstring_reference.hpp"
#include "methods.hpp"

namespace {

void check(bool holds, const char *what, const std::string &text) {
    if (!holds) {
        std::fprintf(stderr, "invariant broken: %s\ninput: %s\n", what, docstring_reference::escaped(text).c_str());
        std::abort();
    }
}

std::string mark(std::size_t k, const std::string &name) { return std::to_string(k) + ". " + name + "("; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::vector<std::string> forms = vantor::docstring::split_overloads(text);
    check(!forms.empty(), "at least one form", text);
    if (forms.size() == 1 && forms.front() == text) {
        return 0;
    }

    const std::string name = text.substr(0, text.find('('));
    std::string reassembled = name + "(*args, **kwargs)\nOverloaded function.\n\n";
    for (std::size_t k = 1; k <= forms.size(); ++k) {
        const std::string &form = forms[k - 1];
        check(form.compare(0, name.size() + 1, name + "(") == 0, "a form starts with the name and (", text);
        if (k < forms.size()) {
            check(!form.empty() && form.back() == '\n', "a form before the last ends with a line feed", text);
            const std::string next = "\n\n" + mark(k + 1, name);
            check((form + '\n' + mark(k + 1, name)).find(next) == form.size() - 1,
                  "a form ends at the first mark of the next", text);
        }
        reassembled += (k > 1 ? "\n" : "") + mark(k, name).substr(0, mark(k, name).size() - name.size() - 1);
        reassembled += form;
    }
    check(reassembled == text, "header and numbered forms give the text back", text);
    return 0;
}
