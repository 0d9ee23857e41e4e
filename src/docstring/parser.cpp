#include "parser.hpp"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "text.hpp"

namespace vantor::docstring {
namespace {

constexpr std::string_view arrow = " -> ";
constexpr std::string_view list_end = ") -> ";
const std::string return_type_chars = "._:,[]() ,";
const std::string trim_set = " \t\n";
const std::string long_default_marker = "(with default value)";

// Character classes of the argument patterns: an identifier is
// [A-Za-z_][A-Za-z0-9_]*, a type is [A-Za-z_] followed by type characters.
bool is_identifier_start(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool is_identifier_char(char c) { return is_identifier_start(c) || (c >= '0' && c <= '9'); }
bool is_type_char(char c) {
    switch (c) {
    case ':': case '.': case '[': case ']': case '(': case ')': case ' ': case ',':
        return true;
    default:
        return is_identifier_char(c);
    }
}

std::size_t end_of_run(std::string_view text, std::size_t from, bool (*in_run)(char)) {
    while (from < text.size() && in_run(text[from])) {
        ++from;
    }
    return from;
}

// The groups of one argument match, as index ranges into the piece.
struct ArgumentMatch {
    std::size_t name_begin, name_end;
    std::size_t type_begin, type_end;
    std::size_t default_begin, default_end;  // equal when matched without default
};

// Leftmost match of "NAME: TYPE = DEFAULT" (with_default) or "NAME: TYPE",
// giving the groups the backtracking regular expressions
//   ([A-Za-z_][A-Za-z\d_]*): ([A-Za-z_][A-Za-z\d_:\.\[\]\(\) ,]*) = (.*)
//   ([A-Za-z_][A-Za-z\d_]*): ([A-Za-z_][A-Za-z\d_:\.\[\]\(\) ,]*)
// would give.  Neither class holds ':' or '=', so the name is always the
// whole identifier run before ": ", and with a default the type can only
// end one byte before the '=' that stops its run of type characters.
// Every position of one identifier run shares the same outcome, and type
// runs are reused while later tries start inside them, so the search is
// linear in the length of the piece.
bool match_argument(std::string_view piece, bool with_default, ArgumentMatch &match) {
    const std::size_t n = piece.size();
    std::size_t type_run_end = 0;  // end of the last type run measured
    for (std::size_t i = 0; i < n; ++i) {
        if (!is_identifier_start(piece[i])) {
            continue;
        }
        const std::size_t name_end = end_of_run(piece, i, is_identifier_char);
        const std::size_t type_begin = name_end + 2;
        if (type_begin < n && piece[name_end] == ':' && piece[name_end + 1] == ' ' &&
            is_identifier_start(piece[type_begin])) {
            // Tries move right, so a type that starts inside the last run
            // measured ends where that run ends.
            if (type_begin >= type_run_end) {
                type_run_end = end_of_run(piece, type_begin, is_type_char);
            }
            const std::size_t type_end = type_run_end;
            if (!with_default) {
                match = {i, name_end, type_begin, type_end, n, n};
                return true;
            }
            // " = " with its space inside the type run and its '=' ending it.
            if (type_end >= type_begin + 2 && type_end + 1 < n && piece[type_end - 1] == ' ' &&
                piece[type_end] == '=' && piece[type_end + 1] == ' ') {
                const std::size_t default_begin = type_end + 2;
                const std::size_t default_end = std::min(piece.find_first_of("\n\r", default_begin), n);
                match = {i, name_end, type_begin, type_end - 1, default_begin, default_end};
                return true;
            }
        }
        i = name_end;  // the rest of this identifier run fails the same way
    }
    return false;
}

// Start of the next ", NAME:" at or after `from` in `text` (the index of
// NAME), and the index just after its ':'; npos when there is none.
std::size_t find_argument_start(std::string_view text, std::size_t from, std::size_t &after) {
    for (std::size_t comma = text.find(", ", from); comma != std::string_view::npos;
         comma = text.find(", ", comma + 1)) {
        const std::size_t name = comma + 2;
        if (name < text.size() && is_identifier_start(text[name])) {
            const std::size_t name_end = end_of_run(text, name, is_identifier_char);
            if (name_end < text.size() && text[name_end] == ':') {
                after = name_end + 1;
                return name;
            }
        }
    }
    return std::string_view::npos;
}

// Index just past the last " -> " and the length of the return type there;
// false when the text holds no arrow.
bool locate_return_type(const std::string &text, std::size_t &begin, std::size_t &length) {
    const std::size_t found = std::string_view(text).rfind(arrow);
    if (found == std::string_view::npos) {
        return false;
    }
    begin = found + arrow.size();
    length = identifier_run_length(text, begin, return_type_chars);
    return true;
}

}  // namespace

std::vector<std::string> split_arguments(const std::string &text) {
    const std::size_t paren = text.find('(');
    if (paren == std::string::npos) {
        return {};
    }
    std::string work = text;
    work.insert(paren + 1, ", ");
    const std::string_view w = work;

    std::vector<std::size_t> starts;
    std::size_t after = 0;
    for (std::size_t start = find_argument_start(w, 0, after); start != std::string_view::npos;
         start = find_argument_start(w, after, after)) {
        starts.push_back(start);
    }

    const std::size_t last_end = w.rfind(list_end);
    if (last_end == std::string_view::npos || starts.empty()) {
        return {};
    }

    std::vector<std::string> pieces;
    pieces.reserve(starts.size());
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t end = k + 1 < starts.size() ? starts[k + 1] - 2 : last_end;
        const std::size_t start = starts[k];
        pieces.emplace_back(w.substr(start, end >= start ? end - start : std::string_view::npos));
    }
    return pieces;
}

ArgDoc parse_argument(const std::string &piece) {
    ArgDoc arg;
    ArgumentMatch m{};
    if (match_argument(piece, true, m)) {
        arg.name.assign(piece, m.name_begin, m.name_end - m.name_begin);
        arg.type = normalize_type_name(piece.substr(m.type_begin, m.type_end - m.type_begin));
        if (m.default_end < piece.size()) {
            arg.long_default.assign(piece, m.default_begin, std::string::npos);
            arg.default_value = long_default_marker;
        } else {
            arg.default_value.assign(piece, m.default_begin, m.default_end - m.default_begin);
        }
    } else if (match_argument(piece, false, m)) {
        arg.name.assign(piece, m.name_begin, m.name_end - m.name_begin);
        arg.type = normalize_type_name(piece.substr(m.type_begin, m.type_end - m.type_begin));
    }
    return arg;
}

FunctionDoc parse_function_doc(const std::string &text) {
    FunctionDoc doc;
    doc.source_text = text;
    const std::string &source = doc.source_text;

    const std::size_t paren = source.find('(');
    if (paren != std::string::npos) {
        doc.name.assign(source, 0, paren);
    }

    std::size_t type_begin = 0, type_length = 0;
    const bool has_arrow = locate_return_type(source, type_begin, type_length);
    if (has_arrow && type_begin + type_length < source.size()) {
        std::string rest = source.substr(type_begin + type_length);
        doc.description = normalize_type_name(trim(rest, trim_set));
    }

    const std::vector<std::string> pieces = split_arguments(source);
    doc.args.reserve(pieces.size());
    for (const std::string &piece : pieces) {
        doc.args.push_back(parse_argument(piece));
    }

    if (has_arrow) {
        std::string type = source.substr(type_begin, type_length);
        doc.returns.type = normalize_type_name(trim(type, trim_set));
    }
    return doc;
}

}  // namespace vantor::docstring
