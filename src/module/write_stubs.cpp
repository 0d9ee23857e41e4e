// Writes the type stubs of the module: the template (the module's text, its
// functions and exceptions) with @VECTOR_CLASSES@ replaced by the vector
// classes, each rendered from the records of its methods.  Plain C++, built
// for the machine that builds (the module itself may be built for another).
//
//   write_stubs TEMPLATE OUT
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "method_record.hpp"
#include "vector_api.hpp"

namespace {

namespace ds = vantor::docstring;

// The class's lines that are no method of its own.
const char *const class_head =
    "@disjoint_base\n"
    "class {cls}(MutableSequence[{element}]):\n"
    "    __hash__: ClassVar[None]  # type: ignore[assignment]\n"
    "    # Instances export their elements through the buffer protocol. Type\n"
    "    # checkers model that as __buffer__; CPython 3.9 offers it at the C level\n"
    "    # only, so the attribute itself does not exist at run time before 3.12.\n"
    "    def __buffer__(self, flags: int, /) -> memoryview: ...\n";

std::string vector_classes() {
    std::string out;
    for (const ds::ClassNames &names : vantor::binding::vector_class_names()) {
        out += ds::expand(class_head, names);
        for (const ds::MethodRecord &method : vantor::binding::vector_method_records()) {
            out += ds::stub_lines(ds::expand(method, names));
        }
        out += "\n";
    }
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TEMPLATE OUT\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string stubs = text.str();
    const std::string mark = "@VECTOR_CLASSES@";
    const std::size_t at = stubs.find(mark);
    if (!in || at == std::string::npos) {
        std::fprintf(stderr, "%s: no %s in %s\n", argv[0], mark.c_str(), argv[1]);
        return 1;
    }
    stubs.replace(at, mark.size(), vector_classes());
    std::ofstream out(argv[2], std::ios::binary);
    out << stubs;
    out.close();
    return out ? 0 : 1;
}
