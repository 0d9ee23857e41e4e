// Differential tests of the signature docstring parser.
//
// The parser and normalize_type_name are written as hand-made linear-time
// matchers.  This file holds a second, deliberately naive version of them,
// following the parsing rules step by step on top of std::regex (the three
// argument patterns and the two normalisation patterns written out as they
// are defined, ECMAScript grammar, default flags) and plain find/rfind
// searches.  Both are run on hand-picked edge cases and on many seeded
// random signature-like texts, and every field of every result must agree.
//
// The random texts stay short (about 120 bytes at most) because std::regex
// matches by recursive backtracking.  Seeds are fixed, so a reported text
// reproduces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "function_doc.hpp"
#include "parser.hpp"
#include "text.hpp"

namespace {

using vantor::docstring::ArgDoc;
using vantor::docstring::FunctionDoc;

// ---------------------------------------------------------------------------
// Reference implementation
// ---------------------------------------------------------------------------

// The patterns are compiled once; a const std::regex may be used by any
// number of searches.
const std::regex &colons_pattern() {
    static const std::regex re("::");
    return re;
}

const std::regex &doubled_vantor_pattern() {
    static const std::regex re("vantor\\.vantor\\.");
    return re;
}

const std::regex &argument_start_pattern() {
    static const std::regex re("(, [A-Za-z_][A-Za-z\\d_]*:)");
    return re;
}

const std::regex &argument_with_default_pattern() {
    static const std::regex re(
        "([A-Za-z_][A-Za-z\\d_]*): ([A-Za-z_][A-Za-z\\d_:\\.\\[\\]\\(\\) ,]*) = (.*)");
    return re;
}

const std::regex &argument_without_default_pattern() {
    static const std::regex re("([A-Za-z_][A-Za-z\\d_]*): ([A-Za-z_][A-Za-z\\d_:\\.\\[\\]\\(\\) ,]*)");
    return re;
}

const std::string kArrow = " -> ";
const std::string kArgumentListEnd = ") -> ";
const std::string kTypeCharacters = "._:,[]() ,";
const std::string kTrimSet = " \t\n";
const std::string kLongDefaultMarker = "(with default value)";

std::string oracle_normalize_type_name(const std::string &text) {
    const std::string dotted = std::regex_replace(text, colons_pattern(), ".");
    return std::regex_replace(dotted, doubled_vantor_pattern(), "vantor.");
}

// ASCII letters and digits only; every other byte, 0x80 and above included,
// is neither.
bool oracle_is_letter_or_digit(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

std::size_t oracle_identifier_run_length(const std::string &text, std::size_t start,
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

std::string oracle_trim(std::string text, const std::string &chars) {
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

std::vector<std::string> oracle_split_arguments(const std::string &text) {
    std::string w = text;
    if (w.empty()) {
        return {};
    }
    const std::size_t open = w.find('(');
    if (open == std::string::npos) {
        return {};
    }
    w.insert(open + 1, ", ");

    std::vector<std::size_t> starts;
    std::size_t s = 0;
    for (;;) {
        std::smatch m;
        const auto from = w.cbegin() + static_cast<std::ptrdiff_t>(s);
        if (!std::regex_search(from, w.cend(), m, argument_start_pattern())) {
            break;
        }
        const auto match_begin = static_cast<std::size_t>(m[0].first - w.cbegin());
        starts.push_back(match_begin + 2);
        s = static_cast<std::size_t>(m[0].second - w.cbegin());
    }

    std::vector<std::size_t> ends;
    for (std::size_t k = 1; k < starts.size(); ++k) {
        ends.push_back(starts[k] - 2);
    }

    if (w.size() < kArgumentListEnd.size()) {
        return {};
    }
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
        if (ends[k] < starts[k]) {
            pieces.push_back(w.substr(starts[k]));
        } else {
            pieces.push_back(w.substr(starts[k], ends[k] - starts[k]));
        }
    }
    return pieces;
}

ArgDoc oracle_parse_argument(const std::string &piece) {
    ArgDoc arg;
    std::smatch m;
    if (std::regex_search(piece, m, argument_with_default_pattern())) {
        arg.name = m.str(1);
        arg.type = oracle_normalize_type_name(m.str(2));
        arg.default_value = m.str(3);
        const auto d = static_cast<std::size_t>(m.position(3));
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

FunctionDoc oracle_parse_function_doc(const std::string &text) {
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
        const std::size_t arrow = src.rfind(kArrow);
        if (arrow != std::string::npos) {
            const std::size_t p = arrow + kArrow.size();
            const std::size_t r = oracle_identifier_run_length(src, p, kTypeCharacters);
            return_type.emplace(p, r);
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
std::string escaped(const std::string &text) {
    std::string out = "\"";
    for (const char c : text) {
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
std::string compare_with_reference(const std::string &text) {
    namespace ds = vantor::docstring;
    Differences diff("reference", "implementation");
    diff.field("normalize_type_name", oracle_normalize_type_name(text), ds::normalize_type_name(text));
    diff.pieces("split_arguments", oracle_split_arguments(text), ds::split_arguments(text));
    diff.arg("parse_argument", oracle_parse_argument(text), ds::parse_argument(text));
    diff.doc("parse_function_doc", oracle_parse_function_doc(text), ds::parse_function_doc(text));
    return diff.str();
}

constexpr int kMaxReportedMismatches = 5;

// Compares `count` texts drawn from `next_text`; reports each mismatching
// text with its differing fields and gives up after a handful.
template <typename Generator>
void expect_agreement_on(std::size_t count, Generator next_text) {
    int mismatches = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string text = next_text();
        const std::string diff = compare_with_reference(text);
        if (!diff.empty()) {
            ADD_FAILURE() << "text #" << i << ": " << escaped(text) << '\n' << diff;
            if (++mismatches == kMaxReportedMismatches) {
                FAIL() << "stopped after " << kMaxReportedMismatches << " mismatching texts";
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Random texts
// ---------------------------------------------------------------------------

class TextGenerator {
public:
    explicit TextGenerator(std::uint32_t seed) : rng_(seed) {}

    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }

    template <std::size_t N>
    const char *pick(const char *const (&items)[N]) {
        return items[below(N)];
    }

    char letter() {
        static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
        return letters[below(sizeof letters - 1)];
    }

    std::string identifier() {
        std::string id(1, chance(0.15) ? '_' : letter());
        const std::size_t extra = below(6);
        for (std::size_t k = 0; k < extra; ++k) {
            const std::size_t kind = below(10);
            id += kind < 6 ? letter() : kind < 9 ? static_cast<char>('0' + below(10)) : '_';
        }
        return id;
    }

    // One of the marks and characters the parser reacts to, or a byte it
    // must treat as an ordinary one.
    std::string token() {
        static const char *const marks[] = {
            "(", ")", ", ", ": ", " = ", " -> ", ") -> ", "::", "vantor.", "vantor::", "\n", "\r", "\t", " ",
            "_", "<", ">", "-", "=", ",", ":", ".", "[", "]", "  ", "\n\n", "(", ")", ", ", ": ", " -> ",
        };
        switch (below(14)) {
            case 0:
                return std::string(1, letter());
            case 1:
                return std::string(1, static_cast<char>('0' + below(10)));
            case 2:
                return identifier();
            case 4:
                return ", " + identifier() + (chance(0.8) ? ": " : ":");
            case 3:
                if (chance(0.3)) {
                    static const char *const odd[] = {"\xc3\xa9", "\xff", "\x7f", "'", "\"", "\\"};
                    return pick(odd);
                }
                if (chance(0.05)) {
                    return std::string(1, '\0');
                }
                return std::string(1, letter());
            default:
                return pick(marks);
        }
    }

    // Up to about 80 bytes of marks, identifiers and single characters,
    // often after a function name and "(".
    std::string token_soup() {
        const std::size_t target = below(81);
        std::string text;
        if (chance(0.5)) {
            text = identifier() + "(";
        }
        while (text.size() < target) {
            text += token();
        }
        return text;
    }

    // A signature as the binding layer writes it, then a few random edits.
    std::string mutated_signature() {
        static const char *const types[] = {
            "int",
            "str",
            "float",
            "None",
            "vantor_pybind.VectorDouble",
            "vantor::vantor::Matrix",
            "vantor.vantor.vantor.Y",
            "List[int]",
            "Dict[str, int]",
            "Tuple[int, int]",
            "Foo<int>",
            "Callable[[int], None]",
            "Optional[vantor::Z]",
            "a::b::c",
        };
        static const char *const defaults[] = {
            "3", "'p, q: r'", "[1, 0]\n[0, 1]", "None", "''", "-1.5", "", " ", "'a -> b'",
            "f(x)", "(1, 2)", "x\ry", "vantor::vantor::K", "a = b", "[1,\n 2]", ") -> q",
        };
        static const char *const docs[] = {
            "Doc text",
            "Says hello, note: polite",
            "Converts a -> b",
            "Uses vantor::vantor::Matrix",
            "\rCarriage\r",
            "a:b, c: d",
            "Line one\nLine two\n",
            "  indented\t",
            "Returns ) -> x",
            "",
        };
        std::string text = identifier();
        text += '(';
        const std::size_t arg_count = below(4);
        for (std::size_t k = 0; k < arg_count; ++k) {
            if (k > 0) {
                text += ", ";
            }
            text += chance(0.1) ? std::string("self") : identifier();
            text += ": ";
            text += pick(types);
            if (chance(0.4)) {
                text += " = ";
                text += pick(defaults);
            }
        }
        text += ") -> ";
        text += pick(types);
        text += '\n';
        if (chance(0.6)) {
            text += '\n';
            text += pick(docs);
            text += '\n';
        }
        const std::size_t edits = below(4);
        for (std::size_t k = 0; k < edits; ++k) {
            edit(text);
        }
        if (text.size() > 120) {
            text.resize(120);
        }
        return text;
    }

    // A piece "name: type" or "name: type = default" with random noise.
    std::string argument_piece() {
        static const char *const type_bits[] = {
            "int", "vantor", "::", ".", "[", "]", "(", ")", " ", ",", ", ", "_", "X1", "<", ":", "vantor.",
        };
        static const char *const default_bits[] = {
            "1", "'s'", "\n", "\r", " ", " = ", "=", "[0]", ", b: int", "\t", "-", "vantor::x", ":",
        };
        std::string text;
        if (chance(0.2)) {
            text += token();
        }
        text += identifier();
        text += chance(0.85) ? ": " : pick({":", ":  ", " : ", "::"});
        const std::size_t type_len = below(6);
        for (std::size_t k = 0; k < type_len; ++k) {
            text += chance(0.3) ? identifier() : std::string(pick(type_bits));
        }
        if (chance(0.6)) {
            text += chance(0.85) ? " = " : pick({"= ", " =", " == ", " =  "});
            const std::size_t default_len = below(5);
            for (std::size_t k = 0; k < default_len; ++k) {
                text += chance(0.3) ? identifier() : std::string(pick(default_bits));
            }
        }
        if (chance(0.3)) {
            edit(text);
        }
        return text;
    }

    // Texts dense in near-matches of "::" and "vantor.vantor.".
    std::string type_name() {
        static const char *const bits[] = {
            "vantor", "vantor.", "vantor::", "::", ":", ".", "v", "Vantor.", "vantorvantor.", "my", "X", "\n",
        };
        const std::size_t n = below(9);
        std::string text;
        for (std::size_t k = 0; k < n; ++k) {
            text += pick(bits);
        }
        return text;
    }

private:
    const char *pick(std::initializer_list<const char *> items) {
        return *(items.begin() + static_cast<std::ptrdiff_t>(below(items.size())));
    }

    // One random edit: insert a token, delete a few bytes, replace a byte,
    // repeat a slice, or cut the tail.
    void edit(std::string &text) {
        const std::size_t at = below(text.size() + 1);
        switch (below(5)) {
            case 0:
                text.insert(at, token());
                break;
            case 1:
                text.erase(at, 1 + below(4));
                break;
            case 2:
                if (at < text.size()) {
                    const std::string t = token();
                    text[at] = t.empty() ? ' ' : t[0];
                }
                break;
            case 3: {
                const std::string slice = text.substr(at, 1 + below(8));
                text.insert(below(text.size() + 1), slice);
                break;
            }
            default:
                text.resize(at);
                break;
        }
    }

    std::mt19937 rng_;
};

// ---------------------------------------------------------------------------
// Hand-picked texts
// ---------------------------------------------------------------------------

struct ExpectedArg {
    std::string name;
    std::string type;
    std::string default_value;
    std::string long_default;
};

FunctionDoc make_doc(const std::string &text, const std::string &name, const std::vector<ExpectedArg> &args,
                     const std::string &return_type, const std::string &description) {
    FunctionDoc doc;
    doc.name = name;
    for (const ExpectedArg &a : args) {
        ArgDoc arg;
        arg.name = a.name;
        arg.type = a.type;
        arg.default_value = a.default_value;
        arg.long_default = a.long_default;
        doc.args.push_back(arg);
    }
    doc.returns.type = return_type;
    doc.description = description;
    doc.source_text = text;
    return doc;
}

struct DocumentedCase {
    std::string text;
    std::string name;
    std::vector<ExpectedArg> args;
    std::string return_type;
    std::string description;
};

// Texts whose records are known by hand, among them the odd cases.  They
// check the reference itself; the implementation is held to the reference.
const std::vector<DocumentedCase> &documented_cases() {
    static const std::vector<DocumentedCase> cases = {
        {"", "", {}, "", ""},
        {"multiply_by_scalar_double(vec: vantor_pybind.VectorDouble, scalar: float) -> "
         "vantor_pybind.VectorDouble\n\nMultiplies a double vector\n",
         "multiply_by_scalar_double",
         {{"vec", "vantor_pybind.VectorDouble", "", ""}, {"scalar", "float", "", ""}},
         "vantor_pybind.VectorDouble",
         "Multiplies a double vector"},
        {"hello(name: str) -> str\n\nSays hello to name\n", "hello", {{"name", "str", "", ""}}, "str",
         "Says hello to name"},
        // No "(": no name, no arguments; the arrow still gives a return type.
        {"x: int -> int\n\nDoc", "", {}, "int", "Doc"},
        // No arrow: only the name.
        {"f(a: int, b: str)\n\nDoc", "f", {}, "", ""},
        {"f() -> int", "f", {}, "int", ""},
        {"f(a: int)->int", "f", {}, "", ""},
        // No ") -> ", so no arguments, but " -> " still gives the return type.
        {"f(a: int)  -> int", "f", {}, "int", ""},
        // Only blanks after the return type.
        {"f() -> int \t\n\n", "f", {}, "int", ""},
        // Carriage returns are not trimmed.
        {"f() -> int\n\n\rText\r\n", "f", {}, "int", "\rText\r"},
        // "<" is not a type character: empty return type, the rest is doc text.
        {"f() -> <int>\n", "f", {}, "", "<int>"},
        // A later arrow in the doc text wins.
        {"f(a: int) -> int\n\nConverts a -> b", "f", {{"a", "int", "", ""}}, "b", ""},
        {"f(a: vantor::vantor::Matrix) -> vantor::vantor::Matrix\n\nUses a::b\n",
         "f",
         {{"a", "vantor.Matrix", "", ""}},
         "vantor.Matrix",
         "Uses a.b"},
        {"f(a: Foo<int> = 5) -> None", "f", {{"a", "Foo", "", ""}}, "None", ""},
        {"f(a:int) -> None", "f", {{"", "", "", ""}}, "None", ""},
        {"f(m: Matrix = [1, 0]\n[0, 1]) -> None",
         "f",
         {{"m", "Matrix", "(with default value)", "[1, 0]\n[0, 1]"}},
         "None",
         ""},
        {"f(a: int = ) -> None", "f", {{"a", "int", "", ""}}, "None", ""},
        {"f(a: str = 'p, q: r', b: int = 2) -> None",
         "f",
         {{"a", "str", "'p", ""}, {"q", "r", "", ""}, {"b", "int", "2", ""}},
         "None",
         ""},
        // The doc text's ", note:" starts a further argument, and the first
        // piece runs on into the doc text.
        {"hello(name: str) -> str\n\nSays hello, note: polite",
         "hello",
         {{"name", "str) ", "", ""}, {"note", "polite", "", ""}},
         "str",
         "Says hello, note: polite"},
        {"f(self: A, self: A) -> None", "f", {{"self", "A", "", ""}, {"self", "A", "", ""}}, "None", ""},
    };
    return cases;
}

TEST(DocstringReference, ReproducesTheDocumentedRecords) {
    for (const DocumentedCase &c : documented_cases()) {
        Differences diff("expected", "reference");
        diff.doc("parse_function_doc", make_doc(c.text, c.name, c.args, c.return_type, c.description),
                 oracle_parse_function_doc(c.text));
        EXPECT_TRUE(diff.empty()) << "text: " << escaped(c.text) << '\n' << diff.str();
    }
}

TEST(DocstringReference, ReproducesTheDocumentedPieces) {
    const struct {
        std::string text;
        std::vector<std::string> pieces;
    } cases[] = {
        {"multiply_by_scalar_double(vec: vantor_pybind.VectorDouble, scalar: float) -> "
         "vantor_pybind.VectorDouble\n\nMultiplies a double vector\n",
         {"vec: vantor_pybind.VectorDouble", "scalar: float"}},
        {"f(a: str = 'p, q: r', b: int = 2) -> None", {"a: str = 'p", "q: r'", "b: int = 2"}},
        {"hello(name: str) -> str\n\nSays hello, note: polite", {"name: str) -> str\n\nSays hello", "note: polite"}},
        {"f(a: int, b: int)->int", {}},
        {"no parenthesis, a: int) -> None", {}},
    };
    for (const auto &c : cases) {
        Differences diff("expected", "reference");
        diff.pieces("split_arguments", c.pieces, oracle_split_arguments(c.text));
        EXPECT_TRUE(diff.empty()) << "text: " << escaped(c.text) << '\n' << diff.str();
    }
}

TEST(DocstringReference, ReproducesTheDocumentedTypeNames) {
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"std::vector<int>", "std.vector<int>"},
        {"a:::b", "a.:b"},
        {"::::", ".."},
        {"vantor::vantor::X", "vantor.X"},
        {"vantor.vantor.vantor.X", "vantor.vantor.X"},
        {"vantor.vantor.vantor.vantor.X", "vantor.vantor.X"},
        {"myvantor.vantor.X", "myvantor.X"},
        {"Vantor::Vantor::X", "Vantor.Vantor.X"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(oracle_normalize_type_name(c.text), c.expected) << "text: " << escaped(c.text);
    }
}

TEST(DocstringDifferential, AgreesOnHandPickedTexts) {
    using namespace std::string_literals;
    std::vector<std::string> texts;
    for (const DocumentedCase &c : documented_cases()) {
        texts.push_back(c.text);
    }
    const std::string more[] = {
        "(",
        ")",
        " -> ",
        ") -> ",
        "( -> ",
        "(, a:) -> ",
        "f(, a: b) -> c",
        "f(a: b) -> c, d: e",
        "f(a: int) -> int, b: str = 3\nx",
        "f(a: int = 1\r2) -> None",
        "f(a: int = 1 -> 2) -> None",
        "f(a: int = 2, b: str) -> None\n\nDoc, c: d = e\nmore",
        "f(a: List[vantor::X] = [], b: Dict[str, int] = {}) -> vantor::vantor::Y\n\nDoc\n",
        "f(a: int =  3) -> None",
        "f(a: int == 3) -> None",
        "f(a:  int) -> None",
        "f(1a: int) -> None",
        "f(_: int) -> None",
        "f(a: _ = _) -> _",
        "f(a: int)\n -> x",
        "f(a: int) -> \n\nDoc",
        "f(a: int) -> int\r\n\r\nDoc\r\n",
        "f(a: \xc3\xa9 = 1) -> \xc3\xa9\n\n\xc3\xa9t\xc3\xa9",
        "f(a\xc3\xa9: int) -> None",
        "f(a: int = \0) -> None\n\n\0"s,
        "f(a: int) -> int -> str",
        "g((a: int) -> None",
        "f(a: int, , b: int) -> None",
        "f(a: x) -> y, b: z) -> w",
        "f(a: ::x) -> ::y",
        "f(a: vantor.vantor.vantor.x) -> vantor::vantor::vantor::y\n\nvantor::vantor::z",
    };
    texts.insert(texts.end(), std::begin(more), std::end(more));

    for (const std::string &text : texts) {
        const std::string diff = compare_with_reference(text);
        EXPECT_TRUE(diff.empty()) << "text: " << escaped(text) << '\n' << diff;
    }
}

TEST(DocstringDifferential, AgreesOnRandomTokenSoup) {
    TextGenerator gen(20240611u);
    expect_agreement_on(120000, [&] { return gen.token_soup(); });
}

TEST(DocstringDifferential, AgreesOnMutatedSignatures) {
    TextGenerator gen(7u);
    expect_agreement_on(120000, [&] { return gen.mutated_signature(); });
}

TEST(DocstringDifferential, AgreesOnArgumentPieces) {
    TextGenerator gen(4242u);
    expect_agreement_on(60000, [&] { return gen.argument_piece(); });
}

TEST(DocstringDifferential, AgreesOnQualifiedTypeNames) {
    TextGenerator gen(99u);
    expect_agreement_on(20000, [&] { return gen.type_name(); });
}

}  // namespace
