// Parse and render times of signature docstrings: the module's own four, and
// generated texts from 1 KiB to 1 MiB to show that the time grows linearly.
#include <benchmark/benchmark.h>

#include <string>

#include "parser.hpp"
#include "renderer.hpp"

namespace {

using namespace vantor::docstring;

// The docstrings pybind11 generates for the four rewritten functions.
const std::string module_docstrings[] = {
    "hello(name: str) -> str\n\nSays hello to name\n",
    "multiply_by_scalar_double(vec: vantor_pybind.VectorDouble, scalar: float) -> "
    "vantor_pybind.VectorDouble\n\nMultiplies a double vector\n",
    "multiply_by_scalar_int(vec: vantor_pybind.VectorInt, scalar: int) -> "
    "vantor_pybind.VectorInt\n\nMultiplies an int vector\n",
    "multiply_by_scalar_size_t(vec: vantor_pybind.VectorULongInt, scalar: int) -> "
    "vantor_pybind.VectorULongInt\n\nMultiplies a size_t vector\n",
};

void BM_ModuleDocstrings(benchmark::State &state) {
    for (auto _ : state) {
        for (const std::string &text : module_docstrings) {
            FunctionDoc doc = parse_function_doc(text);
            doc.args.front().description = "A description of the first argument";
            std::string rendered = render_function_doc(doc);
            benchmark::DoNotOptimize(rendered);
        }
    }
}
BENCHMARK(BM_ModuleDocstrings);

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
void BM_ParseAndRender(benchmark::State &state) {
    const std::string text = make_text(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::string rendered = render_function_doc(parse_function_doc(text));
        benchmark::DoNotOptimize(rendered);
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK_TEMPLATE(BM_ParseAndRender, long_default_text)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity(benchmark::oN);
BENCHMARK_TEMPLATE(BM_ParseAndRender, many_arguments_text)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity(benchmark::oN);
BENCHMARK_TEMPLATE(BM_ParseAndRender, multiline_default_text)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
