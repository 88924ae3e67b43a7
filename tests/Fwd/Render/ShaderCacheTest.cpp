/*
 * Tests the compiled-shader cache in memory and on disk, and the include handler that serves
 * built-in headers to the preprocessor. A cache entry is found by its source text, and its file is
 * named after the hash of that source. The cache instance is counted and process-wide, while the
 * device folder is static and outlives it. The fixture therefore starts without an instance,
 * releases its own at the end and clears the folder. Debug lines collect in a global vector, which
 * the fixture empties before each of its tests.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "Base/LogMessage.h"
#include "Fwd/Render/ShaderCache.h"
#include "Fwd/Render/ShaderInclude.h"
#include "Platform/Effects/Preprocessor.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::Fwd {
namespace {

// Global because the debug output is a plain function pointer, which cannot carry a reference to
// the fixture.
std::vector<std::string> g_debugLines;
void CaptureDebugLine(const char* line)
{
    g_debugLines.emplace_back(line);
}

// A file that cannot be opened gives an empty vector, so callers check the size first.
std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates what is there, so a shorter file leaves no tail of the earlier one behind.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A fresh process-wide cache whose folder is a temporary one (or none).
class ShaderCacheTest : public testing::Test
{
protected:
    void SetUp() override
    {
        g_debugLines.clear();
        Core::SetDebugOutput(&CaptureDebugLine);
        // A reference leaked by an earlier test would make AddRefInstance return the old cache
        // with its entries still in it.
        ASSERT_EQ(ShaderCache::GetInstance(), nullptr);
        m_cache = ShaderCache::AddRefInstance();
    }
    void TearDown() override
    {
        // This has to be the last reference. A test that takes another must release it itself, or
        // the check below fails.
        m_cache->Release();
        EXPECT_EQ(ShaderCache::GetInstance(), nullptr);
        // The folder is static and would otherwise carry over into tests that expect a cache in
        // memory only.
        ShaderCache::SetDeviceFolder("");
        Core::SetDebugOutput(nullptr);
    }
    void UseFolder() { ShaderCache::SetDeviceFolder(m_folder.Path()); }
    // The cache as a later run sees it: nothing in memory.
    void Restart()
    {
        // Destroys the cache only while the fixture holds the sole reference; a second one would
        // keep the old entries alive. The device folder is untouched, so the new instance can find
        // the files.
        m_cache->Release();
        m_cache = ShaderCache::AddRefInstance();
    }

    TestSupport::TempFolder m_folder;
    ShaderCache* m_cache = nullptr;
    const std::string m_source = "float4 main() : SV_Target { return 1; }\n";
    // Nine bytes long, so sizes passed to Store with this data must not exceed 9.
    const std::vector<uint8_t> m_blob = {'H', 'M', 'F', 'X', 1, 2, 3, 4, 5};
};

TEST(ShaderCacheHash, KnownValuesAndFileName)
{
    // Fixed values matter because file names derive from the hash: if it changed, files already
    // stored would no longer be found.
    EXPECT_EQ(ShaderCache::HashSource(""), 0u);
    EXPECT_EQ(ShaderCache::HashSource("abc"), 0x47C3EC01DB8517E0ull);
    EXPECT_EQ(ShaderCache::FileName(0x47C3EC01DB8517E0ull), "shader_47c3ec01db8517e0.scache");
    // The hexadecimal digits are lower case and not padded, so 0x1f gives "1f" and not sixteen
    // digits.
    EXPECT_EQ(ShaderCache::FileName(0x1f), "shader_1f.scache");
    // The hash stops at the first zero byte.
    EXPECT_EQ(ShaderCache::HashSource("abc\0def"), ShaderCache::HashSource("abc"));
}

TEST_F(ShaderCacheTest, InstanceIsSharedAndCounted)
{
    ShaderCache* second = ShaderCache::AddRefInstance();
    EXPECT_EQ(second, m_cache);
    EXPECT_EQ(m_cache->GetRefCount(), 2);
    second->Release();
    EXPECT_EQ(ShaderCache::GetInstance(), m_cache);
}

TEST_F(ShaderCacheTest, TwoStoresTwoEntriesLoadAnswersTheFirst)
{
    const ShaderCache::Entry* first = m_cache->Store(m_source, m_blob.data(), 9);
    const ShaderCache::Entry* second = m_cache->Store(m_source, m_blob.data(), 4);
    EXPECT_EQ(m_cache->GetEntries().size(), 2u);
    EXPECT_NE(first, second);
    // Both entries have the same source but sizes 9 and 4, and the earlier one answers. Its
    // pointer is still good after the second Store, so adding entries must not move existing ones.
    EXPECT_EQ(m_cache->Load(m_source), first);
    EXPECT_EQ(first->m_size, 9u);
    EXPECT_EQ(first->m_data, m_blob);
    EXPECT_TRUE(g_debugLines.empty());
}

TEST_F(ShaderCacheTest, MissWritesTheHashLineAndTouchesNoDisk)
{
    EXPECT_EQ(m_cache->Load("abc"), nullptr);
    ASSERT_EQ(g_debugLines.size(), 1u);
    EXPECT_EQ(g_debugLines[0], "Miss Hash : 47c3ec01db8517e0\n");
    m_cache->Store("abc", m_blob.data(), 9);
    // UseFolder was not called, so the temporary folder exists but the cache knows nothing of it.
    EXPECT_TRUE(m_cache->GetFolder().empty());
    EXPECT_TRUE(std::filesystem::is_empty(m_folder.Path()));
}

TEST_F(ShaderCacheTest, MemoryHitNeedsTheSameSource)
{
    m_cache->Store(m_source, m_blob.data(), 9);
    // One trailing space makes it another source.
    const std::string other = m_source + " ";
    EXPECT_EQ(m_cache->Load(other), nullptr);
}

TEST_F(ShaderCacheTest, FileRoundTripsThroughALaterRun)
{
    UseFolder();
    m_cache->Store(m_source, m_blob.data(), 9);
    const std::string path = m_folder / ShaderCache::FileName(ShaderCache::HashSource(m_source.c_str()));
    const std::vector<uint8_t> file = ReadBytes(path);
    ASSERT_EQ(file.size(), ShaderCache::kFileHeaderSize + 9);
    // The instance was made before the folder was set, so it has to take the folder up later, at
    // the latest when storing.
    EXPECT_EQ(m_cache->GetFolder(), m_folder.Path());

    Restart();
    const ShaderCache::Entry* entry = m_cache->Load(m_source);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->m_data, m_blob);
    EXPECT_EQ(entry->m_source, m_source);
    // The entry read from disk is now in memory too.
    EXPECT_EQ(m_cache->GetEntries().size(), 1u);
}

TEST_F(ShaderCacheTest, PlantedTruncatedAndForeignFilesAreRefused)
{
    UseFolder();
    const std::string path = m_folder / ShaderCache::FileName(ShaderCache::HashSource(m_source.c_str()));
    // Serves as the base for the altered copies and, at the end, as proof that the same path
    // accepts a proper file.
    const std::vector<uint8_t> good = ShaderCache::MakeFile(m_source, m_blob.data(), 9);

    // This file will lie under the name that belongs to m_source, so the name alone must not be
    // enough to accept it.
    std::vector<uint8_t> planted = ShaderCache::MakeFile("another source", m_blob.data(), 9);
    std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
    std::vector<uint8_t> headerOnly(good.begin(), good.begin() + 20);
    std::vector<uint8_t> oldCompiler = good;
    oldCompiler[12] ^= 1;
    std::vector<uint8_t> damaged = good;
    // Flips one bit in the fifth byte of the effect, turning 1 into 0x41. Length and header stay
    // right, so only a check over the content can notice.
    damaged[ShaderCache::kFileHeaderSize + 4] ^= 0x40;
    // A file of the old form: the bare compiled effect of another platform.
    std::vector<uint8_t> foreign = {0x01, 0x20, 0xFF, 0xFE, 0, 0, 0, 0, 1, 2, 3, 4};
    foreign.resize(200, 0x11);

    const struct
    {
        const char* name;
        // A reference, so the vectors above must outlive the table.
        const std::vector<uint8_t>& bytes;
        const char* reason;
    } cases[] = {
        {"planted", planted, "another source"},
        {"truncated", truncated, "cut short"},
        {"header only", headerOnly, "not a cache file"},
        {"other compiler", oldCompiler, "another version"},
        {"a byte of the effect changed", damaged, "damaged"},
        {"foreign", foreign, "not a cache file"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // An entry in memory would answer before the file is read, so each case begins with an
        // empty cache.
        Restart();
        WriteBytes(path, c.bytes);
        TestSupport::ReportCapture reports;
        g_debugLines.clear();
        EXPECT_EQ(m_cache->Load(m_source), nullptr);
        EXPECT_TRUE(m_cache->GetEntries().empty());
        EXPECT_TRUE(reports.Contains(c.reason));
        ASSERT_FALSE(g_debugLines.empty());
        // With a start position of 0, rfind can match only at the beginning of the line.
        EXPECT_EQ(g_debugLines.back().rfind("Miss Hash : ", 0), 0u);
    }
    Restart();
    WriteBytes(path, good);
    EXPECT_NE(m_cache->Load(m_source), nullptr);
}

// The player's folder follows the base-directory rules for the user's
// cache, and is made when it is missing.
TEST(ShaderCacheUserFolder, FollowsTheCacheHomeOfTheUser)
{
    TestSupport::TempFolder home;
    ASSERT_TRUE(home.IsValid());
    const struct
    {
        const char* name;
        std::optional<std::string> cacheHome;
        std::string expected;
    } cases[] = {
        {"absolute cache home", home / "cache", home / "cache/quilm/shaders"},
        {"relative cache home", std::string("relative/cache"), home / ".cache/quilm/shaders"},
        {"empty cache home", std::string(), home / ".cache/quilm/shaders"},
        {"no cache home", std::nullopt, home / ".cache/quilm/shaders"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestSupport::ScopedEnvironment homeVariable("HOME", home.Path());
        TestSupport::ScopedEnvironment cacheVariable("XDG_CACHE_HOME", c.cacheHome.value_or(""));
        // The line above can only set the variable, to an empty text when there is no value.
        // Removing it here makes "unset" a case apart from "empty".
        if (!c.cacheHome)
            ::unsetenv("XDG_CACHE_HOME");
        EXPECT_EQ(ShaderCache::UserFolder(), c.expected);
        // Both possible folders are removed first, so that finding the directory afterwards proves
        // that UseUserFolder made it.
        std::filesystem::remove_all(home / "cache");
        std::filesystem::remove_all(home / ".cache");
        ShaderCache::UseUserFolder();
        EXPECT_EQ(ShaderCache::GetDeviceFolder(), c.expected);
        EXPECT_TRUE(std::filesystem::is_directory(c.expected));
    }
    {
        TestSupport::ScopedEnvironment homeVariable("HOME", "");
        TestSupport::ScopedEnvironment cacheVariable("XDG_CACHE_HOME", "");
        EXPECT_EQ(ShaderCache::UserFolder(), "");
        // The last case left a folder set; with no home to use, the call has to clear it.
        ShaderCache::UseUserFolder();
        EXPECT_EQ(ShaderCache::GetDeviceFolder(), "");
    }
    // A file where the folder would go leaves the cache in memory, with a
    // report.
    TestSupport::ScopedEnvironment cacheVariable("XDG_CACHE_HOME", home / "blocked");
    // With a plain file named "quilm", no "shaders" directory can be made below it.
    home.Write("blocked/quilm", "a file");
    TestSupport::ReportCapture reports;
    ShaderCache::UseUserFolder();
    EXPECT_EQ(ShaderCache::GetDeviceFolder(), "");
    EXPECT_TRUE(reports.Contains("cannot be made"));
    ShaderCache::SetDeviceFolder("");
}

// A stored file is written whole or not at all: no temporary file stays
// beside it, and a second store replaces it.
TEST_F(ShaderCacheTest, StoredFilesLeaveNothingElseInTheFolder)
{
    UseFolder();
    m_cache->Store(m_source, m_blob.data(), 9);
    // Same source, same file name: the later store wins on disk, leaving the header plus 5 bytes,
    // although memory keeps an entry for each store.
    m_cache->Store(m_source, m_blob.data(), 5);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path()))
        names.push_back(entry.path().filename().string());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], ShaderCache::FileName(ShaderCache::HashSource(m_source.c_str())));
    EXPECT_EQ(ReadBytes(m_folder / names[0]).size(), ShaderCache::kFileHeaderSize + 5);
}

TEST_F(ShaderCacheTest, UnwritableFolderKeepsTheMemoryEntry)
{
    // Unlike UseUserFolder, neither setting this folder nor storing creates it, and the failed
    // write does not cost the caller the entry.
    ShaderCache::SetDeviceFolder(m_folder / "missing");
    EXPECT_NE(m_cache->Store(m_source, m_blob.data(), 9), nullptr);
    EXPECT_EQ(m_cache->Load(m_source)->m_size, 9u);
    EXPECT_FALSE(std::filesystem::exists(m_folder / "missing"));
}

TEST(ShaderIncludeTest, ServesTheTableWithoutLetterCase)
{
    ShaderInclude include;
    std::string resolved;
    std::string text;
    // The first two differ only in case, while the third is another name that also leads to text
    // with EvaluateGradient.
    for (const char* name : {"gradientfunctionsshader.h", "GRADIENTFUNCTIONSSHADER.H", "GradientFunctions.h"})
    {
        SCOPED_TRACE(name);
        ASSERT_TRUE(include.Open(name, "", resolved, text));
        EXPECT_NE(text.find("EvaluateGradient"), std::string::npos);
    }
    ASSERT_TRUE(include.Open("shadersharedstructures.h", "", resolved, text));
    EXPECT_NE(text.find("MATERIAL_FLAG_LIT"), std::string::npos);
    EXPECT_FALSE(include.Open("NoSuchHeader.h", "", resolved, text));
    // One extra character is enough for a miss, so a name that merely begins like a known one is
    // not served.
    EXPECT_FALSE(include.Open("GradientFunctions.h2", "", resolved, text));
    EXPECT_EQ(include.Close(text.c_str()), 0);
}

TEST(ShaderIncludeTest, GeneratedCodeIsTheVariantsTextOrEmpty)
{
    std::string resolved;
    // Filled beforehand to show that Open replaces the text even when there is nothing to serve.
    // It still succeeds then, so shaders can include this header without generated code.
    std::string text = "stale";
    ShaderInclude none;
    ASSERT_TRUE(none.Open("generatedproceduralshadercode.h", "", resolved, text));
    EXPECT_TRUE(text.empty());
    const char* code = "float3 Procedural(float2 uv) { return float3(uv, 0); }\n";
    ShaderInclude withCode(code);
    ASSERT_TRUE(withCode.Open("GeneratedProceduralShaderCode.h", "", resolved, text));
    EXPECT_EQ(text, code);
}

TEST(ShaderIncludeTest, PreprocessingReachesTheHeaders)
{
    ShaderInclude include("#define GENERATED_VALUE 7\n");
    Platform::Effects::Preprocessor preprocessor;
    Platform::Effects::PreprocessedSource out;
    std::string errors;
    // Neither STREAM_COLOR nor GENERATED_VALUE is defined in this text, so COLOR0 and 7 can appear
    // in the output only if both includes were opened and their macros expanded.
    const std::string text = "#include \"ShaderStreams.h\"\n#include \"GeneratedProceduralShaderCode.h\"\n"
                             "float4 c : STREAM_COLOR; int v = GENERATED_VALUE;\n";
    ASSERT_TRUE(preprocessor.Run("UnknownShader", text, {}, &include, out, errors)) << errors;
    EXPECT_NE(out.text.find("COLOR0"), std::string::npos);
    EXPECT_NE(out.text.find("int v = 7"), std::string::npos);

    EXPECT_FALSE(preprocessor.Run("UnknownShader", "#include \"Missing.h\"\n", {}, &include, out, errors));
    // The error has to name the header, since the failed run alone would not tell which include
    // was at fault.
    EXPECT_NE(errors.find("Missing.h"), std::string::npos);
}

} // namespace
} // namespace Halvenmark::Fwd
