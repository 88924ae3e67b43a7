/*
 * Compiles one small vertex shader to SPIR-V for each test, runs a pass or the validator over its
 * words and checks the outcome by counting instructions. Instructions splits the word stream, and
 * CountOps and the tests build on it. The passes are also checked with ValidateSpirv, because a
 * module can have the right counts and still be malformed.
 */
#include "Platform/Gpu/GlSpirvProgram.h"
#include "Platform/Gpu/HlslTestCompiler.h"

#include <gtest/gtest.h>

// The SPIR-V passes run before a module reaches the driver.
namespace Halvenmark::Platform::Gpu::Test {
namespace {

// Both inputs matter: POSITION yields the string decorations that stripping removes, and
// SV_InstanceID yields the built-in that is rewritten.
const char* const kShader = R"(
float4 VS(float4 pos : POSITION, uint instance : SV_InstanceID) : SV_Position { return pos + instance; }
)";

// Opcodes and their operands, one entry per instruction.
std::vector<std::vector<uint32_t>> Instructions(const std::vector<uint32_t>& spirv)
{
    std::vector<std::vector<uint32_t>> out;
    // A module starts with a five-word header. Each instruction's first word then holds its length
    // in the high 16 bits and its opcode in the low 16: 0x00040047 is four words of opcode 71.
    // That word is kept packed, so callers mask it.
    for (size_t i = 5; i < spirv.size();)
    {
        const uint32_t count = spirv[i] >> 16;
        // A length of zero would keep the loop from advancing, and one past the end would copy
        // beyond the vector.
        if (count == 0 || i + count > spirv.size())
        {
            ADD_FAILURE() << "malformed at word " << i;
            break;
        }
        out.emplace_back(spirv.begin() + static_cast<std::ptrdiff_t>(i),
                         spirv.begin() + static_cast<std::ptrdiff_t>(i + count));
        i += count;
    }
    return out;
}

size_t CountOps(const std::vector<uint32_t>& spirv, uint32_t op)
{
    size_t n = 0;
    for (const auto& instruction : Instructions(spirv))
        n += (instruction[0] & 0xFFFF) == op;
    return n;
}

class GlSpirvProgramTest : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the tests can rely on a
    // compiled module.
    void SetUp() override
    {
        std::string log;
        ASSERT_TRUE(CompileHlslForTest(kShader, "VS", ShaderStage::Vertex, m_module, &log)) << log;
    }
    ShaderModule m_module;
};

TEST_F(GlSpirvProgramTest, StrippingLeavesAValidModuleWithoutSemantics)
{
    constexpr uint32_t kOpExtension = 10, kOpDecorateString = 5632;
    ASSERT_GT(CountOps(m_module.spirv, kOpDecorateString), 0u);
    const std::vector<uint32_t> stripped = StripHlslDecorations(m_module.spirv);
    EXPECT_EQ(CountOps(stripped, kOpDecorateString), 0u);
    // Exactly one extension declaration goes along with the string decorations; the others stay.
    EXPECT_EQ(CountOps(stripped, kOpExtension), CountOps(m_module.spirv, kOpExtension) - 1);
    std::string error;
    EXPECT_TRUE(ValidateSpirv(stripped, error)) << error;
    // Nothing else is touched.
    EXPECT_EQ(Instructions(stripped).size(), Instructions(m_module.spirv).size() - 1 -
                                                 CountOps(m_module.spirv, kOpDecorateString));
}

TEST_F(GlSpirvProgramTest, InstanceInputsBecomeInstanceId)
{
    constexpr uint32_t kOpDecorate = 71, kBuiltIn = 11, kInstanceId = 6, kInstanceIndex = 43;
    auto builtIns = [&](const std::vector<uint32_t>& spirv, uint32_t which) {
        size_t n = 0;
        // A built-in decoration is four words: length and opcode, target, BuiltIn, and which one.
        // The size is tested before words 2 and 3 are read.
        for (const auto& i : Instructions(spirv))
            n += (i[0] & 0xFFFF) == kOpDecorate && i.size() == 4 && i[2] == kBuiltIn && i[3] == which;
        return n;
    };
    ASSERT_EQ(builtIns(m_module.spirv, kInstanceIndex), 1u);
    // The pass edits the words in place, so it works on a copy.
    std::vector<uint32_t> words = m_module.spirv;
    CountInstancesFromZero(words);
    EXPECT_EQ(builtIns(words, kInstanceIndex), 0u);
    EXPECT_EQ(builtIns(words, kInstanceId), 1u);
    std::string error;
    EXPECT_TRUE(ValidateSpirv(words, error)) << error;
}

TEST_F(GlSpirvProgramTest, DamagedModulesDoNotValidate)
{
    std::string error;
    EXPECT_TRUE(ValidateSpirv(m_module.spirv, error)) << error;
    struct Case
    {
        const char* name;
        std::vector<uint32_t> words;
    };
    std::vector<uint32_t> badMagic = m_module.spirv;
    badMagic[0] = 0x12345678;
    std::vector<uint32_t> badCount = m_module.spirv;
    // Keeps the first instruction's opcode but claims 65535 words for it.
    badCount[5] = (badCount[5] & 0xFFFF) | (0xFFFFu << 16);
    const Case cases[] = {
        {"empty", {}},
        {"header only", std::vector<uint32_t>(m_module.spirv.begin(), m_module.spirv.begin() + 5)},
        {"cut in half", std::vector<uint32_t>(m_module.spirv.begin(),
                                              m_module.spirv.begin() + static_cast<std::ptrdiff_t>(m_module.spirv.size() / 2))},
        {"wrong magic", badMagic},
        {"word count past the end", badCount},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Cleared so that a message left by an earlier case cannot satisfy the check below.
        error.clear();
        EXPECT_FALSE(ValidateSpirv(c.words, error));
        EXPECT_FALSE(error.empty());
    }

    // Once the module has validated, a damaged copy, even one of the same
    // length, is still refused every time; the module itself passes again.
    EXPECT_TRUE(ValidateSpirvOnce(m_module.spirv, error)) << error;
    // The second round repeats the damaged copies after they have been refused and the good module
    // accepted again, so neither outcome may leak into the other.
    for (int round = 0; round < 2; ++round)
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            error.clear();
            EXPECT_FALSE(ValidateSpirvOnce(c.words, error));
            EXPECT_FALSE(error.empty());
        }
        EXPECT_TRUE(ValidateSpirvOnce(m_module.spirv, error)) << error;
    }
}

} // namespace
} // namespace Halvenmark::Platform::Gpu::Test
