// Fuzz target: the signature parser, and the rewrite of a module function's
// docstring, on any byte string.
//
// Every input must give a record and a rendered text that keep these
// properties; any break, crash, sanitizer report or time-out is a finding.
//   - the record holds the input unchanged as its source text, and its name
//     is the text before the first "(";
//   - every argument name is empty or an identifier, no type or description
//     holds "::" after normalisation, the parser sets no description;
//   - a non-empty long default goes with the default value
//     "(with default value)", and then the default spans lines;
//   - the rewritten text starts with the name and "(", ends with a line
//     feed, and closes with the "Returns:" section of the return type;
//   - every described argument's entry carries its description;
//   - the rewrite is a function of its input (twice gives the same text);
//   - on short inputs the record equals the one of the std::regex reference.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "descriptions.hpp"
#include "docstring_reference.hpp"
#include "function_doc.hpp"
#include "parser.hpp"
#include "rewrite.hpp"

namespace {

using vantor::docstring::ArgDoc;
using vantor::docstring::FunctionDoc;

// Longest input also checked against the std::regex reference, whose
// backtracking recursion grows with the text.
constexpr std::size_t reference_limit = 256;

const std::string long_default_marker = "(with default value)";

[[noreturn]] void fail(const char *what, const std::string &text) {
    std::fprintf(stderr, "invariant broken: %s\ninput: %s\n", what,
                 docstring_reference::escaped(text).c_str());
    std::abort();
}

void check(bool holds, const char *what, const std::string &text) {
    if (!holds) {
        fail(what, text);
    }
}

bool is_identifier(const std::string &s) {
    auto start = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (s.empty() || !start(s[0])) {
        return false;
    }
    for (const char c : s) {
        if (!start(c) && !(c >= '0' && c <= '9')) {
            return false;
        }
    }
    return true;
}

bool ends_with(const std::string &s, const std::string &suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool has_colons(const std::string &s) { return s.find("::") != std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    FunctionDoc doc = vantor::docstring::parse_function_doc(text);

    check(doc.source_text == text, "source_text is the input", text);
    const std::size_t paren = text.find('(');
    check(doc.name == (paren == std::string::npos ? std::string() : text.substr(0, paren)),
          "name is the text before the first '('", text);
    check(doc.args.size() == vantor::docstring::split_arguments(text).size(), "one argument per piece", text);
    check(!has_colons(doc.description), "description normalised", text);
    check(!has_colons(doc.returns.type), "return type normalised", text);
    check(doc.returns.name.empty() && doc.returns.default_value.empty() && doc.returns.long_default.empty() &&
              doc.returns.description.empty(),
          "returns has only a type", text);
    for (const ArgDoc &arg : doc.args) {
        check(arg.name.empty() || is_identifier(arg.name), "argument name is an identifier", text);
        check(!arg.name.empty() || (arg.type.empty() && arg.default_value.empty()),
              "a nameless argument has no other field", text);
        check(!has_colons(arg.type), "argument type normalised", text);
        check(arg.description.empty(), "parser sets no description", text);
        if (!arg.long_default.empty()) {
            check(arg.default_value == long_default_marker, "long default goes with the marker", text);
            check(arg.long_default.find_first_of("\n\r") != std::string::npos, "long default spans lines",
                  text);
        } else {
            check(arg.default_value.find_first_of("\n\r") == std::string::npos,
                  "a one-line default has no line break", text);
        }
    }

    if (size <= reference_limit) {
        const std::string diff = docstring_reference::compare_with_reference(text);
        if (!diff.empty()) {
            std::fprintf(stderr, "%s", diff.c_str());
            fail("implementation agrees with the reference", text);
        }
    }

    // The module's descriptions, by argument name.
    const vantor::docstring::DescriptionMap descriptions = {
        {"name", "The name to say hello with"},
        {"vec", "A list of double numbers "},
        {"scalar", "A scalar number to multiply the list by."},
    };
    const std::string rewritten = vantor::docstring::rewrite_function_doc(text, descriptions);
    check(rewritten.compare(0, doc.name.size() + 1, doc.name + "(") == 0, "starts with the signature", text);
    check(!rewritten.empty() && rewritten.back() == '\n', "ends with a line feed", text);
    check(ends_with(rewritten, "\n\nReturns:\n    " + doc.returns.type + "\n"), "closes with Returns:", text);
    for (const ArgDoc &arg : doc.args) {
        const auto found = descriptions.find(arg.name);
        if (found != descriptions.end()) {
            const std::string entry = "    " + arg.name + " (" + arg.type;
            check(rewritten.find(entry) != std::string::npos &&
                      rewritten.find(found->second, rewritten.find(entry)) != std::string::npos,
                  "a described argument's entry carries its description", text);
        }
    }
    check(vantor::docstring::rewrite_function_doc(text, descriptions) == rewritten, "the rewrite is deterministic",
          text);
    return 0;
}
