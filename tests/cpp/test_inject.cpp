// The docstring injection, inside an embedded CPython interpreter.
#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "inject.hpp"

namespace py = pybind11;
using vantor::docstring::DescriptionMap;
using vantor::docstring::inject_docstring;

// The injection copies its result with strdup; this definition stands in for
// the C library's so that a test can make the copy fail.
namespace {
bool fail_strdup = false;
}
extern "C" char *strdup(const char *text) noexcept {
    if (fail_strdup) {
        return nullptr;
    }
    const std::size_t size = std::strlen(text) + 1;
    char *copy = static_cast<char *>(std::malloc(size));
    if (copy != nullptr) {
        std::memcpy(copy, text, size);
    }
    return copy;
}

// A vector as the module's functions take it: a class of the module's own
// (not one pybind11 binds), named in signatures by its caster, as the
// module's casters name theirs (elements.hpp).
struct Values {
    std::vector<double> items;
};

namespace pybind11::detail {
template <>
struct type_caster<Values> {
    PYBIND11_TYPE_CASTER(Values, const_name("inj.VectorDouble"));
    bool load(handle, bool) { return false; }
};
}  // namespace pybind11::detail

namespace {

double scale(const Values &, double scalar) { return scalar; }
std::string greet(const std::string &name) { return name; }

// A fresh module holding a class, two functions and a plain value.
class Injection : public testing::Test {
protected:
    void SetUp() override {
        module = py::reinterpret_steal<py::module_>(PyModule_New("inj"));
        module.attr("VectorDouble") = py::eval("type('VectorDouble', (), {'append': lambda self, x: None})");
        module.def("scale", &scale, "Scales", py::arg("vec"), py::arg("scalar"));
        module.def("greet", &greet, "Greets", py::arg("name"));
        module.attr("answer") = 42;
    }

    std::string doc_of(const char *name) { return module.attr(name).attr("__doc__").cast<std::string>(); }

    // Runs the injection and returns what it wrote to the standard error stream.
    // The injection leaves the text it replaces to its owner (the module's
    // functions own theirs); here pybind11 made the function, and frees only
    // the text the function holds, so the replaced one is freed here.
    std::string inject(const std::string &name, const DescriptionMap &descriptions) {
        PyMethodDef *const definition = pybind11_definition(name);
        const char *const replaced = definition != nullptr ? definition->ml_doc : nullptr;
        testing::internal::CaptureStderr();
        inject_docstring(module.ptr(), name, descriptions);
        std::string output = testing::internal::GetCapturedStderr();
        if (definition != nullptr && definition->ml_doc != replaced) {
            std::free(const_cast<char *>(replaced));
        }
        return output;
    }

    // The definition of the module's function `name` if pybind11 made it.
    PyMethodDef *pybind11_definition(const std::string &name) {
        if (name != "scale" && name != "greet") {
            return nullptr;
        }
        return reinterpret_cast<PyCFunctionObject *>(module.attr(name.c_str()).ptr())->m_ml;
    }

    py::module_ module;
};

TEST_F(Injection, RewritesWithTheMappedDescriptions) {
    const Py_ssize_t references = Py_REFCNT(module.attr("scale").ptr());
    EXPECT_EQ(inject("scale", {{"scalar", "The factor."}, {"vec", "Values "}}), "");
    EXPECT_EQ(doc_of("scale"),
              "scale(vec, scalar)\n\nScales\n\nArgs:\n    vec (inj.VectorDouble): Values \n"
              "    scalar (float): The factor.\n\nReturns:\n    float\n");
    EXPECT_EQ(Py_REFCNT(module.attr("scale").ptr()), references);
    EXPECT_EQ(PyErr_Occurred(), nullptr);
}

TEST_F(Injection, MapsThatNameNothingStillRewrite) {
    const struct {
        const char *label;
        DescriptionMap descriptions;
        std::string expected;
    } cases[] = {
        {"empty map", {}, "greet(name)\n\nGreets\n\nArgs:\n    name (str)\n\nReturns:\n    str\n"},
        {"empty description", {{"name", ""}}, "greet(name)\n\nGreets\n\nArgs:\n    name (str)\n\nReturns:\n    str\n"},
        {"keys naming no argument, nor the return value",
         {{"Name", "x"}, {"name ", "x"}, {"", "x"}, {"str", "x"}, {"return", "x"}, {"returns", "x"}},
         "greet(name)\n\nGreets\n\nArgs:\n    name (str)\n\nReturns:\n    str\n"},
    };
    for (const auto &c : cases) {
        SetUp();
        EXPECT_EQ(inject("greet", c.descriptions), "") << c.label;
        EXPECT_EQ(doc_of("greet"), c.expected) << c.label;
    }
}

TEST_F(Injection, MissingNameWritesOneLineAndLeavesNoError) {
    EXPECT_EQ(inject("absent", {{"x", "y"}}), "absent docstring failed to inject.\n");
    EXPECT_EQ(PyErr_Occurred(), nullptr);
    EXPECT_EQ(doc_of("scale"), "scale(vec: inj.VectorDouble, scalar: float) -> float\n\nScales\n");
}

TEST_F(Injection, AnythingButABuiltinFunctionIsLeftAlone) {
    const py::object class_doc = module.attr("VectorDouble").attr("__doc__");
    for (const char *name : {"VectorDouble", "answer"}) {
        const Py_ssize_t references = Py_REFCNT(module.attr(name).ptr());
        EXPECT_EQ(inject(name, {{"x", "y"}}), "") << name;
        EXPECT_EQ(Py_REFCNT(module.attr(name).ptr()), references) << name;
    }
    EXPECT_TRUE(class_doc.is(module.attr("VectorDouble").attr("__doc__")));
    // A bound method is a different type too.
    module.attr("bound_append") = module.attr("VectorDouble")().attr("append");
    EXPECT_EQ(inject("bound_append", {}), "");
    EXPECT_EQ(PyErr_Occurred(), nullptr);
}

TEST_F(Injection, ForeignBuiltinIsRewrittenWithoutReleasingItsText) {
    // abs() keeps its doc text, "abs($module, x, /)\n--\n\n...", in static
    // storage; releasing it would crash.
    module.attr("abs_alias") = py::module_::import("builtins").attr("abs");
    EXPECT_EQ(inject("abs_alias", {}), "");
    EXPECT_EQ(doc_of("abs_alias"), "abs()\n\nReturns:\n    \n");
}

TEST_F(Injection, FailedCopyKeepsTheGeneratedText) {
    const std::string generated = doc_of("greet");
    fail_strdup = true;
    const std::string output = inject("greet", {{"name", "x"}});
    fail_strdup = false;
    EXPECT_EQ(output, "");
    EXPECT_EQ(doc_of("greet"), generated);
}

TEST_F(Injection, RegistrationAfterTheRewriteRegenerates) {
    inject("greet", {});
    module.def("greet", &greet, "Greets again", py::arg("other"));
    EXPECT_EQ(doc_of("greet"),
              "greet(*args, **kwargs)\nOverloaded function.\n\n1. greet(name: str) -> str\n\nGreets\n\n"
              "2. greet(other: str) -> str\n\nGreets again\n");
}

}  // namespace

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    py::scoped_interpreter interpreter;
    return RUN_ALL_TESTS();
}
