// A deliberately naive reading of the docstring parsing rules, on top of
// std::regex (the three argument patterns and the two normalisation patterns
// written out as they are defined, ECMAScript grammar, default flags) and
// plain find/rfind searches, with a field-by-field comparison against the
// implementation.  Shared by the differential tests and the fuzz target.
//
// std::regex matches by recursive backtracking: keep the texts short (a few
// hundred bytes at most).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "function_doc.hpp"
#include "parser.hpp"
#include "text.hpp"

namespace docstring_reference {

using vantor::docstring::ArgDoc;
using vantor::docstring::FunctionDoc;

// ---------------------------------------------------------------------------
// Reference implementation
// ---------------------------------------------------------------------------

// The patterns are compiled once; a const std::regex may be used by any
// number of searches.
inline const std::regex &colons_pattern() {
    // Matches are taken from the left without overlap, so "a:::b" turns into "a.:b".
    static const std::regex re("::");
    return re;
}

inline const std::regex &doubled_vantor_pattern() {
    // The dots are escaped to match literally. Replaced text is not scanned again, so
    // "vantor.vantor.vantor.X" shrinks to "vantor.vantor.X", not to "vantor.X".
    static const std::regex re("vantor\\.vantor\\.");
    return re;
}

inline const std::regex &argument_start_pattern() {
    // The colon right after the name tells a new argument from a comma inside a type: in "a:
    // Tuple[int, float], b: int" the text ", float]" does not match, while ", b:" does.
    static const std::regex re("(, [A-Za-z_][A-Za-z\\d_]*:)");
    return re;
}

inline const std::regex &argument_with_default_pattern() {
    // Group 2 cannot hold an equals sign, so the type ends before the first " = " that follows it.
    // The dot in group 3 does not match a line break, so the captured default ends with its line.
    static const std::regex re(
        "([A-Za-z_][A-Za-z\\d_]*): ([A-Za-z_][A-Za-z\\d_:\\.\\[\\]\\(\\) ,]*) = (.*)");
    return re;
}

inline const std::regex &argument_without_default_pattern() {
    static const std::regex re("([A-Za-z_][A-Za-z\\d_]*): ([A-Za-z_][A-Za-z\\d_:\\.\\[\\]\\(\\) ,]*)");
    return re;
}

inline const std::string kArrow = " -> ";
// Stricter than kArrow: a text with an arrow but no closing parenthesis before it still gets a
// return type, but no arguments.
inline const std::string kArgumentListEnd = ") -> ";
// Used as a set, on top of letters and digits. The space lets a type such as "Tuple[int, float]"
// be read in one run, but it also takes in plain words that follow a type on the same line.
inline const std::string kTypeCharacters = "._:,[]() ,";
inline const std::string kTrimSet = " \t\n";
inline const std::string kLongDefaultMarker = "(with default value)";

inline std::string oracle_normalize_type_name(const std::string &text) {
    // Colons go first, so that "vantor::vantor::X" becomes "vantor.vantor.X" and then "vantor.X".
    // In the other order the doubled prefix would not be seen.
    const std::string dotted = std::regex_replace(text, colons_pattern(), ".");
    return std::regex_replace(dotted, doubled_vantor_pattern(), "vantor.");
}

// ASCII letters and digits only; every other byte, 0x80 and above included,
// is neither.
inline bool oracle_is_letter_or_digit(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

// Counts the bytes from start that are letters, digits or in extra, up to the first other byte. A
// start at the end of the text gives 0.
inline std::size_t oracle_identifier_run_length(const std::string &text, std::size_t start,
                                         const std::string &extra) {
    std::size_t count = 0;
    while (start + count < text.size()) {
        const char c = text[start + count];
        if (!oracle_is_letter_or_digit(c) && extra.find(c) == std::string::npos) {
            break;
        }
        ++count;
    }
    return count;
}

// Strips the bytes in chars from both ends and leaves those in the middle. A text made up of
// nothing else becomes empty.
inline std::string oracle_trim(std::string text, const std::string &chars) {
    const std::size_t last = text.find_last_not_of(chars);
    if (last == std::string::npos) {
        return std::string();
    }
    text.erase(last + 1);
    const std::size_t first = text.find_first_not_of(chars);
    if (first == std::string::npos) {
        return std::string();
    }
    text.erase(0, first);
    return text;
}

// Cuts the signature into one piece per argument, by collecting start and end offsets in a widened
// copy. For "f(a: int, b: str) -> None" the copy is "f(, a: int, b: str) -> None", the starts are
// 4 and 12, the ends 10 and 18, and the pieces "a: int" and "b: str".
inline std::vector<std::string> oracle_split_arguments(const std::string &text) {
    std::string w = text;
    if (w.empty()) {
        return {};
    }
    const std::size_t open = w.find('(');
    if (open == std::string::npos) {
        return {};
    }
    // Gives the first argument the same ", " prefix as the others, so that one pattern finds them
    // all. All offsets below refer to this widened text, which must not change again while they
    // are in use.
    w.insert(open + 1, ", ");

    std::vector<std::size_t> starts;
    std::size_t s = 0;
    for (;;) {
        std::smatch m;
        const auto from = w.cbegin() + static_cast<std::ptrdiff_t>(s);
        if (!std::regex_search(from, w.cend(), m, argument_start_pattern())) {
            break;
        }
        // Measured from the beginning of w, since m.position() would count from where this search
        // began. Adding 2 skips the comma and the space.
        const auto match_begin = static_cast<std::size_t>(m[0].first - w.cbegin());
        starts.push_back(match_begin + 2);
        // The next search resumes just after the colon. A match is never empty, so the loop moves
        // forward each time and ends.
        s = static_cast<std::size_t>(m[0].second - w.cbegin());
    }

    std::vector<std::size_t> ends;
    for (std::size_t k = 1; k < starts.size(); ++k) {
        // An argument ends where the ", " before the next one begins. The last argument has no
        // successor and takes its end from the closing parenthesis below.
        ends.push_back(starts[k] - 2);
    }

    if (w.size() < kArgumentListEnd.size()) {
        return {};
    }
    // The last occurrence counts, so a default value that contains ") -> " does not cut the list
    // short. One in the description moves the end there as well.
    const std::size_t close = w.rfind(kArgumentListEnd);
    if (close == std::string::npos) {
        return {};
    }
    ends.push_back(close);

    if (starts.empty()) {
        return {};
    }
    std::vector<std::string> pieces;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        // Only the last piece can get here, when the last ") -> " lies before its start. In "f) ->
        // (a: int" the end is 1 and the start 9, and the piece runs to the end of the text.
        if (ends[k] < starts[k]) {
            pieces.push_back(w.substr(starts[k]));
        } else {
            pieces.push_back(w.substr(starts[k], ends[k] - starts[k]));
        }
    }
    return pieces;
}

inline ArgDoc oracle_parse_argument(const std::string &piece) {
    ArgDoc arg;
    std::smatch m;
    // The pattern with a default is tried first, because the other one would match such a piece
    // too and drop the default. Both are searched for, so the name need not open the piece. If
    // neither matches, the record stays as constructed.
    if (std::regex_search(piece, m, argument_with_default_pattern())) {
        arg.name = m.str(1);
        arg.type = oracle_normalize_type_name(m.str(2));
        arg.default_value = m.str(3);
        const auto d = static_cast<std::size_t>(m.position(3));
        // True when the default goes on past a line break. For "a: str = 'x\ny'", with \n a line
        // feed, group 3 is "'x" at offset 9 with length 2, and 11 is less than 14: the whole rest
        // goes to long_default and the marker takes its place.
        if (d + static_cast<std::size_t>(m.length(3)) < piece.size()) {
            arg.long_default = piece.substr(d);
            arg.default_value = kLongDefaultMarker;
        }
    } else if (std::regex_search(piece, m, argument_without_default_pattern())) {
        arg.name = m.str(1);
        arg.type = oracle_normalize_type_name(m.str(2));
    }
    return arg;
}

inline FunctionDoc oracle_parse_function_doc(const std::string &text) {
    FunctionDoc doc;
    doc.source_text = text;
    const std::string &src = doc.source_text;

    const std::size_t open = src.find('(');
    if (open != std::string::npos) {
        doc.name = src.substr(0, open);
    }

    // Position and length of the return type, when the text has an arrow.
    std::optional<std::pair<std::size_t, std::size_t>> return_type;
    if (src.size() >= kArrow.size()) {
        // The last arrow wins, even one in the description: "f() -> int\n\nMaps a -> b" gives the
        // return type "b" and no description.
        const std::size_t arrow = src.rfind(kArrow);
        if (arrow != std::string::npos) {
            const std::size_t p = arrow + kArrow.size();
            const std::size_t r = oracle_identifier_run_length(src, p, kTypeCharacters);
            return_type.emplace(p, r);
            // What follows the type run is the description. In "f() -> int\n\nAdds." p is 7 and r
            // is 3, and the rest is trimmed to "Adds.". Type name normalisation applies to this
            // prose too.
            if (p + r != src.size()) {
                doc.description = oracle_normalize_type_name(oracle_trim(src.substr(p + r), kTrimSet));
            }
        }
    }

    for (const std::string &piece : oracle_split_arguments(src)) {
        doc.args.push_back(oracle_parse_argument(piece));
    }

    if (return_type) {
        const auto [p, r] = *return_type;
        doc.returns.type = oracle_normalize_type_name(oracle_trim(src.substr(p, r), kTrimSet));
    }
    return doc;
}

// ---------------------------------------------------------------------------
// Comparison and reporting
// ---------------------------------------------------------------------------

// The text with line feeds, carriage returns, tabs, quotes, backslashes and
// every non-printable byte written as escapes.
inline std::string escaped(const std::string &text) {
    std::string out = "\"";
    for (const char c : text) {
        // Without the cast, a byte of 0x80 or above could be negative where char is signed, and
        // would print as more than two hex digits.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (u < 0x20 || u >= 0x7f) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\x%02x", u);
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

// Collects the differences between a reference result and an actual one.
class Differences {
public:
    Differences(std::string reference_label, std::string actual_label)
        : reference_label_(std::move(reference_label)), actual_label_(std::move(actual_label)) {}

    // Writes nothing when the values agree, so an empty result means no difference.
    void field(const std::string &what, const std::string &reference, const std::string &actual) {
        if (reference != actual) {
            out_ << "  " << what << ": " << reference_label_ << ' ' << escaped(reference) << ", "
                 << actual_label_ << ' ' << escaped(actual) << '\n';
        }
    }

    void count(const std::string &what, std::size_t reference, std::size_t actual) {
        if (reference != actual) {
            out_ << "  " << what << ": " << reference_label_ << ' ' << reference << ", " << actual_label_ << ' '
                 << actual << '\n';
        }
    }

    void arg(const std::string &what, const ArgDoc &reference, const ArgDoc &actual) {
        field(what + ".name", reference.name, actual.name);
        field(what + ".type", reference.type, actual.type);
        field(what + ".default_value", reference.default_value, actual.default_value);
        field(what + ".long_default", reference.long_default, actual.long_default);
        field(what + ".description", reference.description, actual.description);
    }

    void pieces(const std::string &what, const std::vector<std::string> &reference,
                const std::vector<std::string> &actual) {
        count(what + " count", reference.size(), actual.size());
        // Only the indexes both lists have are compared. The count line above reports the surplus.
        for (std::size_t k = 0; k < std::min(reference.size(), actual.size()); ++k) {
            field(what + "[" + std::to_string(k) + "]", reference[k], actual[k]);
        }
    }

    void doc(const std::string &what, const FunctionDoc &reference, const FunctionDoc &actual) {
        field(what + ".name", reference.name, actual.name);
        count(what + ".args count", reference.args.size(), actual.args.size());
        for (std::size_t k = 0; k < std::min(reference.args.size(), actual.args.size()); ++k) {
            arg(what + ".args[" + std::to_string(k) + "]", reference.args[k], actual.args[k]);
        }
        arg(what + ".returns", reference.returns, actual.returns);
        field(what + ".description", reference.description, actual.description);
        field(what + ".source_text", reference.source_text, actual.source_text);
    }

    bool empty() const { return out_.str().empty(); }
    std::string str() const { return out_.str(); }

private:
    std::string reference_label_;
    std::string actual_label_;
    std::ostringstream out_;
};

// Runs every operation under test on `text` (as a whole docstring, as a piece
// and as a type name) and returns the differences from the reference.
inline std::string compare_with_reference(const std::string &text) {
    namespace ds = vantor::docstring;
    // The same raw text goes to each operation, whether or not it looks like a docstring, so
    // malformed input is compared as well.
    Differences diff("reference", "implementation");
    diff.field("normalize_type_name", oracle_normalize_type_name(text), ds::normalize_type_name(text));
    diff.pieces("split_arguments", oracle_split_arguments(text), ds::split_arguments(text));
    diff.arg("parse_argument", oracle_parse_argument(text), ds::parse_argument(text));
    diff.doc("parse_function_doc", oracle_parse_function_doc(text), ds::parse_function_doc(text));
    return diff.str();
}

}  // namespace docstring_reference
