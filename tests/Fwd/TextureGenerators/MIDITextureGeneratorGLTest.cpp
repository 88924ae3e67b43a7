#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Core/System/MIDIHandler.h"
#include "Fwd/TextureGenerators/MIDITextureGeneratorNode.h"
#include "GeneratorGLTestSupport.h"
#include "TestSupport/GeneratedMidiSystem.h"

// The MIDI keyboard texture: which device and channel it reads, how its
// followers take note-ons and note-offs, and on the software rasteriser the
// 128 x 1 note texture, the image and the cleared history.
namespace Halvenmark::Fwd::GeneratorTesting {
namespace {

using Halvenmark::Test::GeneratedMidiSystem;

void MIDISetConstant(Scenegraph::Envelope& envelope, float value)
{
    envelope.SetValue(value);
    envelope.m_currentValue = value;
}

void MIDIFollowers(MIDITextureGeneratorNode& node)
{
    MIDISetConstant(node.m_attack, 0.5f);
    MIDISetConstant(node.m_decay, 0.5f);
    MIDISetConstant(node.m_maxValue, 1.0f);
    MIDISetConstant(node.m_maxClamp, 100.0f);
    MIDISetConstant(node.m_spikiness, 1.0f);
}

TEST(MIDITextureNotesTest, DevicesChannelsAndNotesFollowTheHandler)
{
    GeneratedMidiSystem system({"Keys"});
    Core::MIDIHandler handler(&system);
    handler.Init();
    system.Send(0, 0x92, 60, 127);
    handler.Update();
    struct Case
    {
        int32_t device;
        int32_t channel;
        float level;
        int32_t deviceAfter;
    };
    const Case cases[] = {{0, 2, 1.0f, 0},     {65535, 2, 1.0f, 0}, {300, 2, 1.0f, 0},
                          {256, 2, 0.0f, 256}, {1, 2, 0.0f, 1},     {0, 3, 0.0f, 0},
                          {0, 40, 0.0f, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.device << " / " << c.channel);
        MIDITextureGeneratorNode node;
        node.m_device = c.device;
        node.m_channel = c.channel;
        float levels[128];
        node.ReadNoteLevels(levels);
        EXPECT_EQ(levels[60], c.level);
        EXPECT_EQ(levels[61], 0.0f);
        EXPECT_EQ(node.m_device, c.deviceAfter);
    }

    // A note-on raises the peak at once; the output follows by the attack,
    // and after the note-off falls by the decay.
    MIDITextureGeneratorNode node;
    node.m_channel = 2;
    MIDIFollowers(node);
    RenderContext ctx;
    ctx.m_renderCoreContext = false;
    ctx.m_timeStep = 0.004f;
    node.UpdateLevels(ctx);
    EXPECT_EQ(node.m_notes.peak[60], 1.0f);
    EXPECT_NEAR(node.m_notes.final[60], 0.3812166f, 1e-5f);
    node.UpdateLevels(ctx);
    const float raised = node.m_notes.final[60];
    EXPECT_NEAR(raised, 0.6171071f, 1e-5f);
    system.Send(0, 0x82, 60, 0);
    handler.Update();
    // The held peak eases the first steps; then the level falls by the decay.
    MIDITextureGeneratorNode::Notes reference = node.m_notes;
    float silence[128] = {};
    for (int32_t i = 0; i < 25; ++i)
        reference.Step(0.004f, node.FollowerSettings(), silence);
    ctx.m_timeStep = 0.1001f;
    const int32_t before = node.m_envelopeSteps;
    node.UpdateLevels(ctx);
    EXPECT_EQ(node.m_envelopeSteps - before, 25);
    EXPECT_FLOAT_EQ(node.m_notes.final[60], reference.final[60]);
    EXPECT_LT(node.m_notes.final[60], raised * 0.01f);
    // A zero step reads but does not step.
    ctx.m_timeStep = 0.0f;
    const int32_t steps = node.m_envelopeSteps;
    node.UpdateLevels(ctx);
    EXPECT_EQ(node.m_envelopeSteps, steps);
}

TEST(MIDITextureNotesTest, WithoutAHandlerEveryNoteIsSilent)
{
    ASSERT_EQ(Core::g_midiHandler, nullptr);
    MIDITextureGeneratorNode node;
    float levels[128];
    levels[5] = 1.0f;
    node.ReadNoteLevels(levels);
    EXPECT_EQ(levels[5], 0.0f);
}

class MIDITextureGeneratorGLTest : public GeneratorGLTest
{
protected:
    void ReleaseNodes() override { m_node.reset(); }

