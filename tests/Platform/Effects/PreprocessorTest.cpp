/*
 * Runs the effect preprocessor on short sources and compares its text, its line map and its error
 * messages with what is expected. Most tests are tables of cases that go through the Preprocess
 * helper, which names the source main.fx, and Lines, which takes blank lines out of the
 * comparison. Tests of limits set up their own Preprocessor. The last tests compile a whole
 * effect, to see which copy of a header an include finds; they change the process-wide search
 * paths and mounted archive, and the SearchPath and Mount guards put these back when their scope
 * ends.
 */
#include "Platform/Effects/Preprocessor.h"

#include "Platform/Effects/EffectCompiler.h"

#include "Core/File/BaseFileStream.h"
#include "Core/File/FileStreamIncludeSource.h"
#include "Core/Zip/ZipUtils.h"
#include "TestPaths.h"
#include "TestSupport/TempFolder.h"
#include "TestSupport/ZipFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace Halvenmark::Platform::Effects {
namespace {

// The non-empty output lines, trimmed of surrounding blanks.
std::vector<std::string> Lines(const std::string& text)
{
    // For "  ab " the first kept index is 2 and the last is 3, so 3 - 2 + 1 = 2 characters are
    // taken. A line of blanks alone is skipped, which lets tests ignore the gaps that directives
    // leave.
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
    {
        const size_t b = line.find_first_not_of(" \t");
        if (b == std::string::npos)
            continue;
        out.push_back(line.substr(b, line.find_last_not_of(" \t") - b + 1));
    }
    return out;
}

// The expected messages below begin with "main.fx", the name given here. Without `files` the
// includes come from an empty source, so any include fails. The limits are the preprocessor's
// defaults.
bool Preprocess(const std::string& text, PreprocessedSource& out, std::string& errors, MemoryIncludeSource* files = nullptr,
         const std::vector<Macro>& macros = {})
{
    MemoryIncludeSource none;
    Preprocessor preprocessor;
    return preprocessor.Run("main.fx", text, macros, files ? files : &none, out, errors);
}

TEST(PreprocessorTest, ExpandsMacrosAsTheCompilerWould)
{
    struct Case
    {
        const char* source;
        const char* expected; // the last non-empty output line
    };
    // Stringizing folds each run of blanks into one and escapes the quotes. In the A and B pair, A
    // becomes B and B becomes A, which is then left alone because A is already being expanded.
    // ID(TWO) expands its argument first: TWO gives ID(2), which gives 2, and the outer ID passes
    // that on.
    const Case cases[] = {
        {"#define N 4\nfloat a[N];", "float a[4];"},
        {"#define SQ(x) ((x) * (x))\nSQ(1 + 2)", "((1 + 2) * (1 + 2))"},
        {"#define STR(x) #x\nSTR(a  +  \"b\")", "\"a + \\\"b\\\"\""},
        {"#define CAT(a, b) a##b\nCAT(float, 4) v;", "float4 v;"},
        {"#define F(...) f(__VA_ARGS__)\nF(1, 2, 3)", "f(1, 2, 3)"},
        {"#define A B\n#define B A\nA", "A"},                       // no endless recursion
        {"#define ID(x) x\n#define TWO ID(2)\nID(TWO)", "2"},
        {"#define APPLY(f, x) f(x)\n#define NEG(x) -x\nAPPLY(NEG, 3)", "-3"},
        {"#define F(x) [x]\nF(\n1,\n)", nullptr},                   // bad argument count is an error
        {"#define F(a, b) a+b\nF((1, 2), 3)", "(1, 2)+3"},
        {"#define E\nE x E", "x"},
        {"#define F(x) x\nF\n(1)", "1"},                            // an invocation over two lines
        {"#define F(x) [x]\nF((1,\n2)) F(\n3)", "[(1, 2)] [3]"},     // one closing, one opening on a line
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.source);
        PreprocessedSource out;
        std::string errors;
        const bool ok = Preprocess(c.source, out, errors);
        // A case with no expected text must fail; its output is not looked at.
        if (!c.expected)
        {
            EXPECT_FALSE(ok);
            continue;
        }
        ASSERT_TRUE(ok) << errors;
        const std::vector<std::string> lines = Lines(out.text);
        // Asserted because back() on an empty vector is undefined.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.expected);
    }
}

