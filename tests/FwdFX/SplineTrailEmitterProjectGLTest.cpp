/*
 * Reads a small project layer into a scene, checks that the document's links became engine links,
 * then renders frames and reads the particles back from the GPU. The spline emitter and its trail
 * emitter write into the buffers of one particle system, so the test tells their particles apart
 * by material index. The spline gets its points in code after the read and before the first frame,
 * because the layer text carries none.
 */
#include "FwdFX/Particles/Emitters/FwdParticleGPUSplineEmitterNode.h"
#include "FwdFX/Particles/Emitters/FwdParticleGPUTrailEmitterNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/ProjectReaderSupport.h"
#include "Fwd/Geometry/SplineNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUSplineEmitterNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUTrailEmitterNode.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/RenderContext.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "FwdFX/ParticleBufferTestSupport.h"
#include "Platform/Gpu/DeviceContext.h"
#include "ProjectGLTestFixture.h"

// A project's particle system with a spline emitter reading a spline
// through its "Spline Node" input and a trail emitter nested under it, read
// on a render device and run through the scene's frames.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Float4;

// Effects are tied together by guid, not by their order in the text: the root R-1 has the children
// P-1 (system) and S-1 (spline), P-1 has E-1 (spline emitter), and E-1 has T-1 (trail). S-1 is
// also E-1's input, so one spline is both a scene child and the emitter's source. E-1's radius and
// its randomness are 0, which keeps its particles on the curve itself, and its Spline Time Max of
// 2 fits the three knots the test sets at 0, 1 and 2.
std::string SplineTrailLayer()
{
    const std::string time = "<Time><Segment start=\"0\" end=\"100000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
    return "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n" + time +
           "<Effect classId=\"D8716FA9-188C-4B31-BF77-BD48D6BF39B0\" name=\"Root\" guid=\"R-1\" rect=\"0 0 130 22\">\n" +
           time +
           "<CLS><ChildLink guid=\"P-1\" subNodeId=\"\"/><ChildLink guid=\"S-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"72481F58-C739-469A-A63B-0F738A03C186\" name=\"Path\" guid=\"S-1\" rect=\"200 30 330 52\">\n" +
           time +
           "</Effect>\n"
           "<Effect classId=\"F3197E1B-436C-4969-8582-963B220F77C7\" name=\"Sparks\" guid=\"P-1\" rect=\"0 30 130 52\">\n" +
           time +
           "<CLS><ChildLink guid=\"E-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"9B440F65-07F0-40de-9AB1-982076157CC5\" name=\"Along\" guid=\"E-1\" rect=\"0 60 130 82\">\n" +
           time +
           "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n"
           "<PRP name=\"Radius\" propertyType=\"0\" numChannels=\"1\" value=\"0\" locked=\"0\" groupVisible=\"0\"></PRP>\n"
           "<PRP name=\"Radius Randomness\" propertyType=\"0\" numChannels=\"1\" value=\"0\" locked=\"0\" groupVisible=\"0\"></PRP>\n"
           "<PRP name=\"Spline Time Max\" propertyType=\"0\" numChannels=\"1\" value=\"2\" locked=\"0\" groupVisible=\"0\"></PRP>\n"
           "</GRP><GRP name=\"Emission\" expand=\"1\">\n"
           "<PRP name=\"Max Particle Count\" propertyType=\"0\" numChannels=\"1\" value=\"8\" locked=\"0\" groupVisible=\"0\"></PRP>\n"
           "<PRP name=\"Emission Rate\" propertyType=\"0\" numChannels=\"1\" value=\"10\" locked=\"0\" groupVisible=\"0\"></PRP>\n"
           "</GRP></PropertyManager>\n"
           "<CLS><ChildLink guid=\"T-1\" subNodeId=\"\"/></CLS>\n"
           "<InputLinks><InputLink guid=\"S-1\" inputName=\"Spline Node\"/></InputLinks>\n"
           "</Effect>\n"
           "<Effect classId=\"0B45525A-7807-4899-8586-F060D31D741C\" name=\"Behind\" guid=\"T-1\" rect=\"0 90 130 112\">\n" +
           time +
           "<PropertyManager><GRP name=\"Emission\" expand=\"1\">\n"
           "<PRP name=\"Max Particle Count\" propertyType=\"0\" numChannels=\"1\" value=\"8\" locked=\"0\" groupVisible=\"0\"></PRP>\n"
           "<PRP name=\"Emission Rate\" propertyType=\"0\" numChannels=\"1\" value=\"10\" locked=\"0\" groupVisible=\"0\"></PRP>\n"
           "</GRP></PropertyManager>\n"
           "</Effect>\n"
           "</Layer>\n";
}

using SplineTrailEmitterProjectGLTest = Testing::ProjectGLTest;

