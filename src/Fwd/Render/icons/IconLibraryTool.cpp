// Writes the editor's icon library, read from its text table, as the object
// file the program carries: a C++ source holding the file's bytes.
//   hm_icon_library <table.txt> <output.cpp>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "Fwd/Render/EditorIconTable.h"

// Turns the text table into a C++ source in one run: read the whole table, parse it into a model,
// serialise the model to bytes, print these as an array, then rename the result into place. Wrong
// usage exits with 2, a failed step with 1.
int main(int argc, char** argv)
{
    using namespace Halvenmark::Fwd;
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: hm_icon_library <table.txt> <output.cpp>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // A failed open shows here, as it leaves the file stream in a failed state. An empty file
    // passes and reaches the parser as empty text.
    if (!in)
    {
        std::fprintf(stderr, "hm_icon_library: cannot read %s\n", argv[1]);
        return 1;
    }
    EditorIconTable::Model model;
    std::string error;
    if (!EditorIconTable::Parse(text.str(), model, error))
    {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const std::vector<uint8_t> bytes = EditorIconTable::WriteLwo2(model);
    // Output goes to a side file first, so a failed write leaves the existing output untouched.
    const std::string temporary = std::string(argv[2]) + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        // The extern declarations give the const definitions external linkage; without them a
        // namespace-scope const is private to its source.
        out << "// Written by hm_icon_library from " << argv[1] << "; edit that file.\n"
            << "#include <cstddef>\n#include <cstdint>\n"
            << "namespace Halvenmark::Fwd {\n"
            << "extern const uint8_t g_editorIconLibrary[];\nextern const size_t g_editorIconLibrarySize;\n"
            << "const uint8_t g_editorIconLibrary[] = {";
        // Lines break before bytes 0, 24, 48 and so on. The unsigned cast prints numbers, where a
        // uint8_t would print as a character.
        for (size_t i = 0; i < bytes.size(); ++i)
            out << (i % 24 == 0 ? "\n" : "") << unsigned(bytes[i]) << ",";
        out << "\n};\nconst size_t g_editorIconLibrarySize = " << bytes.size() << ";\n}\n";
        if (!out)
        {
            std::fprintf(stderr, "hm_icon_library: cannot write %s\n", temporary.c_str());
            return 1;
        }
    }
    // The block above has closed the stream by now, so its buffered tail is flushed before the
    // rename.
    if (std::rename(temporary.c_str(), argv[2]) != 0)
    {
        std::fprintf(stderr, "hm_icon_library: cannot rename to %s\n", argv[2]);
        return 1;
    }
    return 0;
}