    std::unique_ptr<MIDITextureGeneratorNode> m_node;
};

TEST_F(MIDITextureGeneratorGLTest, NoteTextureImageColumnsAndAClearedHistory)
{
    if (NoDevice())
        GTEST_SKIP();
    // A history entry in the cache left full of ones by an earlier user.
    {
        const auto format = Platform::Gpu::Format::R16_Float;
        D3D11::TextureLease stale = Cache().LeaseTexture(256, 128, format, format, 1, true, format);
        ASSERT_TRUE(stale);
        const float ones[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        ASSERT_TRUE(stale->ClearUAVFloat(ones));
    }
    GeneratedMidiSystem system({"Keys"});
    Core::MIDIHandler handler(&system);
    handler.Init();
    system.Send(0, 0x90, 64, 127);
    handler.Update();
    m_node = std::make_unique<LiveGenerator<MIDITextureGeneratorNode>>();
    m_node->m_width = 256;
    m_node->m_height = 4;
    m_node->m_blendMode = 0;
    MIDIFollowers(*m_node);
    m_ctx.m_timeStep = 0.1f;
    m_node->Update(m_ctx, m_manager.get());

    D3D11::Texture* notes = m_node->GetNoteTexture();
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->m_desc.width, 128u);
    EXPECT_EQ(notes->m_desc.height, 1u);
    const std::vector<uint8_t> noteBytes = Read(*notes);
    ASSERT_EQ(noteBytes.size(), 128u * 4u);
    float note64 = 0.0f, note63 = 1.0f;
    std::memcpy(&note64, &noteBytes[64 * 4], 4);
    std::memcpy(&note63, &noteBytes[63 * 4], 4);
    EXPECT_FLOAT_EQ(note64, m_node->m_notes.final[64]);
    EXPECT_GT(note64, 0.9f);
    EXPECT_EQ(note63, 0.0f);

    // The history pass covers 16 x 8 texels; the rest is cleared, not what
    // the cache entry held.
    D3D11::Texture* history = m_node->GetHistoryTexture();
    ASSERT_NE(history, nullptr);
    const std::vector<uint8_t> historyBytes = Read(*history);
    ASSERT_EQ(historyBytes.size(), 256u * 128u * 2u);
    int32_t stale = 0;
    for (uint32_t y = 0; y < 128; ++y)
        for (uint32_t x = 0; x < 256; ++x)
        {
            uint16_t half = 0;
            std::memcpy(&half, &historyBytes[(y * 256 + x) * 2], 2);
            if ((x >= 16 || y >= 8) && half != 0)
                ++stale;
        }
    EXPECT_EQ(stale, 0);

    // Note i shows in column floor(u x 128): note 64 in pixels 128 and 129.
    m_node->m_settingsChanged = true;
    m_node->Generate(m_ctx);
    ASSERT_NE(m_node->GetOutputTarget(), nullptr);
    const Image image = ReadTarget(*m_node->GetOutputTarget());
    ExpectImage(image,
                [&](uint32_t x, uint32_t, uint32_t, Pixel& want) {
                    const float v = x / 2 == 64 ? note64 : 0.0f;
                    want = {v, v, v, 1.0f};
                    return true;
                },
                0.002f);
}

} // namespace
} // namespace Halvenmark::Fwd::GeneratorTesting
