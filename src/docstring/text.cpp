/*
 * Scans byte strings without regular expressions or locale, so that only ASCII letters and digits
 * count as alphanumeric. trim edits its argument in place, while the other functions leave theirs
 * alone and return new values.
 */
#include "text.hpp"

#include <array>

namespace vantor::docstring {
namespace {

bool is_ascii_alnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Replaces every non-overlapping occurrence of `pattern`, found left to
// right, by `replacement`; replaced text is not searched again.
std::string replace_all(const std::string &text, const std::string &pattern,
                        const std::string &replacement) {
    std::string result;
    result.reserve(text.size());
    std::size_t copied = 0;
    // The pattern must not be empty: `copied` would then never advance and the loop would not end.
    for (std::size_t found = text.find(pattern); found != std::string::npos;
         found = text.find(pattern, copied)) {
        result.append(text, copied, found - copied);
        result += replacement;
        copied = found + pattern.size();
    }
    result.append(text, copied, std::string::npos);
    return result;
}

}  // namespace

std::string &trim(std::string &text, const std::string &chars) {
    const std::size_t last = text.find_last_not_of(chars);
    if (last == std::string::npos) {
        text.clear();
        return text;
    }
    text.erase(last + 1);
    // The byte at `last` is outside the set and still present, so this search cannot fail.
    text.erase(0, text.find_first_not_of(chars));
    return text;
}

std::vector<std::string> split_any(const std::string &text, const std::string &delimiters) {
    std::vector<std::string> pieces;
    std::size_t pos = 0;
    while (true) {
        const std::size_t found =
            pos < text.size() ? text.find_first_of(delimiters, pos) : std::string::npos;
        const std::size_t end = found == std::string::npos ? text.size() : found;
        // Adjacent, leading or trailing delimiters give an empty range, which is skipped:
        // "\na\n\nb\n" yields "a" and "b".
        if (end > pos) {
            pieces.emplace_back(text, pos, end - pos);
        }
        if (found == std::string::npos) {
            return pieces;
        }
        pos = found + 1;
    }
}

std::size_t identifier_run_length(const std::string &text, std::size_t start,
                                  const std::string &extra) {
    std::array<bool, 256> in_extra{};
    for (const char c : extra) {
        in_extra[static_cast<unsigned char>(c)] = true;
    }
    std::size_t count = 0;
    // Testing `start` first keeps the unsigned subtraction from wrapping.
    while (start < text.size() && count < text.size() - start) {
        const auto c = static_cast<unsigned char>(text[start + count]);
        if (!is_ascii_alnum(c) && !in_extra[c]) {
            break;
        }
        ++count;
    }
    return count;
}

std::string normalize_type_name(const std::string &text) {
    // The "::" pass must run first: "vantor::vantor::X" becomes "vantor.vantor.X", which only then
    // matches the second pattern and ends as "vantor.X".
    return replace_all(replace_all(text, "::", "."), "vantor.vantor.", "vantor.");
}

}  // namespace vantor::docstring
