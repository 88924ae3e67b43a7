// A store for the program's effects that the build did not compile: an
// effect it holds is made from its bytes, one it lacks is compiled and
// handed to it, keyed by the preprocessed text.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/EmbeddedShaderSource.h"
#include "D3D11/Shader.h"

namespace Halvenmark::D3D11 {
namespace {

const char* kStoredEffect = R"(
float4 Colour = float4(0.25, 0.5, 0.75, 1.0);
float4 VS(float4 p : POSITION) : SV_Position { return p; }
float4 PS() : SV_Target { return Colour * TINT; }
technique11 Main { pass P0 { SetVertexShader(CompileShader(vs_5_0, VS())); SetPixelShader(CompileShader(ps_5_0, PS())); } }
)";

class EmbeddedEffectStoreGLTest : public Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11::Test::D3D11GLTest::SetUp();
        SetEmbeddedEffectStore({[this](const std::string& text, std::vector<uint8_t>& blob) {
                                    ++m_loads;
                                    auto found = m_blobs.find(text);
                                    if (found == m_blobs.end())
                                        return false;
                                    blob = found->second;
                                    return true;
                                },
                                [this](const std::string& text, const std::vector<uint8_t>& blob) {
                                    m_blobs[text] = blob;
                                }});
    }
    void TearDown() override
    {
        SetEmbeddedEffectStore({});
        D3D11::Test::D3D11GLTest::TearDown();
    }

    // An effect under a name no other test uses: the process keeps blobs by
    // name, and only a name it has not seen reaches the store.
    bool Create(const char* name, const char* tint)
    {
        Core::Ref<Shader> shader = Core::MakeRefAdopted(new Shader());
        const ShaderMacro defines[] = {{"TINT", tint}, {nullptr, nullptr}};
        const bool created = CreateEmbeddedEffect(*shader, name, kStoredEffect, nullptr, defines);
        return created && shader->GetTechniqueByName("Main") != nullptr;
    }

    std::map<std::string, std::vector<uint8_t>> m_blobs;
    int m_loads = 0;
};

TEST_F(EmbeddedEffectStoreGLTest, AnEffectTheStoreHoldsIsMadeFromItsBytes)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_TRUE(Create("StoreTestFirst", "1.0"));
    EXPECT_EQ(m_loads, 1);
    ASSERT_EQ(m_blobs.size(), 1u) << "compiled and stored";
    // The same text under another name: the store's bytes, nothing added.
    ASSERT_TRUE(Create("StoreTestSecond", "1.0"));
    EXPECT_EQ(m_loads, 2);
    EXPECT_EQ(m_blobs.size(), 1u);
    // Other defines are another text.
    ASSERT_TRUE(Create("StoreTestThird", "0.375"));
    EXPECT_EQ(m_blobs.size(), 2u);
    // Bytes that are no effect are compiled over.
    for (auto& entry : m_blobs)
        entry.second.assign(16, 0xAB);
    ASSERT_TRUE(Create("StoreTestFourth", "0.375"));
    EXPECT_EQ(m_blobs.size(), 2u);
    for (const auto& entry : m_blobs)
    {
        const bool recompiled = entry.first.find("0.375") != std::string::npos;
        EXPECT_EQ(entry.second.size() > 16u, recompiled) << "the compiled blob replaced them";
    }
}

// The second creation under a name comes from the blob the process kept; it
// still carries the text, which template effects are composed from.
TEST_F(EmbeddedEffectStoreGLTest, AnEffectMadeFromTheKeptBlobKeepsItsText)
{
    if (NoDevice())
        GTEST_SKIP();
    const ShaderMacro defines[] = {{"TINT", "0.5"}, {nullptr, nullptr}};
    for (int creation = 0; creation < 2; ++creation)
    {
        SCOPED_TRACE(creation);
        Core::Ref<Shader> shader = Core::MakeRefAdopted(new Shader());
        ASSERT_TRUE(CreateEmbeddedEffect(*shader, "StoreTestKeptText", kStoredEffect, nullptr, defines));
        EXPECT_NE(shader->GetTechniqueByName("Main"), nullptr);
        EXPECT_EQ(shader->GetSourceText(), std::string(kStoredEffect));
        EXPECT_EQ(m_loads, 1) << "the second creation asks no store";
    }
}

} // namespace
} // namespace Halvenmark::D3D11
