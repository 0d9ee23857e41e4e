// A method's record rendered: its doc, its text signature, its stub lines;
// and the vector classes' records, which the module and the stubs share.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "method_record.hpp"
#include "vector_api.hpp"

namespace {

using namespace vantor::docstring;

// `expand` puts the first two names in place of `{cls}` and `{element}` in a record.
const ClassNames doubles{"VectorDouble", "float", "float64"};

// A parameter gives its name, the type for the doc, its description and default, then the type and
// default for the stub. The empty last field means that the stub shows the same default, -1.
MethodRecord pop() {
    return {"pop",
            {{"Remove and return the item at an index",
              {{"index", "int", "The item's index", "-1", "SupportsIndex", ""}},
              "{element}"}}};
}

TEST(MethodRecord, OneFormRendersItsDocSignatureAndStubFromTheSameParameters) {
    const MethodRecord method = expand(pop(), doubles);
    // The first line and the `--` after it follow CPython's convention for builtins, which takes
    // `__text_signature__` from them and leaves them out of `__doc__`. The readable doc after it
    // repeats the call without `$self`.
    EXPECT_EQ(method_doc(method),
              "pop($self, index=-1, /)\n--\n\n"
              "pop(index=-1)\n\nRemove and return the item at an index\n\n"
              "Args:\n    index (int, optional, default=-1): The item's index\n\nReturns:\n    float\n");
    EXPECT_EQ(stub_lines(method), "    def pop(self, index: SupportsIndex = -1, /) -> float: ...\n");
}

TEST(MethodRecord, StubsTakeTheirOwnTypesAndDefaultsWhereTheyDiffer) {
    // The last field is a signature for the whole record, and it replaces the one that would be
    // built from the parameters. So the three outputs show the same default differently:
    // `sys.maxsize` in the signature, `...` in the stub and the number in the doc.
    MethodRecord method = {"index",
                           {{"Find",
                             {{"value", "object", "What"},
                              {"stop", "int", "Where", "9223372036854775807", "SupportsIndex", "..."}},
                             "int",
                             "int"}},
                           "($self, value, stop=sys.maxsize, /)"};
    EXPECT_EQ(text_signature(method), "index($self, value, stop=sys.maxsize, /)\n--\n\n");
    EXPECT_EQ(stub_lines(method), "    def index(self, value: object, stop: SupportsIndex = ..., /) -> int: ...\n");
    EXPECT_NE(method_doc(method).find("stop (int, optional, default=9223372036854775807): Where"), std::string::npos);
}

TEST(MethodRecord, ParametersThatTakeKeywordsAndNoParameters) {
    // The closing `false` makes the parameter one that may be passed by keyword, so neither the
    // signature nor the stub has a `/`. The stub's return type is given apart from the doc's.
    const MethodRecord keywords = {"__array__",
                                   {{"Array", {{"dtype", "object", "Its dtype", "None"}}, "object", "numpy.ndarray",
                                     false}}};
    EXPECT_EQ(text_signature(keywords), "__array__($self, dtype=None)\n--\n\n");
    EXPECT_EQ(stub_lines(keywords), "    def __array__(self, dtype: object = None) -> numpy.ndarray: ...\n");
    const MethodRecord none = {"clear", {{"Remove every item", {}, "None"}}};
    // Without parameters the signature keeps its `/` but the stub has none, and a return type of
    // `None` gets no section in the doc.
    EXPECT_EQ(method_doc(none), "clear($self, /)\n--\n\nclear()\n\nRemove every item\n");
    EXPECT_EQ(stub_lines(none), "    def clear(self) -> None: ...\n");
}

TEST(MethodRecord, SeveralFormsAreOverloadsInTheStubOrderAndHaveNoSignatureOfTheirOwn) {
    // The last field orders the stub's overloads by position in the list of forms: {1, 0} writes
    // the item form before the slice form. The doc keeps the order in which the forms are
    // declared.
    MethodRecord method = {"__getitem__",
                           {{"Slice", {{"slice", "slice", "Which"}}, "vantor_pybind.{cls}", "{cls}"},
                            {"Item", {{"index", "int", "Where"}}, "{element}"}},
                           "",
                           "Items and slices.",
                           {1, 0}};
    method = expand(method, doubles);
    EXPECT_EQ(text_signature(method), "");
    // Searching backwards from position 0 can match at the start alone, so this asks whether the
    // doc begins with the text.
    EXPECT_EQ(method_doc(method).rfind("__getitem__(slice) -> vantor_pybind.VectorDouble\n__getitem__(index) -> float\n\n1. ", 0),
              0u);
    EXPECT_EQ(stub_lines(method),
              "    # Items and slices.\n"
              "    @overload\n    def __getitem__(self, index: int, /) -> float: ...\n"
              "    @overload\n    def __getitem__(self, slice: slice, /) -> VectorDouble: ...\n");
}

TEST(MethodRecord, LongStubCommentsAreWrappedAtWords) {
    MethodRecord method = pop();
    // Both long words on one line would take 87 columns with the indent and the `# `, so the
    // comment breaks between them, while the short `c` still fits after the second.
    method.stub_comment = std::string(40, 'a') + " " + std::string(40, 'b') + " c";
    const std::string expected = "    # " + std::string(40, 'a') + "\n    # " + std::string(40, 'b') + " c\n    def pop";
    EXPECT_EQ(stub_lines(method).substr(0, expected.size()), expected);
}

// The table the module binds and the stubs are written from.
TEST(VectorMethodRecords, EveryMethodIsDeclaredOnceAndExpandsForEveryClass) {
    std::set<std::string> names;
    for (const MethodRecord &record : vantor::binding::vector_method_records()) {
        EXPECT_TRUE(names.insert(record.name).second) << record.name << " declared twice";
        ASSERT_FALSE(record.forms.empty()) << record.name;
        if (!record.stub_order.empty()) {
            // Sorted, a valid order reads 0, 1, 2 and so on: {1, 0} becomes {0, 1}, while {0, 0}
            // fails at its second place. A form left out, as in {0} for two forms, is caught by
            // the size check after the loop.
            std::vector<std::size_t> order = record.stub_order;
            std::sort(order.begin(), order.end());
            for (std::size_t k = 0; k < order.size(); ++k) {
                EXPECT_EQ(order[k], k) << record.name << ": the stub order is not one of its forms";
            }
            EXPECT_EQ(order.size(), record.forms.size()) << record.name;
        }
        // inspect sees a signature where one form, or the record, gives it.
        EXPECT_EQ(text_signature(record).empty(), record.forms.size() > 1 && record.signature.empty()) << record.name;
        for (const ClassNames &names_of : vantor::binding::vector_class_names()) {
            const MethodRecord expanded = expand(record, names_of);
            const std::string texts = method_doc(expanded) + stub_lines(expanded);
            // A brace left after expansion is a placeholder that was not filled in, so the docs
            // and stub comments in the table cannot use a literal `{` either.
            EXPECT_EQ(texts.find('{'), std::string::npos) << record.name << " for " << names_of.cls << ":\n" << texts;
            for (const MethodForm &form : expanded.forms) {
                EXPECT_FALSE(form.sentence.empty()) << record.name;
                for (const Parameter &parameter : form.parameters) {
                    EXPECT_FALSE(parameter.description.empty()) << record.name << " " << parameter.name;
                }
            }
        }
    }
    // The loop above would pass on an empty table without checking anything; a method known to be
    // in it rules that out.
    EXPECT_EQ(names.count("insert"), 1u);
}

}  // namespace