TEST_F(SplineTrailEmitterProjectGLTest, AReadSystemEmitsAlongItsSplineAndTrailsBehind)
{
    // Everything below needs a render device, so the test is skipped where there is none.
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    FXBase::Layer* read = FXBase::Testing::ReadLayer(m_document.get(), SplineTrailLayer());
    ASSERT_NE(read, nullptr);
    auto* root = dynamic_cast<FwdNodeHierarchy*>(read->FindRootNode());
    ASSERT_NE(root, nullptr);
    Fwd::Scene& scene = root->GetScene();
    Fwd::ParticleGPUNode* system = nullptr;
    Fwd::SplineNode* spline = nullptr;
    // The system and the spline are found by type, so the order in which the reader adds them to
    // the root does not matter.
    for (int32_t i = 0; i < scene.m_root.GetNumChildren(); ++i)
    {
        if (auto* found = dynamic_cast<Fwd::ParticleGPUNode*>(scene.m_root.GetChild(i)))
            system = found;
        if (auto* found = dynamic_cast<Fwd::SplineNode*>(scene.m_root.GetChild(i)))
            spline = found;
    }
    ASSERT_NE(system, nullptr);
    ASSERT_NE(spline, nullptr);
    // The child count is asserted before the child is fetched, here and for the trail below, so a
    // wrong tree stops the test before a bad index or null pointer is used.
    ASSERT_EQ(system->GetNumChildren(), 1);
    auto* emitter = dynamic_cast<Fwd::ParticleGPUSplineEmitterNode*>(system->GetChild(0));
    ASSERT_NE(emitter, nullptr);
    ASSERT_EQ(emitter->m_splineNode.GetNumNodes(), 1);
    // Compares addresses: the input link must lead to the very spline in the scene, not to a
    // second one like it.
    EXPECT_EQ(emitter->m_splineNode.GetNode(0), spline);
    ASSERT_EQ(emitter->GetNumChildren(), 1);
    auto* trail = dynamic_cast<Fwd::ParticleGPUTrailEmitterNode*>(emitter->GetChild(0));
    ASSERT_NE(trail, nullptr);

    // The spline shows a straight line along x from 0 to 2, as an importer
    // would give it.
    Scenegraph::SplinePoint knots[3];
    // Each knot also carries the position of the next one: knot 0 goes from x = 0 to 1, knot 1
    // from 1 to 2, and knot 2, having no successor, repeats its own x = 2. All tangents point
    // along x, so y and z stay 0 on the whole curve.
    for (int k = 0; k < 3; ++k)
    {
        knots[k].m_position = Core::Vector3(float(k), 0.0f, 0.0f);
        knots[k].m_nextPosition = Core::Vector3(float(k < 2 ? k + 1 : k), 0.0f, 0.0f);
        knots[k].m_tangent = knots[k].m_nextTangent = Core::Vector3(1.0f, 0.0f, 0.0f);
    }
    spline->SetPoints(knots, 3);
    // The particle buffers are read through this job after the frames, so it must exist before any
    // are run.
    ASSERT_NE(system->m_preRenderJob, nullptr);
    scene.RebuildTransformPaths();
    EXPECT_EQ(trail->m_parentEmitter, emitter);

    Fwd::RenderContext ctx;
    ctx.m_outputWidth = 16;
    ctx.m_outputHeight = 16;
    // Six frames at times 1.00, 1.05 up to 1.25. Each RenderScene is closed by its EndFrame before
    // the time moves on.
    for (int frame = 0; frame < 6; ++frame)
    {
        ctx.m_time = 1.0f + float(frame) * 0.05f;
        scene.RenderScene(ctx, false);
        scene.EndFrame(ctx);
    }
    Fwd::ParticleBufferSet& buffers = system->m_preRenderJob->m_buffers;
    ASSERT_TRUE(buffers.IsCreated());
    const std::vector<Float4> positions =
        Platform::Gpu::Test::ReadBufferAs<Float4>(m_device, m_context, buffers.m_positionLife->m_buffer.Get());
    // Entry i here and entry i of the positions describe the same particle, which is why one index
    // serves both below.
    const auto properties = Platform::Gpu::Test::ReadBufferAs<Fwd::ShaderStructures::ParticlePropertiesElement>(
        m_device, m_context, buffers.m_property->m_buffer.Get());
    int along = 0, behind = 0;
    for (size_t i = 0; i < positions.size(); ++i)
    {
        // w holds the particle's life; slots at 0 or below hold no live particle and their other
        // values mean nothing here.
        if (positions[i].w <= 0.0f)
            continue;
        // Only the low 8 bits are compared with an emitter's index, so a stored 0x102 would count
        // as index 2.
        const uint32_t material = properties[i].m_materialIndex & 0xFF;
        if (material == emitter->m_materialIndex)
        {
            ++along;
            // With no radius, a particle off the x axis would mean it was not placed on the
            // spline.
            EXPECT_NEAR(positions[i].y, 0.0f, 1e-4f);
            EXPECT_NEAR(positions[i].z, 0.0f, 1e-4f);
        }
        else if (material == trail->m_materialIndex)
            ++behind;
    }
    // Eight is the emitter's Max Particle Count, so its share must be full and not exceeded. For
    // the trail one live particle is enough to show that it emits.
    EXPECT_EQ(along, 8);
    EXPECT_GT(behind, 0);
}

} // namespace
} // namespace Halvenmark::FwdFX
