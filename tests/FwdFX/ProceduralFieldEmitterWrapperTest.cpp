#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Fwd/Fields/FieldNode.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/Particles/Emitters/FwdParticleGPUFieldEmitterNode.h"
#include "FwdFX/Particles/Emitters/FwdParticleGPUProceduralEmitterNode.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;

TEST(ProceduralFieldEmitterWrapperTest, TheProceduralWrappersEditsReachTheEmitter)
{
    FwdParticleGPUProceduralEmitterNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUProceduralEmitterNode& emitter = wrapper.GetNode();
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    // The document's defaults, not the engine node's own.
    EXPECT_FLOAT_EQ(emitter.m_randomness.m_value, 0.0f);
    EXPECT_FLOAT_EQ(emitter.m_maxParticleCount.m_value, 30000.0f);
    EXPECT_EQ(emitter.m_lighting, 1);
    EXPECT_EQ(emitter.m_perPixelLightingSamples, 4);
    struct Case
    {
        const char* name;
        Scenegraph::Envelope* envelope;
    };
    float value = 0.25f;
    for (const Case& c : {Case{"Life", &emitter.m_life}, Case{"Randomness", &emitter.m_randomness},
                          Case{"Emission Rate", &emitter.m_emissionRate},
                          Case{"Life Randomness", &emitter.m_lifeRandomness},
                          Case{"Shadow Opacity", &emitter.m_shadowOpacity},
                          Case{"Max Particle Count", &emitter.m_maxParticleCount}})
    {
        Edit(wrapper, "Attributes", c.name, value);
        wrapper.UpdateEnvelopes(0.0f, 0.0f);
        EXPECT_FLOAT_EQ(c.envelope->m_value, value) << c.name;
        value += 0.5f;
    }
    Edit(wrapper, "Material", "Diffuse", 0.5f);
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(emitter.m_materialDiffuse.m_value, 0.5f);
    Edit(wrapper, "Attributes", "Respawn Enabled", 0.0f);
    Edit(wrapper, "Attributes", "Lighting", 0.0f);
    Edit(wrapper, "Attributes", "Per Pixel Lighting", 1.0f);
    Edit(wrapper, "Attributes", "Per Pixel Lighting Samples", 1.0f);
    EXPECT_EQ(emitter.m_respawnEnabled, 0);
    EXPECT_EQ(emitter.m_lighting, 0);
    EXPECT_EQ(emitter.m_perPixelLighting, 1);
    EXPECT_EQ(emitter.m_perPixelLightingSamples, 1);
    EXPECT_NE(wrapper.FindProperty("Internal", "Baked Shader"), nullptr);
}

TEST(ProceduralFieldEmitterWrapperTest, TheFieldWrappersEditsReachTheEmitter)
{
    FwdParticleGPUFieldEmitterNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUFieldEmitterNode& emitter = wrapper.GetNode();
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(emitter.m_randomness.m_value, 0.0f);
    EXPECT_FLOAT_EQ(emitter.m_maxParticleCount.m_value, 30000.0f);
    // No properties: the engine's defaults stay.
    EXPECT_FLOAT_EQ(emitter.m_velocityAmount.m_value, 1.0f);
    EXPECT_FLOAT_EQ(emitter.m_minDensityThreshold.m_value, 0.25f);
    EXPECT_EQ(wrapper.FindProperty("Attributes", "Velocity Amount"), nullptr);
    Edit(wrapper, "Attributes", "Life", 2.0f);
    Edit(wrapper, "Attributes", "Emission Rate", 3.0f);
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(emitter.m_life.m_value, 2.0f);
    EXPECT_FLOAT_EQ(emitter.m_emissionRate.m_value, 3.0f);
    Edit(wrapper, "Attributes", "Respawn Enabled", 0.0f);
    EXPECT_EQ(emitter.m_respawnEnabled, 0);
    // The field input takes field roots.
    Fwd::FieldNode field;
    emitter.m_fieldSource.AddNode(&field);
    EXPECT_EQ(emitter.m_fieldSource.GetNumNodes(), 1);
    emitter.m_fieldSource.ClearNodes();
}

