// Fuzz target: the text utilities trim, split_any, identifier_run_length
// and normalize_type_name.
//
// Input layout: byte 0 gives the size of a character set (its value modulo
// 8), byte 1 a start position; then come the set's bytes and the text.
// Properties checked for every input:
//   - trim returns its argument, leaves no set byte at either end, removes
//     only bytes of the set from the ends, and a second trim changes nothing;
//   - split_any gives non-empty pieces free of delimiters, which are exactly
//     the text's maximal runs of other bytes, in order;
//   - identifier_run_length counts a run of qualifying bytes that starts at
//     the start position and stops at the first byte that does not qualify;
//   - normalize_type_name equals the std::regex reading of its two
//     replacements (on short texts), never grows the text and leaves no "::".
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "docstring_reference.hpp"
#include "text.hpp"

namespace {

namespace ds = vantor::docstring;

constexpr std::size_t reference_limit = 1024;

void check(bool holds, const char *what, const std::string &text, const std::string &set) {
    if (!holds) {
        std::fprintf(stderr, "invariant broken: %s\ntext: %s\nset: %s\n", what,
                     docstring_reference::escaped(text).c_str(), docstring_reference::escaped(set).c_str());
        std::abort();
    }
}

bool in_set(char c, const std::string &set) { return set.find(c) != std::string::npos; }

bool qualifies(char c, const std::string &extra) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || in_set(c, extra);
}

void check_trim(const std::string &text, const std::string &set) {
    std::string trimmed = text;
    std::string &returned = ds::trim(trimmed, set);
    check(&returned == &trimmed, "trim returns its argument", text, set);
    if (!trimmed.empty()) {
        check(!in_set(trimmed.front(), set) && !in_set(trimmed.back(), set), "trim leaves no set byte at an end",
              text, set);
    }
    const std::size_t at = text.find(trimmed);
    check(at != std::string::npos, "trim keeps an inner part", text, set);
    if (!trimmed.empty()) {
        for (std::size_t i = 0; i < at; ++i) {
            check(in_set(text[i], set), "trim removes only set bytes at the start", text, set);
        }
        for (std::size_t i = at + trimmed.size(); i < text.size(); ++i) {
            check(in_set(text[i], set), "trim removes only set bytes at the end", text, set);
        }
    } else {
        for (const char c : text) {
            check(in_set(c, set), "trim empties only texts of set bytes", text, set);
        }
    }
    std::string again = trimmed;
    check(ds::trim(again, set) == trimmed, "trim is idempotent", text, set);
}

void check_split(const std::string &text, const std::string &set) {
    std::vector<std::string> runs;
    std::string current;
    for (const char c : text) {
        if (in_set(c, set)) {
            if (!current.empty()) {
                runs.push_back(current);
            }
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) {
        runs.push_back(current);
    }
    check(ds::split_any(text, set) == runs, "split_any gives the maximal runs", text, set);
}

void check_run_length(const std::string &text, const std::string &set, std::size_t start) {
    const std::size_t n = ds::identifier_run_length(text, start, set);
    if (start >= text.size()) {
        check(n == 0, "no run at or past the end", text, set);
        return;
    }
    check(n <= text.size() - start, "run stays inside the text", text, set);
    for (std::size_t i = start; i < start + n; ++i) {
        check(qualifies(text[i], set), "run holds qualifying bytes", text, set);
    }
    check(start + n == text.size() || !qualifies(text[start + n], set), "run is maximal", text, set);
}

void check_normalize(const std::string &text, const std::string &set) {
    const std::string normalized = ds::normalize_type_name(text);
    check(normalized.size() <= text.size(), "normalisation never grows the text", text, set);
    check(normalized.find("::") == std::string::npos, "normalisation leaves no '::'", text, set);
    if (text.size() <= reference_limit) {
        check(normalized == docstring_reference::oracle_normalize_type_name(text),
              "normalisation agrees with the std::regex reading", text, set);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::size_t set_size = std::min<std::size_t>(data[0] % 8, size - 2);
    const std::size_t start = data[1];
    const std::string set(reinterpret_cast<const char *>(data + 2), set_size);
    const std::string text(reinterpret_cast<const char *>(data + 2 + set_size), size - 2 - set_size);

    check_trim(text, set);
    check_split(text, set);
    check_run_length(text, set, start);
    check_normalize(text, set);
    return 0;
}
