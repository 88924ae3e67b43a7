#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/ProjectReaderSupport.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/Particles/Renderers/ParticleGPULineConnectionRenderNode.h"
#include "Fwd/Particles/Renderers/ParticleGPULineRenderNode.h"
#include "Fwd/Particles/Renderers/ParticleGPUMeshRenderNode.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Renderers/ParticleGPUTrailRenderNode.h"
#include "Fwd/Render/RenderContext.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "Platform/Gpu/DeviceContext.h"
#include "ProjectGLTestFixture.h"

// A project whose particle system holds a primitive emitter, a velocity
// affector pushing its particles and one each of the line, line connection,
// trail and mesh renderers, read on a render
// device and run through the scene's frames: each renderer is the engine
// node of its wrapper, collected by the system, given the stored values
// and doing its per-frame work.

namespace Halvenmark::FwdFX {
namespace {

std::string Prp(const char* name, const char* value)
{
    return std::string("<PRP name=\"") + name + "\" propertyType=\"1\" numChannels=\"1\" value=\"" + value +
           "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
}

// Behind the emitter, looking at it.
constexpr const char* kCameraZ = "-2";
// The layer's renderers, by guid; all four unless a test names some.
const std::vector<std::string> kAllRenderers = {"D-1", "D-2", "D-3", "D-4"};

std::string RenderersLayer(const std::vector<std::string>& renderers = kAllRenderers)
{
    const std::string time =
        "<Time><Segment start=\"0\" end=\"100000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
    const auto effect = [&](const char* classId, const char* name, const std::string& guid, const std::string& body) {
        return std::string("<Effect classId=\"") + classId + "\" name=\"" + name + "\" guid=\"" + guid +
               "\" rect=\"0 0 130 22\">\n" + time + body + "</Effect>\n";
    };
    const auto attributes = [](const std::string& values) {
        return "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" + values + "</GRP></PropertyManager>\n";
    };
    struct Renderer
    {
        const char* guid;
        const char* classId;
        const char* name;
        std::string body;
    };
    const Renderer all[] = {
        {"D-1", "A973130D-7EF9-47ED-8AD0-DA068492D724", "Lines",
         attributes(Prp("Blend Mode", "1") + Prp("Use Thick Lines", "1"))},
        {"D-2", "56534798-46CC-4539-A168-100C4CDFF3B0", "Connections",
         attributes(Prp("Distance Threshold", "100") + Prp("Max Lines Per Particle", "4") +
                    Prp("Use Locality Grid", "0"))},
        // The old name of "Primitive Type".
        {"D-3", "A5FB0B08-6B4B-49BB-B348-834D699258FD", "Trails",
         attributes(Prp("Thick Lines", "0") + Prp("Num Trail Vertices", "8"))},
        {"D-4", "5C3C2764-33FA-43ae-BC05-0715D1BD7266", "Meshes", attributes(Prp("Rotation Follows Direction", "1"))},
    };
    std::string links = "<ChildLink guid=\"E-1\" subNodeId=\"\"/><ChildLink guid=\"A-1\" subNodeId=\"\"/>";
    std::string effects;
    for (const Renderer& renderer : all)
    {
        if (std::find(renderers.begin(), renderers.end(), renderer.guid) == renderers.end())
            continue;
        links += std::string("<ChildLink guid=\"") + renderer.guid + "\" subNodeId=\"\"/>";
        effects += effect(renderer.classId, renderer.name, renderer.guid, renderer.body);
    }
    return "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n" + time +
           effect("D8716FA9-188C-4B31-BF77-BD48D6BF39B0", "Root", "R-1",
                  "<CLS><ChildLink guid=\"C-1\" subNodeId=\"\"/><ChildLink guid=\"P-1\" subNodeId=\"\"/></CLS>\n") +
           effect("A1F00298-AE71-43C2-B044-72FFE4D19DB0", "Camera", "C-1",
                  "<PropertyManager><GRP name=\"Transform\" expand=\"1\">\n" + Prp("Position Z", kCameraZ) +
                      "</GRP></PropertyManager>\n") +
           effect("F3197E1B-436C-4969-8582-963B220F77C7", "Sparks", "P-1", "<CLS>" + links + "</CLS>\n") +
           effect("F9FDF181-E33C-442C-B90B-64F0DA4F4CC8", "Source", "E-1",
                  "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" + Prp("Emission Velocity", "0.5") +
                      "</GRP><GRP name=\"Emission\" expand=\"1\">\n" + Prp("Max Particle Count", "16") +
                      Prp("Emission Rate", "40") + "</GRP></PropertyManager>\n") +
           effect("959E701E-C589-49E9-A339-920E46F0B14C", "Push", "A-1",
                  "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" + Prp("Velocity Scale", "1") +
                      Prp("Spread Angle", "0") + Prp("Radius", "100") + "</GRP></PropertyManager>\n") +
           effects + "</Layer>\n";
}

class LineRendererProjectGLTest : public Testing::ProjectGLTest
{
protected:

