/*
 * Builds a four-node layer from text, lets the document reader turn it into engine nodes, renders
 * twenty frames and copies the particle buffers back to check the shaded colours. The fixture
 * supplies what reading needs, a factory manager with the wrapper classes and a current document,
 * and takes both down again afterwards. The test walks from the scene root to the particle system,
 * its emitter and the shading node, so it depends on the child links in the text. The colours come
 * back as packed half floats, which a small decoder turns into floats for comparison.
 */
#include "FwdFX/Particles/Shading/FwdParticleGPUKeyedColourShadingNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "D3D11/DrawingTestSupport.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/ProjectReaderSupport.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/Particles/Shading/ParticleGPUKeyedColourShadingNode.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Scene.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/TestNodes.h"

// A project whose particle emitter carries a keyed colour shading node,
// read from its text on a render device and run by the scene's own frame:
// the stored colour and blend mode reach the engine node, the system runs
// it, and the emitter's live particles come out of the shading red.

namespace Halvenmark::FwdFX {
namespace {

// The effects stand side by side in the layer, and their nesting comes from the ChildLink guids
// alone: R-1 links P-1, P-1 links E-1 and E-1 links K-1. A guid changed in one place and not in
// the other breaks the chain the test walks. K-1 carries the colour 1,0,0,1 and blend mode 0 that
// the test later looks for in the engine node.
std::string ShadedLayer()
{
    // The layer and its four effects share this one segment, so they all cover the same stretch of
    // time.
    const std::string time = "<Time><Segment start=\"0\" end=\"100000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
    return "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n" + time +
           "<Effect classId=\"D8716FA9-188C-4B31-BF77-BD48D6BF39B0\" name=\"Root\" guid=\"R-1\" rect=\"0 0 130 22\">\n" +
           time +
           "<CLS><ChildLink guid=\"P-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"F3197E1B-436C-4969-8582-963B220F77C7\" name=\"Sparks\" guid=\"P-1\" rect=\"0 30 130 52\">\n" +
           time +
           "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n"
           "<PRP name=\"Deterministic\" propertyType=\"1\" numChannels=\"1\" value=\"1\" locked=\"0\" groupVisible=\"0\"></PRP>\n"
           "</GRP></PropertyManager>\n"
           "<CLS><ChildLink guid=\"E-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"F9FDF181-E33C-442C-B90B-64F0DA4F4CC8\" name=\"Point\" guid=\"E-1\" rect=\"0 60 130 82\">\n" +
           time +
           "<PropertyManager><GRP name=\"Emission\" expand=\"1\">\n"
           "<PRP name=\"Max Particle Count\" propertyType=\"0\" numChannels=\"1\" value=\"16\" locked=\"0\" groupVisible=\"0\"></PRP>\n"
           "<PRP name=\"Emission Rate\" propertyType=\"0\" numChannels=\"1\" value=\"100\" locked=\"0\" groupVisible=\"0\"></PRP>\n"
           "</GRP></PropertyManager>\n"
           "<CLS><ChildLink guid=\"K-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"95171720-929B-4701-962D-52330D9DBB29\" name=\"Red\" guid=\"K-1\" rect=\"0 90 130 112\">\n" +
           time +
           "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n"
           "<PRP name=\"Colour\" propertyType=\"0\" numChannels=\"4\" value=\"1,0,0,1\" locked=\"0\" groupVisible=\"0\"></PRP>\n"
           "<PRP name=\"Blend Mode\" propertyType=\"1\" numChannels=\"1\" value=\"0\" locked=\"0\" groupVisible=\"0\"></PRP>\n"
           "</GRP></PropertyManager>\n"
           "</Effect>\n"
           "</Layer>\n";
}

// Decodes the low 16 bits of the argument as a half float: one sign bit, five exponent bits, ten
// mantissa bits. For 0x3C00 the exponent is 15 and the mantissa 0, which gives 1024 * 2^-10 = 1.
float HalfToFloat(uint32_t half)
{
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    const uint32_t mantissa = half & 0x3FFu;
    // Exponent 0 marks zero and the subnormals, which have no implicit leading bit, so the
    // mantissa is scaled by 2^-24 as it stands. Other exponents add the leading bit 0x400 first;
    // the 25 is the exponent bias of 15 plus the ten mantissa bits.
    const float value = exponent == 0 ? std::ldexp(float(mantissa), -24)
                                      : std::ldexp(float(mantissa | 0x400u), int(exponent) - 25);
    // A set sign bit on a zero gives -0.0f, which still compares equal to 0.0f in the checks
    // below.
    return (half >> 15) & 1u ? -value : value;
}

class ParticleShadingProjectGLTest : public D3D11::Test::DrawingGLTest
{
protected:
    void SetUp() override
    {
        DrawingGLTest::SetUp();
        // A skip raised in the base set-up returns from that function alone, so it has to be
        // tested again here before anything is built.
        if (IsSkipped() || NoDevice())
            return;
        FXBase::FactoryManager::ResetInstance();
        m_factories = Core::MakeRefAdopted(new FXBase::FactoryManager());
        auto* factory = new FXBase::Factory();
        RegisterFwdFXClasses(factory);
        m_factories->AddFactory(factory);
        m_document = std::make_unique<FXBase::Document>();
        // The fixture keeps ownership, and the current document is a plain pointer to it.
        FXBase::Document::SetCurrent(m_document.get());
        // The target has the same 16 by 16 size that the test gives the render context.
        BindTarget(16, 16);
    }
    void TearDown() override
    {
        // Cleared before the document is destroyed, so that the current pointer is not left on a
        // dead object. The document then goes before the factory manager it was read with, and the
        // base class is torn down last, in reverse of the set-up.
        FXBase::Document::SetCurrent(nullptr);
        m_document.reset();
        m_factories = nullptr;
        FXBase::FactoryManager::ResetInstance();
        DrawingGLTest::TearDown();
    }

