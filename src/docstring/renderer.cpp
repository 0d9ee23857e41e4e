#include "renderer.hpp"

#include "text.hpp"

namespace vantor::docstring {
namespace {

const std::string indent = "    ";
const std::string long_default_indent = "        ";

bool is_self(const ArgDoc &arg) { return arg.name == "self"; }

void write_signature_line(std::string &out, const FunctionDoc &doc) {
    out += doc.name;
    out += '(';
    for (std::size_t i = 0; i < doc.args.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        out += doc.args[i].name;
        if (!doc.args[i].default_value.empty()) {
            out += '=';
            out += doc.args[i].default_value;
        }
    }
    out += ")\n";
}

// The lines of a default value that spans lines, each trimmed, normalised
// and indented twice; every run of lines starting with "-" is set off by an
// empty line before it.
void write_long_default(std::string &out, const std::string &long_default) {
    bool previous_is_item = false;
    for (std::string line : split_any(long_default, "\n")) {
        line = normalize_type_name(trim(line, " \t\n"));
        const bool is_item = !line.empty() && line.front() == '-';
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

}  // namespace

std::string render_function_doc(const FunctionDoc &doc) {
    std::string out;
    write_signature_line(out, doc);

    if (!doc.description.empty()) {
        out += '\n';
        out += doc.description;
        out += '\n';
    }

    const bool only_self = doc.args.size() == 1 && is_self(doc.args.front());
    if (!doc.args.empty() && !only_self) {
        out += "\nArgs:\n";
        for (const ArgDoc &arg : doc.args) {
            if (!is_self(arg)) {
                write_arg_entry(out, arg);
            }
        }
    }

    out += "\nReturns:\n";
    out += indent;
    out += doc.returns.type;
    if (!doc.returns.description.empty()) {
        out += ": ";
        out += doc.returns.description;
    }
    out += '\n';
    return out;
}

}  // namespace vantor::docstring
