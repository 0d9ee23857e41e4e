// Fuzz target: rewrite_method_doc, the rewrite of a method's docstring, on
// any byte string, with descriptions for some of its arguments.
//
// Properties checked for every input:
//   - the text ends with a line feed;
//   - with one form: a signature line that starts with the name and "(";
//     self is gone from it when it was the only "self" and came first in the
//     arguments read once the positional-only marker is dropped; and
//     a form without any self that returns something rewrites exactly as a
//     module function with the same descriptions would;
//   - with several forms: a synopsis of one signature line per form (with
//     " -> " and the form's return type when it has one), an empty line, and
//     then form k numbered "k. " and rewritten exactly as if it were a
//     method of its own (whose one form takes the rows for form k);
//   - the rewrite is a function of its input (twice gives the same text);
//   - the text signature is empty, or one line "NAME($self...)" for the
//     form's name, then "--" and an empty line; empty for several forms.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "descriptions.hpp"
#include "docstring_reference.hpp"
#include "methods.hpp"
#include "parser.hpp"
#include "rewrite.hpp"
#include "text_signature.hpp"

namespace {

namespace ds = vantor::docstring;

void check(bool holds, const char *what, const std::string &text) {
    if (!holds) {
        std::fprintf(stderr, "invariant broken: %s\ninput: %s\n", what, docstring_reference::escaped(text).c_str());
        std::abort();
    }
}

bool starts_with(const std::string &s, const std::string &prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

std::size_t count_self(const ds::FunctionDoc &doc) {
    std::size_t count = 0;
    for (const ds::ArgDoc &arg : doc.args) {
        count += arg.name == "self" ? 1 : 0;
    }
    return count;
}

// Rows for every form, for form 1 and for form 2 of the method `name`.
ds::ClassDescriptions table_for(const std::string &name) {
    return {
        {name, "x", "Described in every form"},
        {name, "arg0", "Described in form 1", 1},
        {name, "arg0", "Described in the other forms"},
        {name, "arg1", "Described in form 2", 2},
        {"other" + name, "x", "Another method's"},
    };
}

// The rows of `table` that apply to form `k`, as rows of a method's one form.
ds::ClassDescriptions rows_of_form(const ds::ClassDescriptions &table, std::size_t k) {
    ds::ClassDescriptions rows;
    for (ds::MethodArgumentDescription row : table) {
        if (row.form == 0 || row.form == k) {
            row.form = row.form == 0 ? 0 : 1;
            rows.push_back(row);
        }
    }
    return rows;
}

// The first line of `text`, without its line feed.
std::string first_line(const std::string &text) { return text.substr(0, text.find('\n')); }

void check_one_form(const std::string &text, const std::string &rewritten) {
    // A method's positional-only marker is read, a function's parsed as is:
    // the method's arguments are those of the text without the marker.
    std::string unmarked = text;
    ds::drop_positional_only_marker(unmarked);
    const ds::FunctionDoc form = ds::parse_function_doc(unmarked);
    check(starts_with(rewritten, form.name + "("), "one form starts with its signature", text);
    if (!form.args.empty() && form.args.front().name == "self" && count_self(form) == 1) {
        // The first argument shown is the next one, whose name may start with "self".
        const std::string shown = rewritten.substr(form.name.size() + 1);
        check(!starts_with(shown, "self,") && !starts_with(shown, "self)") && !starts_with(shown, "self="),
              "self is dropped", text);
    }
    if (count_self(form) == 0 && !form.returns.type.empty() && form.returns.type != "None") {
        const ds::DescriptionMap as_function = {{"x", "Described in every form"}, {"arg0", "Described in form 1"}};
        check(rewritten == ds::rewrite_function_doc(unmarked, as_function),
              "a form without self that returns something reads as a function", text);
    }
}

void check_forms(const std::string &text, const std::vector<std::string> &forms, const ds::ClassDescriptions &table,
                 const std::string &rewritten) {
    std::string synopsis;
    std::string numbered;
    for (std::size_t k = 1; k <= forms.size(); ++k) {
        const std::vector<std::string> again = ds::split_overloads(forms[k - 1]);
        if (again.size() != 1 || again.front() != forms[k - 1]) {
            return;  // a form that reads as overloaded again, whatever its number of forms
        }
        const std::string alone = ds::rewrite_method_doc(forms[k - 1], rows_of_form(table, k));
        const std::string return_type = ds::parse_function_doc(forms[k - 1]).returns.type;
        synopsis += first_line(alone) + (return_type.empty() ? "" : " -> " + return_type) + "\n";
        numbered += "\n" + std::to_string(k) + ". " + alone;
    }
    check(rewritten == synopsis + numbered, "synopsis, then each form numbered as a method of its own", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const ds::ClassDescriptions table = table_for(text.substr(0, text.find('(')));
    const std::string rewritten = ds::rewrite_method_doc(text, table);
    check(!rewritten.empty() && rewritten.back() == '\n', "ends with a line feed", text);

    const std::vector<std::string> forms = ds::split_overloads(text);
    if (forms.size() == 1) {
        check_one_form(forms.front(), rewritten);
    } else {
        check_forms(text, forms, table, rewritten);
    }
    check(ds::rewrite_method_doc(text, table) == rewritten, "the rewrite is deterministic", text);

    const std::string signature = ds::method_text_signature(text);
    if (!signature.empty()) {
        const std::string tail = ")\n--\n\n";
        check(forms.size() == 1, "several forms have no text signature", text);
        check(starts_with(signature, ds::parse_function_doc(text).name + "($self"), "NAME($self", text);
        check(signature.size() >= tail.size() && signature.compare(signature.size() - tail.size(), tail.size(), tail) == 0 &&
                  signature.find('\n') == signature.size() - tail.size() + 1,
              "one line, then --", text);
    }
    return 0;
}