    Core::Ref<FXBase::FactoryManager> m_factories;
    std::unique_ptr<FXBase::Document> m_document;
};

TEST_F(ParticleShadingProjectGLTest, AReadKeyedColourNodeShadesItsEmittersParticles)
{
    // A set-up that returned early leaves m_document null, so the body must not go on to read into
    // it.
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    FXBase::Layer* read = FXBase::Testing::ReadLayer(m_document.get(), ShadedLayer());
    ASSERT_NE(read, nullptr);
    auto* root = dynamic_cast<FwdNodeHierarchy*>(read->FindRootNode());
    ASSERT_NE(root, nullptr);
    Fwd::Scene& scene = root->GetScene();
    Fwd::ParticleGPUNode* system = nullptr;
    // Looks at the direct children of the scene root. The loop runs on after a match, so the last
    // particle system would win if the text ever held two.
    for (int32_t i = 0; i < scene.m_root.GetNumChildren(); ++i)
    {
        if (auto* found = dynamic_cast<Fwd::ParticleGPUNode*>(scene.m_root.GetChild(i)))
            system = found;
    }
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(system->GetNumChildren(), 1);
    Scenegraph::BaseNode* emitter = system->GetChild(0);
    ASSERT_EQ(emitter->GetNumChildren(), 1);
    auto* shading = dynamic_cast<Fwd::ParticleGPUKeyedColourShadingNode*>(emitter->GetChild(0));
    ASSERT_NE(shading, nullptr);
    EXPECT_EQ(shading->m_colourBlendMode, 0u);
    // Red shows at both ends of the table: green is 0 in the first entry and red is 1 in the last,
    // as one constant colour should give.
    EXPECT_FLOAT_EQ(shading->GetKeyTable()[0][1], 0.0f);
    EXPECT_FLOAT_EQ(shading->GetKeyTable()[1023][0], 1.0f);

    D3D11::RenderTarget* frame = m_target.Get();
    // The target has to be on the stack before the frames are drawn, and the Pop near the end
    // balances this Push.
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(&frame, 1, nullptr, false));
    Scenegraph::Testing::TestCamera camera;
    // The camera lives on this function's stack, so it is taken out of the scene again before the
    // function ends.
    scene.m_root.AddChild(&camera);
    scene.RebuildTransformPaths();
    ASSERT_EQ(system->m_shadingNodes.GetCount(), 1);
    EXPECT_EQ(static_cast<Scenegraph::BaseNode*>(shading->m_parentEmitter), emitter);
    Fwd::RenderContext ctx;
    ctx.m_outputWidth = 16;
    ctx.m_outputHeight = 16;
    for (int frameIndex = 0; frameIndex < 20; ++frameIndex)
    {
        // Time moves on by a thirtieth of a second a frame, from 1.0 to about 1.63 at the last
        // one, so the emitter has time to pass in which to emit.
        ctx.m_time = 1.0f + float(frameIndex) / 30.0f;
        scene.RenderScene(ctx, false);
        scene.EndFrame(ctx);
    }
    ASSERT_NE(system->m_preRenderJob, nullptr);
    const Fwd::ParticleBufferSet& buffers = system->m_preRenderJob->m_buffers;
    ASSERT_TRUE(buffers.IsCreated());
    // Mirrors one element of the position buffer, four floats with the remaining life in w.
    struct Float4
    {
        float x, y, z, w;
    };
    const std::vector<Float4> positions =
        Platform::Gpu::Test::ReadBufferAs<Float4>(m_device, m_context, buffers.m_positionLife->m_buffer.Get());
    const std::vector<uint32_t> shaded =
        Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, buffers.m_shadedColour->m_buffer.Get());
    // A shaded colour takes two 32-bit words, four halves in all. Particle i has red in the low
    // half of word 2i, green in the high half of that word and blue in the low half of word 2i +
    // 1.
    ASSERT_EQ(shaded.size(), positions.size() * 2);
    size_t alive = 0;
    for (size_t i = 0; i < positions.size(); ++i)
    {
        // Written as a negated comparison so that a NaN life is passed over along with zero and
        // negative ones.
        if (!(positions[i].w > 0.0f))
            continue;
        ++alive;
        SCOPED_TRACE(i);
        // Green and blue multiplied away; red as the system left it.
        EXPECT_EQ(HalfToFloat(shaded[2 * i + 1] & 0xFFFFu), 0.0f);
        EXPECT_EQ(HalfToFloat(shaded[2 * i] >> 16), 0.0f);
        EXPECT_GT(HalfToFloat(shaded[2 * i] & 0xFFFFu), 0.0f);
    }
    // Without a live particle the loop would check nothing and still pass.
    EXPECT_GT(alive, 0u);
    EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
    scene.m_root.RemoveChild(&camera);
}

} // namespace
} // namespace Halvenmark::FwdFX
