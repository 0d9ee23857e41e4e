// Times of the docstring rewrite step: the module's own four functions, two
// overloaded vector methods, and generated texts from 1 KiB to 1 MiB to show
// that the time grows linearly.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "descriptions.hpp"
#include "docstring_cases.hpp"
#include "rewrite.hpp"

namespace {

using namespace vantor::docstring;

// The texts and their description maps are collected before the timed loop, so one iteration
// measures only the rewriting of the whole set.
void BM_ModuleDocstrings(benchmark::State &state) {
    std::vector<std::pair<std::string, DescriptionMap>> rewritten_functions;
    for (const auto &[name, text] : docstring_cases::function_docstrings()) {
        if (name != "get_vantor_version") {  // the one the module keeps as generated
            rewritten_functions.emplace_back(text, docstring_cases::function_descriptions(name));
        }
    }
    for (auto _ : state) {
        for (const auto &[text, descriptions] : rewritten_functions) {
            std::string rewritten = rewrite_function_doc(text, descriptions);
            benchmark::DoNotOptimize(rewritten);
        }
    }
}
BENCHMARK(BM_ModuleDocstrings);

// A single default value of the given length on one line; the fixed signature around it adds 21
// characters.
std::string long_default_text(std::size_t bytes) {
    return "f(a: int = " + std::string(bytes, 'x') + ") -> None\n";
}

// The size is checked before each append, so the text overshoots by less than one argument: for
// 1024 it stops after a43, at 1032 characters, before the closing part is added.
std::string many_arguments_text(std::size_t bytes) {
    std::string text = "f(a0: int";
    for (int i = 1; text.size() < bytes; ++i) {
        text += ", a" + std::to_string(i) + ": vantor::vantor::T";
    }
    return text + ") -> None\n\nMany arguments\n";
}

// Spreads one default value over many lines, so that the end of the signature is far from the line
// it starts on.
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
        // The empty map supplies no descriptions, so the time depends on the text alone.
        std::string rewritten = rewrite_function_doc(text, {});
        benchmark::DoNotOptimize(rewritten);
    }
    // The fit uses the requested size, while the throughput below counts the real length, slightly
    // larger.
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
// Six sizes, each four times the last; the linear fit's RMS shows how far the times stray from a
// straight line.
BENCHMARK_TEMPLATE(BM_Rewrite, long_default_text)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity(benchmark::oN);
BENCHMARK_TEMPLATE(BM_Rewrite, many_arguments_text)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity(benchmark::oN);
BENCHMARK_TEMPLATE(BM_Rewrite, multiline_default_text)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