    int32_t LitPixels(const std::vector<std::string>& renderers);

};

template <typename T>
T* ChildOf(Scenegraph::BaseNode& parent)
{
    for (int32_t i = 0; i < parent.GetNumChildren(); ++i)
    {
        if (auto* found = dynamic_cast<T*>(parent.GetChild(i)))
            return found;
    }
    return nullptr;
}

TEST_F(LineRendererProjectGLTest, AReadSystemDrawsThroughEachRenderer)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    FXBase::Layer* read = FXBase::Testing::ReadLayer(m_document.get(), RenderersLayer());
    ASSERT_NE(read, nullptr);
    auto* root = dynamic_cast<FwdNodeHierarchy*>(read->FindRootNode());
    ASSERT_NE(root, nullptr);
    Fwd::Scene& scene = root->GetScene();
    auto* system = ChildOf<Fwd::ParticleGPUNode>(scene.m_root);
    ASSERT_NE(system, nullptr);
    auto* emitter = ChildOf<Fwd::ParticleGPUEmitterNode>(*system);
    auto* line = ChildOf<Fwd::ParticleGPULineRenderNode>(*system);
    auto* connection = ChildOf<Fwd::ParticleGPULineConnectionRenderNode>(*system);
    auto* trail = ChildOf<Fwd::ParticleGPUTrailRenderNode>(*system);
    auto* mesh = ChildOf<Fwd::ParticleGPUMeshRenderNode>(*system);
    ASSERT_NE(emitter, nullptr);
    ASSERT_NE(line, nullptr);
    ASSERT_NE(connection, nullptr);
    ASSERT_NE(trail, nullptr);
    ASSERT_NE(mesh, nullptr);

    // The stored values, old names included, reached the engine nodes.
    EXPECT_EQ(line->m_blendMode, 1);
    EXPECT_EQ(line->m_useThickLines, 1);
    EXPECT_EQ(connection->m_maxLinesPerParticle, 4u);
    EXPECT_EQ(trail->m_primitiveType, 0);
    EXPECT_EQ(trail->m_numTrailVertices, 8);
    EXPECT_EQ(mesh->m_rotationMode, 1);

    scene.RebuildTransformPaths();
    EXPECT_EQ(system->m_renderers.GetCount(), 4);
    Fwd::RenderContext ctx;
    ctx.m_outputWidth = 16;
    ctx.m_outputHeight = 16;
    for (int frame = 0; frame < 6; ++frame)
    {
        ctx.m_time = 1.0f + float(frame) * 0.05f;
        scene.RenderScene(ctx, false);
        scene.EndFrame(ctx);
    }
    ASSERT_NE(system->m_preRenderJob, nullptr);
    EXPECT_TRUE(system->m_preRenderJob->m_buffers.IsCreated());
    // Beside the emitter, not below it: each renderer draws every emitter
    // of the system from the system's buffers.
    for (Fwd::ParticleGPURenderNode* renderer :
         std::vector<Fwd::ParticleGPURenderNode*>{line, connection, trail, mesh})
    {
        EXPECT_EQ(renderer->m_boundEmitter, nullptr);
        EXPECT_EQ(renderer->m_particleState, &system->m_preRenderJob->m_buffers);
    }
    // The frame ran each renderer's own work: the trail keeps a history of
    // its points, the line connections a table of lines.
    EXPECT_NE(trail->m_trailPositions, nullptr);
    EXPECT_GT(trail->m_trailLength, 0u);
    EXPECT_NE(connection->GetLineTable(), nullptr);
}

// The pixels of a frame of the layer with only the named renderers, drawn
// into a bound target over black: how many are not black.
int32_t LineRendererProjectGLTest::LitPixels(const std::vector<std::string>& renderers)
{
    FXBase::Document* document = m_document.get();
    D3D11::RenderDevice& device = *m_renderDevice;
    FXBase::Layer* read = FXBase::Testing::ReadLayer(document, RenderersLayer(renderers));
    EXPECT_NE(read, nullptr);
    auto* root = read ? dynamic_cast<FwdNodeHierarchy*>(read->FindRootNode()) : nullptr;
    EXPECT_NE(root, nullptr);
    if (!root)
        return -1;
    Fwd::Scene& scene = root->GetScene();
    constexpr uint32_t kSize = 16;
    D3D11::RenderTargetCache& cache = *device.m_renderTargetCache;
    D3D11::RenderTarget* frame = cache.GetRenderTarget(kSize, kSize, Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
    EXPECT_NE(frame, nullptr);
    if (!frame)
        return -1;
    frame->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_TRUE(device.m_renderTargetStack.Push(&frame, 1, nullptr, false));
    scene.RebuildTransformPaths();
    Fwd::RenderContext ctx;
    ctx.m_outputWidth = kSize;
    ctx.m_outputHeight = kSize;
    for (int i = 0; i < 10; ++i)
    {
        ctx.m_time = 1.0f + float(i) * 0.05f;
        ctx.m_timeStep = 0.05f;
        scene.RenderScene(ctx, false);
        scene.EndFrame(ctx);
    }
    const std::vector<uint8_t> pixels = Read(*frame->m_texture);
    int32_t lit = 0;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4)
        lit += (pixels[i] | pixels[i + 1] | pixels[i + 2]) ? 1 : 0;
    EXPECT_TRUE(device.m_renderTargetStack.Pop());
    cache.UnlockRenderTarget(frame);
    return lit;
}

TEST_F(LineRendererProjectGLTest, TheLineRendererShowsItsParticlesInTheFrame)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // Without renderers, and with a mesh renderer that has no object to
    // instance, the frame stays black; the line, trail and line connection
    // renderers light pixels.
    EXPECT_EQ(LitPixels({}), 0);
    EXPECT_EQ(LitPixels({"D-4"}), 0);
    EXPECT_GT(LitPixels({"D-1"}), 0);
    // A trail needs moving particles: the emitter is still, and the push
    // of the velocity affector draws the trails out.
    EXPECT_GT(LitPixels({"D-3"}), 0);
    // The connections are searched among all selected particles: the
    // locality grid's cells are far finer than these few particles' spacing.
    EXPECT_GT(LitPixels({"D-2"}), 0);
}

} // namespace
} // namespace Halvenmark::FwdFX
