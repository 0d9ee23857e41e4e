// The docstring injection, inside an embedded CPython interpreter.
#include <gtest/gtest.h>
#include <pybind11/embed.h>
#include <pybind11/stl_bind.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "inject.hpp"

namespace py = pybind11;
using vantor::docstring::ClassDescriptions;
using vantor::docstring::DescriptionMap;
using vantor::docstring::inject_docstring;
using vantor::docstring::inject_method_docstring;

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

PYBIND11_MAKE_OPAQUE(std::vector<double>)

namespace {

double scale(const std::vector<double> &, double scalar) { return scalar; }
std::string greet(const std::string &name) { return name; }

// The module that owns the vector class: a class is bound once per process.
py::module_ &class_module() {
    static py::module_ owner = [] {
        auto m = py::reinterpret_steal<py::module_>(PyModule_New("inj"));
        py::bind_vector<std::vector<double>>(m, "VectorDouble", py::module_local(true));
        return m;
    }();
    return owner;
}

// A fresh module holding the vector class, two functions and a plain value.
class Injection : public testing::Test {
protected:
    void SetUp() override {
        module = py::reinterpret_steal<py::module_>(PyModule_New("inj"));
        module.attr("VectorDouble") = class_module().attr("VectorDouble");
        module.def("scale", &scale, "Scales", py::arg("vec"), py::arg("scalar"));
        module.def("greet", &greet, "Greets", py::arg("name"));
        module.attr("answer") = 42;
    }

    std::string doc_of(const char *name) { return module.attr(name).attr("__doc__").cast<std::string>(); }

