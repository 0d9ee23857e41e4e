// Times of the docstring rewrite step: the module's own four functions, two
// overloaded vector methods, and generated texts from 1 KiB to 1 MiB to show
// that the time grows linearly.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>

#include "descriptions.hpp"
#include "rewrite.hpp"

namespace {

using namespace vantor::docstring;

// The docstrings pybind11 generates for the four rewritten functions, and
// the module's descriptions of their arguments.
const std::pair<std::string, DescriptionMap> module_docstrings[] = {
    {"hello(name: str) -> str\n\nSays hello to name\n", {{"name", "The name to say hello with"}}},
    {"multiply_by_scalar_double(vec: vantor_pybind.VectorDouble, scalar: float) -> "
     "vantor_pybind.VectorDouble\n\nMultiplies a double vector\n",
     {{"vec", "A list of double numbers "}, {"scalar", "A scalar number to multiply the list by."}}},
    {"multiply_by_scalar_int(vec: vantor_pybind.VectorInt, scalar: int) -> "
     "vantor_pybind.VectorInt\n\nMultiplies an int vector\n",
     {{"vec", "A list of int numbers "}, {"scalar", "A scalar number to multiply the list by."}}},
    {"multiply_by_scalar_size_t(vec: vantor_pybind.VectorULongInt, scalar: int) -> "
     "vantor_pybind.VectorULongInt\n\nMultiplies a size_t vector\n",
     {{"vec", "A list of size_t numbers "}, {"scalar", "A scalar number to multiply the list by."}}},
};

void BM_ModuleDocstrings(benchmark::State &state) {
    for (auto _ : state) {
        for (const auto &[text, descriptions] : module_docstrings) {
            std::string rewritten = rewrite_function_doc(text, descriptions);
            benchmark::DoNotOptimize(rewritten);
        }
    }
}
BENCHMARK(BM_ModuleDocstrings);

// Two overloaded methods of a vector class, as pybind11 documents them.
const std::string method_docstrings[] = {
    "__init__(*args, **kwargs)\nOverloaded function.\n\n"
    "1. __init__(self: vantor_pybind.VectorDouble, arg0: Buffer) -> None\n\nCopies a buffer\n\n"
    "2. __init__(self: vantor_pybind.VectorDouble) -> None\n\nMakes an empty vector\n\n"
    "3. __init__(self: vantor_pybind.VectorDouble, arg0: vantor_pybind.VectorDouble) -> None\n\n"
    "Copy constructor\n\n"
    "4. __init__(self: vantor_pybind.VectorDouble, arg0: Iterable) -> None\n\nCopies an iterable\n",
    "pop(*args, **kwargs)\nOverloaded function.\n\n"
    "1. pop(self: vantor_pybind.VectorDouble) -> float\n\nRemove and return the last item\n\n"
    "2. pop(self: vantor_pybind.VectorDouble, i: int) -> float\n\n"
    "Remove and return the item at index ``i``\n",
};

const ClassDescriptions vector_descriptions = {
    {"__init__", "arg0", "An object exporting a buffer", 1},
    {"__init__", "arg0", "The vector to copy", 3},
    {"__init__", "arg0", "Any iterable of numbers", 4},
    {"append", "x", "The number to add"},
    {"pop", "i", "Index of the item to remove"},
};

void BM_OverloadedMethodDocstrings(benchmark::State &state) {
    for (auto _ : state) {
        for (const std::string &text : method_docstrings) {
            std::string rewritten = rewrite_method_doc(text, vector_descriptions);
            benchmark::DoNotOptimize(rewritten);
        }
    }
}
BENCHMARK(BM_OverloadedMethodDocstrings);

std::string long_default_text(std::size_t bytes) {
    return "f(a: int = " + std::string(bytes, 'x') + ") -> None\n";
}

std::string many_arguments_text(std::size_t bytes) {
    std::string text = "f(a0: int";
    for (int i = 1; text.size() < bytes; ++i) {
        text += ", a" + std::to_string(i) + ": vantor::vantor::T";
    }
    return text + ") -> None\n\nMany arguments\n";
}

std::string multiline_default_text(std::size_t bytes) {
    std::string text = "f(a: int = [\n";
    while (text.size() < bytes) {
        text += "  - vantor::Mode::fast\n";
    }
    return text + "]) -> None\n";
}

template <std::string (*make_text)(std::size_t)>
void BM_Rewrite(benchmark::State &state) {
    const std::string text = make_text(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::string rewritten = rewrite_function_doc(text, {});
        benchmark::DoNotOptimize(rewritten);
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK_TEMPLATE(BM_Rewrite, long_default_text)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity(benchmark::oN);
BENCHMARK_TEMPLATE(BM_Rewrite, many_arguments_text)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity(benchmark::oN);
BENCHMARK_TEMPLATE(BM_Rewrite, multiline_default_text)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
