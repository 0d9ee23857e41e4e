// Writes the seed corpora of the fuzz targets from the shared edge cases:
//   write_seeds OUT   -> OUT/docstring/*, OUT/text/*, OUT/overloads/*
// Each seed is a file named by a hash of its bytes, so writing twice, or
// the same text for two reasons, gives one file.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "docstring_cases.hpp"

namespace {

namespace fs = std::filesystem;
namespace cases = docstring_cases;

// The name is the hash as 16 lowercase hex digits, zero-padded, so it depends on the bytes alone;
// empty data gives the starting value in hex.
std::string file_name(const std::string &data) {
    std::uint64_t hash = 14695981039346656037ull;  // 64-bit FNV-1a
    for (const char c : data) {
        // The cast keeps bytes from 0x80 up in the range 128 to 255; a negative char would be
        // sign-extended and flip the upper bits of the hash as well.
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    // Sixteen hex digits and the terminating null.
    char name[17];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
    return name;
}

// Adds to the folder without clearing it, so seeds from earlier runs stay. The first failure ends
// the loop and leaves the files already written in place.
bool write_all(const fs::path &folder, const std::vector<std::string> &seeds) {
    fs::create_directories(folder);
    for (const std::string &data : seeds) {
        std::ofstream out(folder / file_name(data), std::ios::binary);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        // A failed open also puts the stream in a failed state, so this one test covers both the
        // open and the write.
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", (folder / file_name(data)).c_str());
            return false;
        }
    }
    return true;
}

// fuzz_text's input: the set's size, the start position, the set, the text.
// Sets are cut to the 7 bytes that layout allows.
std::string text_input(const std::string &set, std::size_t start, const std::string &text) {
    const std::string cut = set.substr(0, 7);
    // Starting from a std::string makes each + append a byte instead of adding chars as integers.
    // The start position keeps its low byte only, so 300 would become 44. The set " \t\n" with
    // start 0 gives the bytes 3, 0, the three set bytes, then the text.
    return std::string(1, static_cast<char>(cut.size())) + static_cast<char>(start & 0xff) + cut + text;
}

std::vector<std::string> generated_texts() {
    std::vector<std::string> texts;
    for (const auto &[name, text] : cases::function_docstrings()) {
        texts.push_back(text);
    }
    return texts;
}

std::vector<std::string> parser_texts() {
    std::vector<std::string> texts = cases::unrecorded_texts();
    for (const auto &c : cases::parsed_texts()) {
        texts.push_back(c.text);
    }
    for (const auto &c : cases::split_arguments_cases()) {
        texts.push_back(c.text);
    }
    for (const auto &c : cases::argument_piece_cases()) {
        texts.push_back(c.piece);
    }
    return texts;
}

// These go out without a prefix, since fuzz_overloads reads its whole input as the text.
std::vector<std::string> overload_texts() {
    std::vector<std::string> texts;
    for (const auto &c : cases::overload_cases()) {
        texts.push_back(c.text);
    }
    return texts;
}

// fuzz_text runs all four of its checks on every input, so a case listed for one function
// exercises the others too.
std::vector<std::string> text_inputs() {
    std::vector<std::string> inputs;
    for (const auto &c : cases::trim_cases()) {
        inputs.push_back(text_input(c.chars, 0, c.text));
    }
    for (const auto &c : cases::split_any_cases()) {
        inputs.push_back(text_input(c.delimiters, 0, c.text));
    }
    for (const auto &c : cases::identifier_run_length_cases()) {
        inputs.push_back(text_input(c.extra, c.start, c.text));
    }
    for (const auto &c : cases::normalize_type_name_cases()) {
        inputs.push_back(text_input("", 0, c.text));
    }
    for (const std::string &text : generated_texts()) {
        inputs.push_back(text_input(" \t\n", 0, text));
    }
    return inputs;
}

// The fold over the comma operator runs left to right, so the lists keep their order; duplicates
// are kept here and meet in one file name later.
template <typename... Lists>
std::vector<std::string> joined(const Lists &...lists) {
    std::vector<std::string> all;
    (all.insert(all.end(), lists.begin(), lists.end()), ...);
    return all;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT\n", argv[0]);
        return 2;
    }
    const fs::path out = argv[1];
    // The && chain stops at the first folder that fails, and the later ones are then not written.
    const bool written = write_all(out / "docstring", joined(generated_texts(), parser_texts())) &&
                         write_all(out / "text", text_inputs()) &&
                         write_all(out / "overloads", joined(generated_texts(), overload_texts()));
    return written ? 0 : 1;
}
