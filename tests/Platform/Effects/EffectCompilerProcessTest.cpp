#include "Platform/Effects/EffectCompilerProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectBlob.h"
#include "TestSupport/ScopedEnvironment.h"

namespace Halvenmark::Platform::Effects {
namespace {

using TestSupport::ScopedEnvironment;

// A small effect of one tinted pass.
const char* const kTintEffect = R"(
float4 Tint : TINT = float4(1, 0, 0, 1);
float4 VS(float4 pos : POSITION) : SV_Position { return pos; }
float4 PS() : SV_Target { return Tint; }
technique11 Plain { pass P0 { SetVertexShader(CompileShader(vs_5_0, VS())); SetPixelShader(CompileShader(ps_5_0, PS())); } }
)";

TEST(EffectCompilerProcess, TheToolIsFound)
{
    EXPECT_FALSE(EffectCompilerProcess::FindTool().empty());
}

// The child's blob is the effect an in-process compile makes: it reads back
// with its technique, pass and variable.
TEST(EffectCompilerProcess, CompilesInTheChildIntoAReadableBlob)
{
    std::vector<uint8_t> blob;
    std::string errors;
    ASSERT_TRUE(EffectCompilerProcess::Compile("tinted.fx", kTintEffect, blob, errors)) << errors;
    EXPECT_TRUE(errors.empty());
    CompiledEffect effect;
    std::string readErrors;
    ASSERT_TRUE(EffectBlob::Read(blob.data(), blob.size(), effect, readErrors)) << readErrors;
    EXPECT_EQ(effect.name, "tinted.fx");
    EXPECT_GE(effect.FindTechnique("Plain"), 0);
    EXPECT_GE(effect.FindVariable("TINT"), 0);
}

// Compile errors come back as the compiler's lines, under the caller's name
// (even one that looks like an option); includes are not resolved.
TEST(EffectCompilerProcess, ErrorsNameTheCallersFile)
{
    const struct
    {
        const char* name;
        const char* text;
        const char* expected;
    } cases[] = {
        {"broken.fx", "float4 PS() : SV_Target { return undefinedThing; }\n"
                      "technique11 T { pass { SetPixelShader(CompileShader(ps_5_0, PS())); } }\n",
         "broken.fx(1)"},
        {"--blob", "float4 PS() : SV_Target { return undefinedThing; }\n"
                   "technique11 T { pass { SetPixelShader(CompileShader(ps_5_0, PS())); } }\n",
         "--blob(1)"},
        {"including.fx", "#include \"/etc/hostname\"\n", "including.fx(1)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> blob = {1, 2, 3};
        std::string errors;
        EXPECT_FALSE(EffectCompilerProcess::Compile(c.name, c.text, blob, errors));
        EXPECT_TRUE(blob.empty());
        EXPECT_NE(errors.find(c.expected), std::string::npos) << errors;
    }
}

// A compiler that aborts or hangs ends the child, not this process: the
// compile fails with a line saying so, and the next one works.
TEST(EffectCompilerProcess, AFaultingCompilerIsAFailedCompile)
{
    const struct
    {
        const char* fault;
        uint32_t timeoutMs;
        const char* expected;
    } cases[] = {
        {"abort", EffectCompilerProcess::kDefaultTimeoutMs, "faulty.fx: error: the effect compiler crashed"},
        // A compiler that never ends is stopped at the time-out, however
        // short.
        {"hang", 0, "faulty.fx: error: the effect compiler did not finish within 0 s and was stopped"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fault);
        std::vector<uint8_t> blob;
        std::string errors;
        {
            ScopedEnvironment fault(EffectCompilerProcess::kFaultVariable, c.fault);
            EXPECT_FALSE(EffectCompilerProcess::Compile("faulty.fx", kTintEffect, blob, errors, c.timeoutMs));
        }
        EXPECT_TRUE(blob.empty());
        EXPECT_EQ(errors, std::string(c.expected) + "\n");
        EXPECT_TRUE(EffectCompilerProcess::Compile("faulty.fx", kTintEffect, blob, errors)) << errors;
    }
}

} // namespace
} // namespace Halvenmark::Platform::Effects
