/*
 * Reads a project layer holding a root, a particle system and an SDF emitter, and checks on a
 * render device that live particles stay within a linked box. The layer text passes through the
 * document reader, and the test then looks up the engine nodes in the resulting scene by type. It
 * links a hand-built box, renders four frames and reads the position buffer back. The link has to
 * be in place before the frames run and is taken off again before the box goes away.
 */
#include "FwdFX/Particles/Emitters/FwdParticleGPUSDFEmitterNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/ProjectReaderSupport.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUSDFEmitterNode.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/RenderContext.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "FwdFX/ParticleBufferTestSupport.h"
#include "Platform/Gpu/DeviceContext.h"
#include "ProjectGLTestFixture.h"

// A project's particle system with an SDF emitter, read on a render device
// and run through the scene's frames with a box linked to its "Object Node"
// input.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Float4;

// The effects are tied together by guid: Root links P-1 and P-1 links E-1, which puts the emitter
// under the system and the system under the root. Properties left out of the group keep the
// document's defaults, and the bounds check relies on that for Randomness. The segment runs from 0
// to 100000, well past the last frame at 1.15.
std::string SDFLayer()
{
    const std::string time = "<Time><Segment start=\"0\" end=\"100000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
    return "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n" + time +
           "<Effect classId=\"D8716FA9-188C-4B31-BF77-BD48D6BF39B0\" name=\"Root\" guid=\"R-1\" rect=\"0 0 130 22\">\n" +
           time +
           "<CLS><ChildLink guid=\"P-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"F3197E1B-436C-4969-8582-963B220F77C7\" name=\"Fill\" guid=\"P-1\" rect=\"0 30 130 52\">\n" +
           time +
           "<CLS><ChildLink guid=\"E-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"10611093-EA15-4690-974C-D09EE7F29E74\" name=\"Inside\" guid=\"E-1\" rect=\"0 60 130 82\">\n" +
           time +
           "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n"
           "<PRP name=\"Max Particle Count\" propertyType=\"0\" numChannels=\"1\" value=\"4096\" locked=\"0\" groupVisible=\"0\"></PRP>\n"
           "<PRP name=\"Emission Rate\" propertyType=\"0\" numChannels=\"1\" value=\"20\" locked=\"0\" groupVisible=\"0\"></PRP>\n"
           "<PRP name=\"Life Randomness\" propertyType=\"0\" numChannels=\"1\" value=\"0\" locked=\"0\" groupVisible=\"0\"></PRP>\n"
           "<PRP name=\"SDF Width\" propertyType=\"1\" numChannels=\"1\" value=\"8\" locked=\"0\" groupVisible=\"0\"></PRP>\n"
           "<PRP name=\"SDF Height\" propertyType=\"1\" numChannels=\"1\" value=\"8\" locked=\"0\" groupVisible=\"0\"></PRP>\n"
           "<PRP name=\"SDF Depth\" propertyType=\"1\" numChannels=\"1\" value=\"8\" locked=\"0\" groupVisible=\"0\"></PRP>\n"
           "</GRP></PropertyManager>\n"
           "</Effect>\n"
           "</Layer>\n";
}

using SDFEmitterProjectGLTest = Testing::ProjectGLTest;