TEST(PreprocessorTest, ConditionalsKeepOnlyTheTakenBranch)
{
    struct Case
    {
        const char* condition;
        bool taken;
    };
    // An unknown name counts as 0. The last case checks precedence: 1 + 1 * 3 is 4, where working
    // from left to right would give 6. 7 / 2 == 3 holds because the division is on integers.
    const Case cases[] = {
        {"1", true}, {"0", false}, {"ONE == 1", true}, {"defined(ONE)", true}, {"defined ONE && !defined TWO", true},
        {"UNDEFINED", false}, {"ONE ? 2 > 1 : 0", true}, {"(1 << 4) == 16 && -1 < 0", true}, {"0x10 == 16", true},
        {"7 / 2 == 3 && 7 % 2 == 1", true}, {"ONE + ONE * 3 == 4", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.condition);
        // The #elif is always true, so a false condition must give "elif" and a true one must skip
        // it even so. "no" must not come out in either case.
        const std::string text = std::string("#define ONE 1\n#if ") + c.condition + "\nyes\n#elif 1\nelif\n#else\nno\n#endif\n";
        PreprocessedSource out;
        std::string errors;
        ASSERT_TRUE(Preprocess(text, out, errors)) << errors;
        EXPECT_EQ(Lines(out.text), std::vector<std::string>{c.taken ? "yes" : "elif"});
    }
    PreprocessedSource out;
    std::string errors;
    // X is not defined, so the inner #if lies in a skipped group. It is counted for nesting but
    // its expression must not be evaluated, or the division by zero would be an error.
    ASSERT_TRUE(Preprocess("#ifdef X\n#if 1/0\n#endif\n#else\nkept\n#endif", out, errors)) << errors;
    EXPECT_EQ(Lines(out.text), std::vector<std::string>{"kept"});
}

TEST(PreprocessorTest, ErrorsNameFileAndLine)
{
    struct Case
    {
        const char* source;
        const char* message;
    };
    const Case cases[] = {
        {"\n#error stop here", "main.fx(2): error: #error stop here"},
        {"#if 1\n", "#if without #endif"},
        {"#endif", "#endif without #if"},
        {"#if 1 / 0\n#endif", "division by zero"},
        {"#if\n#endif", "#if with no expression"},
        {"#include \"missing.h\"", "cannot open include file 'missing.h'"},
        {"#include missing", "#include expects"},
        {"#bogus", "unknown directive '#bogus'"},
        {"#else\n", "#else without #if"},
        {"#if 1\n#else\n#else\n#endif", "#else after #else"},
        {"#define F(x) x\nF(1", "unterminated invocation"},
        {"#define", "#define needs a macro name"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.source);
        PreprocessedSource out;
        std::string errors;
        EXPECT_FALSE(Preprocess(c.source, out, errors));
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        // A failed run hands out no partial text, not even what came before the error.
        EXPECT_TRUE(out.text.empty());
    }
}

TEST(PreprocessorTest, IncludesMapEveryLineAndPragmaOnceReadsAFileOnce)
{
    MemoryIncludeSource files;
    files.Add("Common.fxh", "#pragma once\nfloat common;\n#include \"inner.fxh\"\n");
    files.Add("inner.fxh", "float inner;\n");
    files.Add("self.fxh", "#include \"self.fxh\"\n");
    PreprocessedSource out;
    std::string errors;
    // Include names compare without case, as on the system the effects come from.
    ASSERT_TRUE(Preprocess("a\n#include \"common.fxh\"\n#include <COMMON.fxh>\nb\n", out, errors, &files)) << errors;
    // The second include asks for the same header in other letters and other quotes, and must add
    // nothing.
    EXPECT_EQ(Lines(out.text), (std::vector<std::string>{"a", "float common;", "float inner;", "b"}));
    // The map has one entry for each line of output, and Locate counts from 1.
    ASSERT_EQ(out.lines.size(), 4u);
    EXPECT_EQ(out.Locate(1).file, "main.fx");
    // The name is the one the file was added under, not the spelling in the include line.
    EXPECT_EQ(out.Locate(2).file, "Common.fxh");
    EXPECT_EQ(out.Locate(2).line, 2u);
    EXPECT_EQ(out.Locate(3).file, "inner.fxh");
    EXPECT_EQ(out.Locate(4).file, "main.fx");
    // After two includes the numbering goes on in main.fx, where "b" is the fourth line.
    EXPECT_EQ(out.Locate(4).line, 4u);
    // Line continuations and block comments keep the line numbers true.
    ASSERT_TRUE(Preprocess("a \\\n b\n/* one\ntwo */ c\nd", out, errors)) << errors;
    EXPECT_EQ(out.Locate(static_cast<uint32_t>(out.lines.size())).line, 5u);

    EXPECT_FALSE(Preprocess("#include \"self.fxh\"", out, errors, &files));
    EXPECT_NE(errors.find("nested too deeply"), std::string::npos) << errors;
}