    // Runs the injection and returns what it wrote to the standard error stream.
    std::string inject(const std::string &name, const DescriptionMap &descriptions) {
        testing::internal::CaptureStderr();
        inject_docstring(module.ptr(), name, descriptions);
        return testing::internal::GetCapturedStderr();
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

// Methods of classes, as pybind11 and a module's own method table make them.
//
// `pybind` is a class that holds pybind11's own methods: instancemethods
// wrapping the built-in functions pybind11 made.  `owned` is a heap type
// made from a method table this fixture owns, so its methods are method
// descriptors whose doc texts are the fixture's string literals; a release
// of one of them would crash.
class MethodInjection : public testing::Test {
protected:
    void SetUp() override {
        pybind = py::reinterpret_steal<py::object>(PyObject_CallFunction(
            reinterpret_cast<PyObject *>(&PyType_Type), "s(){}", "Pybind"));
        define(pybind, "append", [](py::object, double) {}, "Add an item", py::arg("x"));
        define(pybind, "pop", [](py::object) { return 1.0; }, "Remove the last item");
        define(pybind, "pop", [](py::object, int i) { return double(i); }, "Remove item i", py::arg("i"));
        pybind.attr("size") = 3;

        static std::deque<std::vector<PyMethodDef>> tables;  // each type keeps its table
        tables.push_back({
            {"append", reinterpret_cast<PyCFunction>(+[](PyObject *, PyObject *) { Py_RETURN_NONE; }), METH_O,
             owned_append_doc},
            {"insert", reinterpret_cast<PyCFunction>(+[](PyObject *, PyObject *) { Py_RETURN_NONE; }),
             METH_VARARGS, nullptr},
            {nullptr, nullptr, 0, nullptr},
        });
        table = &tables.back();
        PyType_Slot slots[] = {{Py_tp_methods, table->data()}, {0, nullptr}};
        PyType_Spec spec = {"inj.Owned", sizeof(PyObject), 0, Py_TPFLAGS_DEFAULT, slots};
        owned = py::reinterpret_steal<py::object>(PyType_FromSpec(&spec));
    }

    void TearDown() override {
        // What the owner of a method table does with the texts stored in it.
        for (PyMethodDef &definition : *table) {
            if (definition.ml_doc != nullptr && definition.ml_doc != owned_append_doc) {
                std::free(const_cast<char *>(definition.ml_doc));
                definition.ml_doc = nullptr;
            }
        }
    }

    template <typename Function, typename... Extra>
    static void define(py::object &cls, const char *name, Function &&f, const char *doc, Extra... extra) {
        py::cpp_function method(std::forward<Function>(f), py::name(name), py::is_method(cls),
                                py::sibling(py::getattr(cls, name, py::none())), doc, extra...);
        py::setattr(cls, name, method);
    }

    static std::string doc_of(const py::object &cls, const char *name) {
        return cls.attr(name).attr("__doc__").cast<std::string>();
    }

    // Runs the injection and returns what it wrote to the standard error stream.
    static std::string inject(const py::object &cls, const std::string &name, const ClassDescriptions &descriptions) {
        testing::internal::CaptureStderr();
        inject_method_docstring(cls.ptr(), name, descriptions);
        return testing::internal::GetCapturedStderr();
    }

    static constexpr const char *owned_append_doc = "append(self: inj.Owned, x: float) -> None\n\nAdd an item\n";
    py::object pybind;
    py::object owned;
    std::vector<PyMethodDef> *table = nullptr;
};

TEST_F(MethodInjection, RewritesPybindMethodsWithTheirClassDescriptions) {
    const Py_ssize_t references = Py_REFCNT(pybind.attr("__dict__")["pop"].ptr());
    const ClassDescriptions descriptions = {{"append", "x", "The number to add"}, {"pop", "i", "Its index"},
                                            {"pop", "x", "Not pop's"}};
    EXPECT_EQ(inject(pybind, "append", descriptions), "");
    EXPECT_EQ(inject(pybind, "pop", descriptions), "");
    EXPECT_EQ(doc_of(pybind, "append"), "append(x)\n\nAdd an item\n\nArgs:\n    x (float): The number to add\n");
    EXPECT_EQ(doc_of(pybind, "pop"),
              "pop() -> float\npop(i) -> float\n\n1. pop()\n\nRemove the last item\n\nReturns:\n    float\n\n"
              "2. pop(i)\n\nRemove item i\n\nArgs:\n    i (int): Its index\n\nReturns:\n    float\n");
    EXPECT_EQ(Py_REFCNT(pybind.attr("__dict__")["pop"].ptr()), references);
    EXPECT_EQ(PyErr_Occurred(), nullptr);
}

TEST_F(MethodInjection, RewritesMethodDescriptorsWithoutReleasingTheOwnersText) {
    ASSERT_EQ(Py_TYPE(owned.attr("__dict__")["append"].ptr()), &PyMethodDescr_Type);
    EXPECT_EQ(inject(owned, "append", {{"append", "x", "The number to add"}}), "");
    EXPECT_EQ(doc_of(owned, "append"), "append(x)\n\nAdd an item\n\nArgs:\n    x (float): The number to add\n");
    EXPECT_NE((*table)[0].ml_doc, owned_append_doc);  // a copy in the owner's table
    // A method descriptor without a doc text is left without one.
    EXPECT_EQ(inject(owned, "insert", {}), "");
    EXPECT_EQ((*table)[1].ml_doc, nullptr);
    EXPECT_EQ(PyErr_Occurred(), nullptr);
}

TEST_F(MethodInjection, AMethodMissingFromTheClassDictWritesOneLine) {
    const struct {
        const char *label;
        py::object *cls;
        const char *name;
        const char *line;
    } cases[] = {
        {"absent", &pybind, "absent", "Pybind.absent docstring failed to inject.\n"},
        {"inherited, not in the class's own dict", &pybind, "__repr__", "Pybind.__repr__ docstring failed to inject.\n"},
        {"module-qualified class name", &owned, "pop", "Owned.pop docstring failed to inject.\n"},
        {"name that is no valid text", &owned, "\xff", "Owned.\xff docstring failed to inject.\n"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(inject(*c.cls, c.name, {}), c.line) << c.label;
        EXPECT_EQ(PyErr_Occurred(), nullptr) << c.label;
    }
}

TEST_F(MethodInjection, AnythingButAClassOrAMethodIsLeftAlone) {
    // Not a class: reported with the method's name alone.
    EXPECT_EQ(inject(py::int_(3), "append", {}), "append docstring failed to inject.\n");
    // A plain value, and a built-in function that is no method.
    const std::string before = doc_of(pybind, "append");
    EXPECT_EQ(inject(pybind, "size", {}), "");
    pybind.attr("plain") = py::module_::import("builtins").attr("abs");
    const std::string plain_before = doc_of(pybind, "plain");
    EXPECT_EQ(inject(pybind, "plain", {}), "");
    EXPECT_EQ(doc_of(pybind, "plain"), plain_before);
    EXPECT_EQ(doc_of(pybind, "append"), before);
    EXPECT_EQ(PyErr_Occurred(), nullptr);
}

TEST_F(MethodInjection, FailedCopyKeepsTheGeneratedText) {
    const std::string generated = doc_of(pybind, "pop");
    fail_strdup = true;
    const std::string output = inject(pybind, "pop", {});
    const std::string owned_output = inject(owned, "append", {});
    fail_strdup = false;
    EXPECT_EQ(output + owned_output, "");
    EXPECT_EQ(doc_of(pybind, "pop"), generated);
    EXPECT_EQ((*table)[0].ml_doc, owned_append_doc);
}

}  // namespace

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    py::scoped_interpreter interpreter;
    const int result = RUN_ALL_TESTS();
    class_module().release();  // owned by the interpreter from here on
    return result;
}
