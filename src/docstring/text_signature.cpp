/*
 * Turns a parsed signature into the text block CPython reads, or into an empty string as soon as
 * one part cannot be expressed there. function_text_signature prepares a raw docstring by taking
 * out the positional-only marker, parsing what is left and passing the marker's position on as a
 * count.
 */
#include "text_signature.hpp"

#include <string_view>
#include <vector>

#include "methods.hpp"
#include "parser.hpp"

namespace vantor::docstring {
namespace {

// ASCII only, so a name with any other byte makes the whole block empty.
bool is_identifier(std::string_view text) {
    if (text.empty() || (text[0] >= '0' && text[0] <= '9')) {
        return false;
    }
    for (const char c : text) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!letter && c != '_' && !(c >= '0' && c <= '9')) {
            return false;
        }
    }
    return true;
}

// A number as Python writes one (-1, 0.5, 1e-07, inf is not one), None,
// True or False.
bool is_plain_literal(std::string_view text) {
    if (text == "None" || text == "True" || text == "False") {
        return true;
    }
    if (!text.empty() && text[0] == '-') {
        text.remove_prefix(1);
    }
    if (text.empty() || !(text[0] >= '0' && text[0] <= '9')) {
        return false;
    }
    for (const char c : text) {
        if (!(c >= '0' && c <= '9') && c != '.' && c != 'e' && c != '-' && c != '+') {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string text_signature_block(const FunctionDoc &doc, bool method, std::size_t positional_only) {
    if (!is_identifier(doc.name)) {
        return "";
    }
    std::vector<std::string> params;
    if (method) {
        params.emplace_back("$self");
    }
    for (std::size_t k = 0; k < doc.args.size(); ++k) {
        const ArgDoc &arg = doc.args[k];
        if (!is_identifier(arg.name) || !arg.long_default.empty() ||
            (!arg.default_value.empty() && !is_plain_literal(arg.default_value))) {
            return "";
        }
        params.push_back(arg.default_value.empty() ? arg.name : arg.name + "=" + arg.default_value);
        // The count covers the record's arguments, not "$self": with a and b and a count of 1 the
        // list reads "a, /, b". A count of 0 never matches, as k + 1 starts at 1.
        if (k + 1 == positional_only) {
            params.emplace_back("/");
        }
    }
    if (method && positional_only == 0 && doc.args.empty()) {
        params.emplace_back("/");  // self alone is positional-only
    }
    std::string block = doc.name + "(";
    for (std::size_t k = 0; k < params.size(); ++k) {
        block += (k == 0 ? "" : ", ") + params[k];
    }
    return block + ")\n--\n\n";
}

std::string function_text_signature(const std::string &generated) {
    // One block holds one signature, so several forms cannot be represented.
    if (split_overloads(generated).size() != 1) {
        return "";
    }
    std::string text = generated;
    // Must come before parsing, which would otherwise take ", /" into the preceding argument's
    // type and lose the count.
    const std::size_t positional = drop_positional_only_marker(text);
    return text_signature_block(parse_function_doc(text), false, positional);
}

}  // namespace vantor::docstring