TEST(PreprocessorTest, PassesOtherPragmasAndDropsLineDirectives)
{
    PreprocessedSource out;
    std::string errors;
    ASSERT_TRUE(Preprocess("#line 40 \"x.fx\"\n#LINE 3\n#pragma pack_matrix(row_major)\nfloat a;", out, errors)) << errors;
    EXPECT_EQ(Lines(out.text), (std::vector<std::string>{"#pragma pack_matrix(row_major)", "float a;"}));
    EXPECT_EQ(out.text.find("#line"), std::string::npos);
}

TEST(PreprocessorTest, BoundsHostileInput)
{
    PreprocessorLimits limits;
    // L0 is 16 characters, so L8 with its 256 copies would already fill 4096 bytes. L20 would need
    // 16 MiB.
    limits.maxOutputBytes = 4096;
    Preprocessor preprocessor;
    preprocessor.SetLimits(limits);
    MemoryIncludeSource none;
    PreprocessedSource out;
    std::string errors;
    // Each level doubles the text: 2^20 copies would be megabytes.
    std::string text;
    text += "#define L0 xxxxxxxxxxxxxxxx\n";
    for (int i = 1; i <= 20; ++i)
        text += "#define L" + std::to_string(i) + " L" + std::to_string(i - 1) + " L" + std::to_string(i - 1) + "\n";
    text += "L20\n";
    EXPECT_FALSE(preprocessor.Run("bomb.fx", text, {}, &none, out, errors));
    EXPECT_NE(errors.find("too large"), std::string::npos) << errors;
}

