/*
 * Turns a method's record into its doc text and its stub lines. Both expand overloads fill class
 * names into copies. form_docs converts the forms into the renderer's records, from which
 * method_doc renders the text behind its signature block; stub_lines reads the record directly,
 * preferring the stub spellings.
 */
#include "method_record.hpp"

#include "renderer.hpp"
#include "text_signature.hpp"

namespace vantor::docstring {
namespace {

// The search resumes behind the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty, or the loop would never end.
void replace_all(std::string &text, const std::string &from, const std::string &to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Returns a reference to one of its arguments, so the result must not outlive them.
const std::string &or_else(const std::string &text, const std::string &otherwise) {
    return text.empty() ? otherwise : text;
}

// The comment's words in lines of at most 76 columns, each "    # ...".
std::string comment_lines(const std::string &comment) {
    std::string out, line;
    std::size_t at = 0;
    while (at < comment.size()) {
        std::size_t end = comment.find(' ', at);
        if (end == std::string::npos) {
            end = comment.size();
        }
        const std::string word = comment.substr(at, end - at);
        // 6 is the width of "    # " and 1 the joining space: after 60 characters a 9-letter word
        // still fits (76), a 10-letter one starts a new line. A word too long for any line stays
        // whole on its own.
        if (!line.empty() && 6 + line.size() + 1 + word.size() > 76) {
            out += "    # " + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        at = end + 1;
    }
    if (!line.empty()) {
        out += "    # " + line + "\n";
    }
    return out;
}

}  // namespace

std::string expand(const std::string &text, const ClassNames &names) {
    std::string out = text;
    // The order matters: a placeholder inside names.cls would itself be replaced by the later
    // steps.
    replace_all(out, "{cls}", names.cls);
    replace_all(out, "{element}", names.element);
    replace_all(out, "{dtype}", names.dtype);
    return out;
}

MethodRecord expand(const MethodRecord &method, const ClassNames &names) {
    MethodRecord out = method;
    for (MethodForm &form : out.forms) {
        for (Parameter &parameter : form.parameters) {
            parameter.type = expand(parameter.type, names);
            parameter.stub_type = expand(parameter.stub_type, names);
        }
        form.returns = expand(form.returns, names);
        form.stub_returns = expand(form.stub_returns, names);
    }
    return out;
}

std::vector<FunctionDoc> form_docs(const MethodRecord &method) {
    std::vector<FunctionDoc> docs;
    for (const MethodForm &form : method.forms) {
        FunctionDoc doc;
        doc.name = method.name;
        doc.description = form.sentence;
        doc.returns.type = form.returns;
        for (const Parameter &parameter : form.parameters) {
            // Filled by position in ArgDoc's member order; the empty string is long_default.
            doc.args.push_back(ArgDoc{parameter.name, parameter.type, parameter.default_value, "",
                                      parameter.description});
        }
        docs.push_back(std::move(doc));
    }
    return docs;
}

std::string text_signature(const MethodRecord &method) {
    if (!method.signature.empty()) {
        return method.name + method.signature + "\n--\n\n";
    }
    // Several forms have no single parameter list to show, and no form has none at all.
    if (method.forms.size() != 1) {
        return "";
    }
    const FunctionDoc doc = form_docs(method).front();
    return text_signature_block(doc, true, method.forms.front().positional_only ? doc.args.size() : 0);
}

std::string method_doc(const MethodRecord &method) { return text_signature(method) + render_method_doc(form_docs(method)); }

std::string stub_lines(const MethodRecord &method) {
    std::string out = method.stub_comment.empty() ? "" : comment_lines(method.stub_comment);
    for (std::size_t k = 0; k < method.forms.size(); ++k) {
        // stub_order, when given, needs one valid index into forms per form: {1, 0} writes the
        // second form first. at() throws if it is too short.
        const MethodForm &form = method.forms[method.stub_order.empty() ? k : method.stub_order.at(k)];
        // Type checkers reject a lone @overload, so a single form goes without.
        if (method.forms.size() > 1) {
            out += "    @overload\n";
        }
        out += "    def " + method.name + "(self";
        for (const Parameter &parameter : form.parameters) {
            out += ", " + parameter.name + ": " + or_else(parameter.stub_type, parameter.type);
            const std::string &value = or_else(parameter.stub_default, parameter.default_value);
            if (!value.empty()) {
                out += " = " + value;
            }
        }
        if (form.positional_only && !form.parameters.empty()) {
            out += ", /";
        }
        out += ") -> " + or_else(form.stub_returns, form.returns) + ": ...\n";
    }
    return out;
}

}  // namespace vantor::docstring
