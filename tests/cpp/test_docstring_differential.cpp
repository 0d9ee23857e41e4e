// Differential tests of the signature docstring parser.
//
// The parser and normalize_type_name are written as hand-made linear-time
// matchers.  docstring_reference.hpp holds a second, deliberately naive
// version of them on top of std::regex.  Both are run on hand-picked edge
// cases and on many seeded random signature-like texts, and every field of
// every result must agree.
//
// The random texts stay short (about 120 bytes at most) because std::regex
// matches by recursive backtracking.  Seeds are fixed, so a reported text
// reproduces.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "docstring_cases.hpp"
#include "docstring_reference.hpp"
#include "function_doc.hpp"

namespace {

using namespace docstring_reference;

// Limit for one call of expect_agreement_on, so a broad disagreement does not flood the log with
// thousands of texts.
constexpr int kMaxReportedMismatches = 5;

// Compares `count` texts drawn from `next_text`; reports each mismatching
// text with its differing fields and gives up after a handful.
template <typename Generator>
void expect_agreement_on(std::size_t count, Generator next_text) {
    int mismatches = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Texts are drawn strictly in sequence from one generator, so the seed and the index i
        // together identify a text.
        const std::string text = next_text();
        // An empty string means both sides agree; otherwise it describes the differing fields.
        const std::string diff = compare_with_reference(text);
        if (!diff.empty()) {
            ADD_FAILURE() << "text #" << i << ": " << escaped(text) << '\n' << diff;
            // The count goes up after the failure is recorded, so the fifth mismatching text is
            // still printed before the run stops.
            if (++mismatches == kMaxReportedMismatches) {
                // FAIL returns from the enclosing function, which is why this helper must return
                // void.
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
    // Every random choice below draws from this one engine, so adding, removing or reordering a
    // draw changes all later texts for the same seed. The standard leaves the distributions'
    // algorithms open, so another standard library may also give different texts.
    explicit TextGenerator(std::uint32_t seed) : rng_(seed) {}

    // Returns 0 to n - 1, so n must be at least 1: with n = 0 the upper bound would wrap round to
    // the largest size_t.
    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }

    // N is deduced from the array, so tables can grow or shrink without a separate count to
    // maintain.
    template <std::size_t N>
    const char *pick(const char *const (&items)[N]) {
        return items[below(N)];
    }

    char letter() {
        static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
        // The array has 53 elements including the terminating zero; subtracting one keeps that
        // zero from being picked.
        return letters[below(sizeof letters - 1)];
    }

    std::string identifier() {
        // A digit can never come first. With up to five further characters, an identifier is one
        // to six bytes long.
        std::string id(1, chance(0.15) ? '_' : letter());
        const std::size_t extra = below(6);
        for (std::size_t k = 0; k < extra; ++k) {
            const std::size_t kind = below(10);
            // Of ten equally likely kinds, six give a letter, three a digit and one an underscore.
            id += kind < 6 ? letter() : kind < 9 ? static_cast<char>('0' + below(10)) : '_';
        }
        return id;
    }

    // One of the marks and characters the parser reacts to, or a byte it
    // must treat as an ordinary one.
    std::string token() {
        // Entries listed twice, such as "(" and ": ", are twice as likely. Fragments like "-" and
        // ">" stand beside the whole marks, so that broken and accidentally joined marks occur
        // too.
        static const char *const marks[] = {
            "(", ")", ", ", ": ", " = ", " -> ", ") -> ", "::", "vantor.", "vantor::", "\n", "\r", "\t", " ",
            "_", "<", ">", "-", "=", ",", ":", ".", "[", "]", "  ", "\n\n", "(", ")", ", ", ": ", " -> ",
        };
        // Cases 0 to 4 take one outcome each; the other nine of fourteen go to the marks, so
        // roughly two tokens in three are punctuation, spacing or a prefix.
        switch (below(14)) {
            case 0:
                return std::string(1, letter());
            case 1:
                return std::string(1, static_cast<char>('0' + below(10)));
            case 2:
                return identifier();
            case 4:
                // Looks like the start of a further argument; about one in five lacks the space
                // after the colon.
                return ", " + identifier() + (chance(0.8) ? ": " : ":");
            case 3:
                if (chance(0.3)) {
                    static const char *const odd[] = {"\xc3\xa9", "\xff", "\x7f", "'", "\"", "\\"};
                    return pick(odd);
                }
                if (chance(0.05)) {
                    // Built by count, because a string made from the literal "\0" would be empty.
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
        // Ends because token() never returns an empty string. Whole tokens are added, so the text
        // can run past the target: starting at 79 bytes, a ten-byte token brings it to 89.
        while (text.size() < target) {
            text += token();
        }
        return text;
    }

    // A signature as the binding layer writes it, then a few random edits.
    std::string mutated_signature() {
        // Several types contain commas inside brackets, which do not separate arguments, and
        // several repeat the vantor prefix with "::" or ".".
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
        // Many defaults imitate signature syntax: "'p, q: r'" contains what looks like a new
        // argument, ") -> q" looks like the end of the argument list, and others contain line
        // breaks or are empty.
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
        // Zero to three arguments, so an empty parameter list is covered as well.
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
        // The remaining 40 percent end right after the return type's newline, with no description.
        if (chance(0.6)) {
            text += '\n';
            text += pick(docs);
            text += '\n';
        }
        const std::size_t edits = below(4);
        for (std::size_t k = 0; k < edits; ++k) {
            edit(text);
        }
        // Trimmed after the edits, because insertions and repeated slices can lengthen the text.
        // The cut may fall anywhere, even inside the argument list.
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
        // The piece ", b: int" puts an apparent second argument inside the default, and the bare
        // "=" and " = " put further equals signs there.
        static const char *const default_bits[] = {
            "1", "'s'", "\n", "\r", " ", " = ", "=", "[0]", ", b: int", "\t", "-", "vantor::x", ":",
        };
        std::string text;
        if (chance(0.2)) {
            text += token();
        }
        text += identifier();
        // Mostly the regular separator; otherwise a near miss with missing, extra or misplaced
        // spaces, or a doubled colon. The braced list selects the private overload of pick.
        text += chance(0.85) ? ": " : pick({":", ":  ", " : ", "::"});
        // Zero to five parts, so the type can be missing altogether; the default below can
        // likewise be empty after its equals sign.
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
        // Marks also form across draws: "vantor" followed by "." makes a full prefix, and two ":"
        // make "::". "Vantor." and "vantorvantor." are close to the prefix without being equal to
        // it.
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
        // An initializer_list has no index operator, hence the pointer arithmetic. The result
        // stays valid after the list is gone because it points to a string literal.
        return *(items.begin() + static_cast<std::ptrdiff_t>(below(items.size())));
    }

    // One random edit: insert a token, delete a few bytes, replace a byte,
    // repeat a slice, or cut the tail.
    void edit(std::string &text) {
        // The position may equal the length, meaning the very end. The + 1 also keeps the argument
        // of below() above zero when the text is empty.
        const std::size_t at = below(text.size() + 1);
        switch (below(5)) {
            case 0:
                text.insert(at, token());
                break;
            case 1:
                // Asks for one to four bytes; erase stops at the end of the text, so at the very
                // end nothing is removed.
                text.erase(at, 1 + below(4));
                break;
            case 2:
                // At the very end there is no byte to replace, and writing there would overwrite
                // the string's terminator.
                if (at < text.size()) {
                    const std::string t = token();
                    text[at] = t.empty() ? ' ' : t[0];
                }
                break;
            case 3: {
                // Copied out first, since the insertion shifts the text. The slice has at most
                // eight bytes and is put back at an independently chosen position, so it may split
                // the original.
                const std::string slice = text.substr(at, 1 + below(8));
                text.insert(below(text.size() + 1), slice);
                break;
            }
            default:
                // The position never exceeds the length, so this only shortens; position 0 leaves
                // an empty text.
                text.resize(at);
                break;
        }
    }

    std::mt19937 rng_;
};

// ---------------------------------------------------------------------------
// Hand-picked texts
// ---------------------------------------------------------------------------

// The written-down edge cases check the reference itself; the
// implementation is then held to the reference.
TEST(DocstringReference, ReproducesTheWrittenDownRecords) {
    for (const auto &c : docstring_cases::parsed_texts()) {
        // A new collector for each case, so that differences found in one text are not reported
        // again under the next.
        Differences diff("expected", "reference");
        // Arguments follow the order of the two labels above: the recorded value first, the
        // reference's result second. Swapping them would mislabel the report.
        diff.doc("parse_function_doc", c.record(), oracle_parse_function_doc(c.text));
        EXPECT_TRUE(diff.empty()) << c.label << ": " << escaped(c.text) << '\n' << diff.str();
    }
}

TEST(DocstringReference, ReproducesTheWrittenDownPieces) {
    // The two helper steps are checked separately from the whole parser, so a wrong reference can
    // be traced to splitting or to reading a single argument.
    for (const auto &c : docstring_cases::split_arguments_cases()) {
        Differences diff("expected", "reference");
        diff.pieces("split_arguments", c.pieces, oracle_split_arguments(c.text));
        EXPECT_TRUE(diff.empty()) << "text: " << escaped(c.text) << '\n' << diff.str();
    }
    for (const auto &c : docstring_cases::argument_piece_cases()) {
        Differences diff("expected", "reference");
        diff.arg("parse_argument", c.expected, oracle_parse_argument(c.piece));
        EXPECT_TRUE(diff.empty()) << "piece: " << escaped(c.piece) << '\n' << diff.str();
    }
}

TEST(DocstringReference, ReproducesTheWrittenDownTypeNames) {
    for (const auto &c : docstring_cases::normalize_type_name_cases()) {
        EXPECT_EQ(oracle_normalize_type_name(c.text), c.expected) << "text: " << escaped(c.text);
    }
}

TEST(DocstringDifferential, AgreesOnHandPickedTexts) {
    // These texts come without expected results, so agreement between the two parsers is all that
    // is checked for them.
    std::vector<std::string> texts = docstring_cases::unrecorded_texts();
    for (const auto &c : docstring_cases::parsed_texts()) {
        texts.push_back(c.text);
    }
    for (const auto &c : docstring_cases::split_arguments_cases()) {
        texts.push_back(c.text);
    }
    // Pieces written for one helper are also run as complete texts, which adds inputs that are not
    // whole signatures.
    for (const auto &c : docstring_cases::argument_piece_cases()) {
        texts.push_back(c.piece);
    }
    for (const std::string &text : texts) {
        const std::string diff = compare_with_reference(text);
        EXPECT_TRUE(diff.empty()) << "text: " << escaped(text) << '\n' << diff;
    }
}

TEST(DocstringDifferential, AgreesOnRandomTokenSoup) {
    TextGenerator gen(20240611u);
    // The generator is captured by reference, so successive calls advance the same engine and
    // yield new texts.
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
