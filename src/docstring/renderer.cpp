/*
 * Builds each docstring by appending to one string that the writers share by reference. Functions
 * and methods go through the same signature, argument and return writers but differ in policy: a
 * function's text skips self and has a return section in every case, while a method form lists
 * every argument and leaves out an empty or "None" return. Each section writer starts with its own
 * line feed, so the text before it must end in exactly one for a single empty line to separate
 * them.
 */
#include "renderer.hpp"

#include <string>
#include <vector>

#include "text.hpp"

namespace vantor::docstring {
namespace {

const std::string indent = "    ";
const std::string long_default_indent = "        ";

bool is_self(const ArgDoc &arg) { return arg.name == "self"; }

// The name and the argument list, without a line feed.
void write_signature(std::string &out, const FunctionDoc &doc) {
    out += doc.name;
    out += '(';
    for (std::size_t i = 0; i < doc.args.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        out += doc.args[i].name;
        // An empty default means the argument has none. For a default that spans lines
        // parse_argument stores a short marker here, which keeps the signature on one line.
        if (!doc.args[i].default_value.empty()) {
            out += '=';
            out += doc.args[i].default_value;
        }
    }
    out += ')';
}

void write_signature_line(std::string &out, const FunctionDoc &doc) {
    write_signature(out, doc);
    out += '\n';
}

// The lines of a default value that spans lines, each trimmed, normalised
// and indented twice; every run of lines starting with "-" is set off by an
// empty line before it.
void write_long_default(std::string &out, const std::string &long_default) {
    bool previous_is_item = false;
    // split_any yields no empty pieces, so empty lines inside the default disappear. The loop
    // takes each piece by value because trim edits it in place.
    for (std::string line : split_any(long_default, "\n")) {
        line = normalize_type_name(trim(line, " \t\n"));
        const bool is_item = !line.empty() && line.front() == '-';
        // For the lines "A:", "- x", "- y" only "- x" gets an empty line before it, as "- y"
        // follows another item.
        if (is_item && !previous_is_item) {
            out += '\n';
        }
        previous_is_item = is_item;
        out += long_default_indent;
        out += line;
        out += '\n';
    }
}

void write_arg_entry(std::string &out, const ArgDoc &arg) {
    out += indent;
    out += arg.name;
    out += " (";
    out += arg.type;
    if (!arg.default_value.empty()) {
        out += ", optional";
        // With a long default, default_value holds only the marker, so the entry says just
        // "optional" and the real value follows below.
        if (arg.long_default.empty()) {
            out += ", default=";
            out += arg.default_value;
        }
    }
    out += ')';
    if (!arg.description.empty()) {
        out += ": ";
        out += arg.description;
    }
    if (arg.long_default.empty()) {
        out += '\n';
        return;
    }
    out += " Default value:\n\n";
    write_long_default(out, arg.long_default);
}

void write_args_section(std::string &out, const FunctionDoc &doc, bool skip_self) {
    out += "\nArgs:\n";
    for (const ArgDoc &arg : doc.args) {
        if (!(skip_self && is_self(arg))) {
            write_arg_entry(out, arg);
        }
    }
}

void write_returns_section(std::string &out, const ArgDoc &returns) {
    out += "\nReturns:\n";
    out += indent;
    out += returns.type;
    if (!returns.description.empty()) {
        out += ": ";
        out += returns.description;
    }
    out += '\n';
}

bool returns_something(const ArgDoc &returns) { return !returns.type.empty() && returns.type != "None"; }

// One form of a method: signature line, sentence, Args and Returns.
void write_method_form(std::string &out, const FunctionDoc &form) {
    write_signature_line(out, form);
    if (!form.description.empty()) {
        out += '\n';
        out += form.description;
        out += '\n';
    }
    if (!form.args.empty()) {
        write_args_section(out, form, false);
    }
    if (returns_something(form.returns)) {
        write_returns_section(out, form.returns);
    }
}

}  // namespace

std::string render_method_doc(const std::vector<FunctionDoc> &forms) {
    std::string out;
    if (forms.size() == 1) {
        write_method_form(out, forms.front());
        return out;
    }
    for (const FunctionDoc &form : forms) {
        write_signature(out, form);
        if (!form.returns.type.empty()) {
            out += " -> ";
            out += form.returns.type;
        }
        out += '\n';
    }
    for (std::size_t k = 0; k < forms.size(); ++k) {
        out += '\n';
        out += std::to_string(k + 1);
        out += ". ";
        write_method_form(out, forms[k]);
    }
    return out;
}

std::string render_function_doc(const FunctionDoc &doc) {
    std::string out;
    write_signature_line(out, doc);

    if (!doc.description.empty()) {
        out += '\n';
        out += doc.description;
        out += '\n';
    }

    // Since self is skipped below, a list holding only self would leave an "Args:" heading with no
    // entries.
    const bool only_self = doc.args.size() == 1 && is_self(doc.args.front());
    if (!doc.args.empty() && !only_self) {
        write_args_section(out, doc, true);
    }
    // Unconditional, unlike in write_method_form, so a "None" return is listed too.
    write_returns_section(out, doc.returns);
    return out;
}

}  // namespace vantor::docstring