// Self-referencing macros that multiply their argument at every level,
// followed by invocations that never close: preprocessing fails at the
// expansion bound, with an error that names the line.
TEST(PreprocessorTest, ASelfMultiplyingEffectFailsAtTheExpansionBound)
{
    // Read as binary so that line ends reach the preprocessor as they are in the file.
    std::ifstream in(std::filesystem::path(HM_TEST_ROOT) / "fuzz" / "corpus" / "effect" /
                         "self-referencing-unterminated.fx",
                     std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened also reads as empty text, so a wrong path is caught here and
    // not taken for a preprocessor result.
    ASSERT_FALSE(text.empty());
    PreprocessedSource out;
    std::string errors;
    EXPECT_FALSE(Preprocess(text, out, errors));
    // The whole string is compared, so a second error after the first would fail the test.
    EXPECT_EQ(errors, "main.fx(10): error: macro expansion too large\n");
    EXPECT_TRUE(out.text.empty());
}

// Expansion is bounded in depth, in the tokens it makes over a run and in
// how far an invocation may run on; an invocation still open at the end of
// the file fails before anything of its line is expanded.
TEST(PreprocessorTest, ExpansionStaysWithinItsBounds)
{
    // Bounds low enough that a few short lines reach them. Fields not set here keep their
    // defaults.
    PreprocessorLimits small;
    small.maxExpansionTokens = 64;
    small.maxInvocationLines = 4;
    const PreprocessorLimits defaults;
    // Builds I(I(...1...)) with 300 levels. Each level yields a single token, so the depth bound
    // is reached long before the token bound could matter.
    const std::string deep = "#define I(x) x\n" + [] {
        std::string s;
        for (int i = 0; i < 300; ++i)
            s += "I(";
        s += "1";
        for (int i = 0; i < 300; ++i)
            s += ")";
        return s;
    }();
    struct Case
    {
        const char* label;
        std::string source;
        // Points at one of the two locals above, which outlive the loop.
        const PreprocessorLimits* limits;
        const char* error; // null: preprocesses
    };
    // With T doubling its argument, three levels leave 2^3 = 8 tokens, well within 64. Six levels
    // leave 64, after 2 + 4 + 8 + 16 + 32 on the way, and must fail. The object-like case gets
    // there without arguments: O1 is 8 tokens, O2 is 32 and O3 is 128. For the line bound, an
    // invocation over three lines passes and one over six does not.
    const Case cases[] = {
        {"deeper than the depth bound", deep, &defaults, "main.fx(2): error: macro expansion too deep"},
        // Four uses of the argument at each of twelve levels: 4^12 tokens.
        {"past the token bound", "#define Q(x) x x x x\nQ(Q(Q(Q(Q(Q(Q(Q(Q(Q(Q(Q(1))))))))))))", &defaults,
         "main.fx(2): error: macro expansion too large"},
        {"within a small token bound", "#define T(x) x x\nT(T(T(1)))", &small, nullptr},
        {"past a small token bound", "#define T(x) x x\nT(T(T(T(T(T(1))))))", &small,
         "main.fx(2): error: macro expansion too large"},
        {"object-like past a small token bound",
         "#define O1 a b c d e f g h\n#define O2 O1 O1 O1 O1\n#define O3 O2 O2 O2 O2\nO3", &small,
         "main.fx(4): error: macro expansion too large"},
        // Expanded first, the line would pass the bound before the open
        // invocation at its end was found.
        {"open at the end of the file", "#define T(x) x x\nT(T(T(T(T(T(1)))))) T(\n", &small,
         "main.fx(2): error: unterminated invocation of macro 'T'"},
        {"open over the last lines", "#define T(x) x\nT(1,\n2", &small,
         "main.fx(2): error: unterminated invocation of macro 'T'"},
        {"running on within the line bound", "#define F(a, b, c) a b c\nF(1,\n2,\n3)\n", &small, nullptr},
        {"running on past the line bound", "#define F(...) __VA_ARGS__\nF(1,\n2,\n3,\n4,\n5,\n6)\n", &small,
         "main.fx(2): error: unterminated invocation of macro 'F': its arguments run past 4 lines"},
        {"a name alone at the end passes", "#define F(x) x\nfloat F", &defaults, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Made anew for each case, so that neither limits nor macros carry over from the case
        // before.
        Preprocessor preprocessor;
        preprocessor.SetLimits(*c.limits);
        MemoryIncludeSource none;
        PreprocessedSource out;
        std::string errors;
        const bool ok = preprocessor.Run("main.fx", c.source, {}, &none, out, errors);
        if (!c.error)
        {
            EXPECT_TRUE(ok) << errors;
            continue;
        }
        EXPECT_FALSE(ok);
        // Searching backwards from position 0 can match just at the start, so this tests for a
        // prefix. The error may go on after it.
        EXPECT_EQ(errors.rfind(c.error, 0), 0u) << errors;
        EXPECT_TRUE(out.text.empty());
    }
}

// Includes through Core::FileStream: beside the including file, then the
// search paths, then the mounted archive.
class SearchPath
{
public:
    // The paths form a stack and the destructor pops the top one, whichever it is. Guards must
    // therefore end in the reverse order of their making, as locals in nested scopes do.
    explicit SearchPath(const std::string& path) { Core::BaseFileStream::PushSearchPath(path); }
    ~SearchPath() { Core::BaseFileStream::PopSearchPath(); }
};

// Swaps the global archive for the length of a scope and then restores the one before, so mounts
// can nest. It does not own the archive, which must outlive the guard; null mounts nothing.
class Mount
{
public:
    explicit Mount(Core::ZipUtils::ZipFile* archive) : m_previous(Core::g_mountedArchive) { Core::g_mountedArchive = archive; }
    ~Mount() { Core::g_mountedArchive = m_previous; }

private:
    Core::ZipUtils::ZipFile* m_previous;
};

// Options whose includes come from `files`, as the device layer hands them in.
EffectCompileOptions ReadingFrom(IncludeSource& files)
{
    EffectCompileOptions options;
    // Only the address is kept, so `files` must live until the last compile with these options.
    options.includes = &files;
    return options;
}

const char* const kUsesHeader =
    "#include \"lighting.fxh\"\nfloat4 PS() : SV_Target { return Light(); }\n"
    "technique11 T { pass { SetPixelShader(CompileShader(ps_5_0, PS())); } }\n";

TEST(PreprocessorTest, IncludesResolveThroughSearchPathsAndTheMountedArchive)
{
    Core::FileStreamIncludeSource files;
    const EffectCompileOptions options = ReadingFrom(files);
    TestSupport::TempFolder dir;
    dir.Write("shaders/include/lighting.fxh", "float4 Light() { return 1; }\n");
    {
        // Lives in its own block, so the path is gone again before the next block compiles without
        // it.
        SearchPath path(dir.Path() + "/shaders/include/");
        CompiledEffect effect;
        std::string errors;
        EXPECT_TRUE(EffectCompiler::Compile("main.fx", kUsesHeader, options, effect, errors)) << errors;
    }
    {
        // Without the search path the include is not found.
        CompiledEffect effect;
        std::string errors;
        EXPECT_FALSE(EffectCompiler::Compile("main.fx", kUsesHeader, options, effect, errors));
        EXPECT_NE(errors.find("main.fx(1): error: cannot open include file 'lighting.fxh'"), std::string::npos) << errors;
    }
    const std::string zip = dir / "project.zip";
    // The archive's header uses an undeclared name on purpose. An error about that name shows that
    // the archive's copy was read.
    ASSERT_TRUE(TestSupport::WriteRawZip(zip, {{"fx/lighting.fxh", "float4 Light() { return broken; }\n"}}));
    std::unique_ptr<Core::ZipUtils::ZipFile> archive;
    ASSERT_TRUE(Core::ZipUtils::OpenZipFile(zip, &archive));
    // Declared after the archive, so it is destroyed first and the global never points at a closed
    // archive.
    Mount mount(archive.get());
    // The path has a backslash and the archive's entry a forward slash; the lookup must take them
    // for the same.
    SearchPath path("fx\\");
    CompiledEffect effect;
    std::string errors;
    EXPECT_FALSE(EffectCompiler::Compile("main.fx", kUsesHeader, options, effect, errors));
    // The error is in the archive's header: it names that file and line.
    EXPECT_NE(errors.find("lighting.fxh(1): error:"), std::string::npos) << errors;
    EXPECT_NE(errors.find("broken"), std::string::npos) << errors;
}

// A caller that holds an archive reads the includes from it, whatever is
// mounted; one that passes no archive reads the disk.
TEST(PreprocessorTest, IncludesReadThroughTheArchiveTheCallerHolds)
{
    TestSupport::TempFolder dir;
    dir.Write("fx/lighting.fxh", "float4 Light() { return 1; }\n");
    const std::string zip = dir / "project.zip";
    // Disk and archive hold a header of the same name, one good and one broken, so whether the
    // effect compiles tells which of them was read.
    ASSERT_TRUE(TestSupport::WriteRawZip(zip, {{"fx/lighting.fxh", "float4 Light() { return broken; }\n"}}));
    std::unique_ptr<Core::ZipUtils::ZipFile> archive;
    ASSERT_TRUE(Core::ZipUtils::OpenZipFile(zip, &archive));
    struct Case
    {
        const char* what;
        Core::ZipUtils::ZipFile* held;
        Core::ZipUtils::ZipFile* mounted;
        std::string searchPath;
        bool compiles; // the disk's header compiles, the archive's does not
    };
    // In the first case nothing is mounted, so the archive can come just from the source that
    // holds it. In the second the archive is mounted but the source was given null, and the header
    // on disk must win.
    const Case cases[] = {
        {"the archive held, none mounted", archive.get(), nullptr, "fx\\", false},
        {"the disk, the archive mounted", nullptr, archive.get(), dir.Path() + "/fx/", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Both guards are in place before the include source is made and stay until the compile is
        // done.
        Mount mount(c.mounted);
        SearchPath path(c.searchPath);
        Core::FileStreamIncludeSource files(c.held);
        CompiledEffect effect;
        std::string errors;
        EXPECT_EQ(EffectCompiler::Compile("main.fx", kUsesHeader, ReadingFrom(files), effect, errors), c.compiles)
            << errors;
        if (!c.compiles)
        {
            EXPECT_NE(errors.find("broken"), std::string::npos) << errors;
        }
    }
}

} // namespace
} // namespace Halvenmark::Platform::Effects
