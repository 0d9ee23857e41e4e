#include "methods.hpp"

#include <algorithm>
#include <string_view>

#include "parser.hpp"

namespace vantor::docstring {
namespace {

constexpr std::string_view overloaded_header_tail = "(*args, **kwargs)\nOverloaded function.\n\n";

bool has_at(std::string_view text, std::size_t at, std::string_view part) {
    return at <= text.size() && text.substr(at, part.size()) == part;
}

// "k. NAME(", the mark that opens form k.
std::string form_mark(std::size_t k, std::string_view name) {
    std::string mark = std::to_string(k);
    mark += ". ";
    mark += name;
    mark += '(';
    return mark;
}

}  // namespace

std::vector<std::string> split_overloads(const std::string &text) {
    const std::string_view all = text;
    const std::size_t paren = all.find('(');
    if (paren == std::string_view::npos) {
        return {text};
    }
    const std::string_view name = all.substr(0, paren);
    std::size_t mark_at = paren + overloaded_header_tail.size();
    if (!has_at(all, paren, overloaded_header_tail) || !has_at(all, mark_at, form_mark(1, name))) {
        return {text};
    }

    std::vector<std::string> forms;
    for (std::size_t k = 1;; ++k) {
        const std::size_t form_begin = mark_at + std::to_string(k).size() + 2;  // past "k. "
        const std::size_t next = all.find("\n\n" + form_mark(k + 1, name), form_begin);
        if (next == std::string_view::npos) {
            forms.emplace_back(all.substr(form_begin));
            return forms;
        }
        forms.emplace_back(all.substr(form_begin, next + 1 - form_begin));
        mark_at = next + 2;
    }
}

std::size_t drop_positional_only_marker(std::string &text) {
    constexpr std::string_view marker = ", /";
    const std::size_t line_end = std::min(text.find('\n'), text.size());
    const std::size_t paren = text.find('(');
    if (paren >= line_end) {
        return 0;  // no argument list on the first line: the name may hold anything
    }
    // The argument list ends where the parser ends it, at the text's last ") -> ";
    // a ", /" after it belongs to the return type or the description.
    const std::size_t arrow = text.rfind(") -> ");
    if (arrow == std::string::npos || arrow < paren) {
        return 0;  // no argument list that the parser would read
    }
    const std::size_t at = std::string_view(text).substr(0, std::min(line_end, arrow + 1)).find(marker, paren);
    if (at == std::string_view::npos) {
        return 0;
    }
    const std::size_t after = at + marker.size();
    if (!has_at(text, after, ")") && !has_at(text, after, ", ")) {
        return 0;
    }
    const std::size_t before = split_arguments(text.substr(0, at) + ") -> ").size();
    text.erase(at, marker.size());
    return before;
}

}  // namespace vantor::docstring