TEST_F(SDFEmitterProjectGLTest, AReadSystemFillsALinkedBoxInItsFrames)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    FXBase::Layer* read = FXBase::Testing::ReadLayer(m_document.get(), SDFLayer());
    ASSERT_NE(read, nullptr);
    auto* root = dynamic_cast<FwdNodeHierarchy*>(read->FindRootNode());
    ASSERT_NE(root, nullptr);
    Fwd::Scene& scene = root->GetScene();
    // The system is found by type, so other children of the scene root do no harm; with several
    // matches the last would be used.
    Fwd::ParticleGPUNode* system = nullptr;
    for (int32_t i = 0; i < scene.m_root.GetNumChildren(); ++i)
        if (auto* found = dynamic_cast<Fwd::ParticleGPUNode*>(scene.m_root.GetChild(i)))
            system = found;
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(system->GetNumChildren(), 1);
    auto* emitter = dynamic_cast<Fwd::ParticleGPUSDFEmitterNode*>(system->GetChild(0));
    ASSERT_NE(emitter, nullptr);
    // Both sizes come from the layer text and are in the engine node before a frame has run.
    EXPECT_EQ(emitter->m_sdfWidth, 8);
    EXPECT_EQ(emitter->m_sdfDepth, 8);

    // A closed box of half side 0.5 standing in for a linked shape.
    std::vector<Float4> positions;
    // Bits 0, 1 and 2 of i choose the sign of x, y and z: corner 5 is binary 101 and lies at (0.5,
    // -0.5, 0.5). The face table depends on this numbering.
    for (int i = 0; i < 8; ++i)
        positions.push_back({(i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f, 1.0f});
    const uint32_t faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    std::vector<uint32_t> indices;
    // A quad a, b, c, d becomes the triangles a b c and a c d, so {0, 2, 3, 1} gives 0 2 3 and 0 3
    // 1. Six faces make the 36 indices the buffer is created with.
    for (const auto& f : faces)
        indices.insert(indices.end(), {f[0], f[1], f[2], f[0], f[2], f[3]});
    auto vertexBuffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    ASSERT_TRUE(vertexBuffer->Create(8, 16, false, false, positions.data()));
    auto indexBuffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    ASSERT_TRUE(indexBuffer->Create(36, 4, false, false, indices.data()));
    Fwd::Primitive3DNode shape;
    shape.m_endTime = 100000;
    shape.m_geometry.m_vertexBuffers[0] = vertexBuffer.Get();
    shape.m_geometry.m_indexBuffer = indexBuffer.Get();
    shape.m_geometry.m_vertexCount = 8;
    shape.m_geometry.m_primitiveCount = 36;
    shape.m_geometry.m_bounds = Core::BoundingBox(Core::Vector3(-0.5f, -0.5f, -0.5f), Core::Vector3(0.5f, 0.5f, 0.5f));
    emitter->m_objectNode.AddNode(&shape);
    scene.RebuildTransformPaths();

    Fwd::RenderContext ctx;
    ctx.m_outputWidth = 16;
    ctx.m_outputHeight = 16;
    for (int frame = 0; frame < 4; ++frame)
    {
        // The frames fall at 1.0, 1.05, 1.1 and 1.15, inside the time span of both the layer and
        // the box.
        ctx.m_time = 1.0f + float(frame) * 0.05f;
        scene.RenderScene(ctx, false);
        scene.EndFrame(ctx);
    }
    Fwd::ParticleBufferSet& buffers = system->m_preRenderJob->m_buffers;
    ASSERT_TRUE(buffers.IsCreated());
    const std::vector<Float4> particles =
        Platform::Gpu::Test::ReadBufferAs<Float4>(m_device, m_context, buffers.m_positionLife->m_buffer.Get());
    int inside = 0;
    for (const Float4& p : particles)
    {
        // The fourth component is the life. A slot at zero or below holds no live particle, so its
        // position must not count.
        if (p.w <= 0.0f)
            continue;
        ++inside;
        // Randomness 0 (the document's default): on corners inside the box.
        EXPECT_LE(std::fabs(p.x), 0.5f + 1e-4f);
        EXPECT_LE(std::fabs(p.y), 0.5f + 1e-4f);
        EXPECT_LE(std::fabs(p.z), 0.5f + 1e-4f);
    }
    // Without this check the loop would also pass when no particle is alive.
    EXPECT_GT(inside, 0);
    // The box is a local of this body while the emitter belongs to the document, which lives
    // longer, so the link is removed while the box still exists.
    emitter->m_objectNode.ClearNodes();
}

} // namespace
} // namespace Halvenmark::FwdFX