TEST(ProceduralFieldEmitterWrapperTest, QueriesAnswerSwitchesTheColourAndTheShader)
{
    FwdParticleGPUProceduralEmitterNode procedural;
    FwdParticleGPUFieldEmitterNode field;
    ASSERT_TRUE(procedural.Initialise());
    ASSERT_TRUE(field.Initialise());
    for (const char* name : {"Respawn Enabled", "Lighting", "Per Pixel Lighting"})
        EXPECT_EQ(Ask(procedural, FXBase::kQueryWidget, "Attributes", name).m_widget, WrapperQueries::kWidgetSwitch)
            << name;
    EXPECT_NE(Ask(procedural, FXBase::kQueryWidget, "Attributes", "Per Pixel Lighting Samples").m_widget,
              WrapperQueries::kWidgetSwitch);
    EXPECT_EQ(Ask(field, FXBase::kQueryWidget, "Attributes", "Respawn Enabled").m_widget,
              WrapperQueries::kWidgetSwitch);
    for (FXBase::PropertyManager* wrapper : {static_cast<FXBase::PropertyManager*>(&procedural),
                                             static_cast<FXBase::PropertyManager*>(&field)})
    {
        EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, "Material", "Colour").m_widget, FXBase::kWidgetColour);
        const FXBase::PropertyQuery shader = Ask(*wrapper, FXBase::kQueryResourceClasses, "Attributes", "Shader");
        ASSERT_EQ(shader.m_resourceClassIds.size(), 1u);
        EXPECT_EQ(shader.m_resourceClassIds[0], std::string("758CADC4-212C-43dc-BC58-25A46F00C252"));
    }
}

TEST(ProceduralFieldEmitterWrapperTest, ABakedShaderRecordRoundTripsAndBadOnesAreRefused)
{
    const std::string text = "float EvaluateDistanceFieldLinear;";
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
    const std::vector<uint8_t> record = FwdParticleGPUProceduralEmitterNode::MakeBakedShaderRecord(text, bytes);
    ASSERT_EQ(record.size(), 8 + text.size() + 1 + bytes.size());
    EXPECT_EQ(record[0], text.size() + 1);
    EXPECT_EQ(record[4], bytes.size());
    const char* readText = nullptr;
    const uint8_t* readBytes = nullptr;
    uint32_t count = 0;
    ASSERT_TRUE(FwdParticleGPUProceduralEmitterNode::ReadBakedShaderRecord(record.data(), uint32_t(record.size()),
                                                                           readText, readBytes, count));
    EXPECT_EQ(std::string(readText), text);
    ASSERT_EQ(count, bytes.size());
    EXPECT_EQ(std::memcmp(readBytes, bytes.data(), count), 0);

    struct Case
    {
        const char* name;
        std::vector<uint8_t> data;
    };
    std::vector<uint8_t> overrun = record;
    overrun[4] = 200;
    std::vector<uint8_t> hugeText = record;
    hugeText[3] = 0xFF;
    std::vector<uint8_t> unterminated = record;
    unterminated[8 + text.size()] = 'x';
    std::vector<uint8_t> noText = record;
    noText[0] = 0;
    for (const Case& c : {Case{"short", {1, 0, 0}}, Case{"bytes overrun", overrun}, Case{"text overrun", hugeText},
                          Case{"unterminated", unterminated}, Case{"empty text", noText}})
        EXPECT_FALSE(FwdParticleGPUProceduralEmitterNode::ReadBakedShaderRecord(
            c.data.data(), uint32_t(c.data.size()), readText, readBytes, count))
            << c.name;
}

TEST(ProceduralFieldEmitterWrapperTest, EveryCutOrCorruptedRecordIsReadWithinItsBytes)
{
    const std::vector<uint8_t> record =
        FwdParticleGPUProceduralEmitterNode::MakeBakedShaderRecord("abc", std::vector<uint8_t>{9, 8, 7});
    // Cut at every length, in exact-sized blocks so that a read past the
    // end shows under the sanitizer: only the whole record is accepted.
    for (size_t cut = 0; cut <= record.size(); ++cut)
    {
        auto block = std::make_unique<uint8_t[]>(cut == 0 ? 1 : cut);
        std::memcpy(block.get(), record.data(), cut);
        const char* text = nullptr;
        const uint8_t* bytes = nullptr;
        uint32_t count = 0;
        const bool read = FwdParticleGPUProceduralEmitterNode::ReadBakedShaderRecord(block.get(), uint32_t(cut),
                                                                                     text, bytes, count);
        EXPECT_EQ(read, cut == record.size()) << "cut " << cut;
    }
    // Every value of every header byte: an accepted record lies inside.
    for (size_t at = 0; at < 8; ++at)
        for (int value = 0; value < 256; ++value)
        {
            std::vector<uint8_t> bad = record;
            bad[at] = static_cast<uint8_t>(value);
            auto block = std::make_unique<uint8_t[]>(bad.size());
            std::memcpy(block.get(), bad.data(), bad.size());
            const char* text = nullptr;
            const uint8_t* bytes = nullptr;
            uint32_t count = 0;
            if (FwdParticleGPUProceduralEmitterNode::ReadBakedShaderRecord(block.get(), uint32_t(bad.size()), text,
                                                                           bytes, count))
            {
                EXPECT_LE(bytes + count, block.get() + bad.size());
                EXPECT_LT(reinterpret_cast<const uint8_t*>(text) + std::strlen(text), block.get() + bad.size());
            }
        }
}

} // namespace
} // namespace Halvenmark::FwdFX
