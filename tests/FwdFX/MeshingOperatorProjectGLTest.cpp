/*
 * Takes a project from text to particles: the text is read into a layer, saved, read again, and
 * the second layer is rendered for two frames. The test then walks the engine graph from the scene
 * down to the spheres, and last reads the particle positions back from the GPU. The graph checks
 * come first so that a wrong position can be told from a wrong structure. It needs a graphics
 * device and skips without one.
 */
#include "FwdFX/Meshing/FwdMeshingOperatorNodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "FXBase/Document/Document.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/RenderContext.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/ProjectReaderSupport.h"
#include "Fwd/Meshing/MeshingDummyNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUProceduralEmitterNode.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "FwdFX/ParticleBufferTestSupport.h"
#include "Platform/Gpu/DeviceContext.h"
#include "TestSupport/ProjectGLTest.h"

// A project whose procedural emitter holds a Null grouping two spheres,
// written again after it was read and played from that second text as the
// player plays it: the group reaches the emitter's graph with its mode, its
// weight, its place and both spheres below it, and the particles are born
// in the spheres where the group placed them.

namespace Halvenmark::FwdFX {
namespace {

// The nodes lie side by side in the layer, and the tree exists just in the ChildLink guids: R-1 to
// P-1 to E-1 to N-1, then to S-1 and S-2. A guid changed in one place must be changed in the other
// too, or the branch below it is cut off.
std::string NullGroupEmitterLayer()
{
    // One segment from 0 to 100000 is shared by the nodes, so they are active at both rendered
    // times, 10 and 20.
    const std::string time = "<Time><Segment start=\"0\" end=\"100000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
    // Name and value are pasted in without escaping, so they must not contain characters that XML
    // reserves.
    auto prp = [](const char* name, const char* value) {
        return std::string("<PRP name=\"") + name + "\" propertyType=\"0\" numChannels=\"1\" value=\"" + value +
               "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
    };
    // A sphere sets its radius and no position, so an x offset seen on it later can come only from
    // the group above.
    auto sphere = [&](const char* name, const char* guid, const char* radius) {
        return std::string("<Effect classId=\"A09C00B7-A12F-46a4-8DD6-E14C74197E7B\" name=\"") + name + "\" guid=\"" +
               guid + "\" rect=\"0 120 130 142\">\n" + time + "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" +
               prp("Sphere Radius", radius) + "</GRP></PropertyManager>\n</Effect>\n";
    };
    // Mode 3 and weight 0.5 both differ from a new group's defaults of 1, so values lost in
    // reading or writing would show up in the engine node.
    return "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n" + time +
           "<Effect classId=\"D8716FA9-188C-4B31-BF77-BD48D6BF39B0\" name=\"Root\" guid=\"R-1\" rect=\"0 0 130 22\">\n" +
           time +
           "<CLS><ChildLink guid=\"P-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"F3197E1B-436C-4969-8582-963B220F77C7\" name=\"System\" guid=\"P-1\" rect=\"0 30 130 52\">\n" +
           time +
           "<CLS><ChildLink guid=\"E-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"933CA495-CD02-4E07-926E-861E7DA45FA0\" name=\"Shape\" guid=\"E-1\" rect=\"0 60 130 82\">\n" +
           time + "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" + prp("Max Particle Count", "256") +
           prp("Emission Rate", "1000") + "</GRP></PropertyManager>\n"
           "<CLS><ChildLink guid=\"N-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"C873C0D3-1F71-4306-B6FC-A06FD143112E\" name=\"Group\" guid=\"N-1\" rect=\"0 90 130 112\">\n" +
           time + "<PropertyManager><GRP name=\"Transform\" expand=\"1\">\n" + prp("Position X", "0.25") +
           "</GRP><GRP name=\"Attributes\" expand=\"1\">\n" + prp("CSG Mode", "3") + prp("CSG Blend Weight", "0.5") +
           "</GRP></PropertyManager>\n"
           "<CLS><ChildLink guid=\"S-1\" subNodeId=\"\"/><ChildLink guid=\"S-2\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n" +
           sphere("Small", "S-1", "0.3") + sphere("Large", "S-2", "0.6") + "</Layer>\n";
}

using MeshingOperatorProjectGLTest = Testing::ProjectGLTest;

TEST_F(MeshingOperatorProjectGLTest, AReadAndRewrittenNullGroupPlaysBelowTheEmitterWithItsSpheres)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    FXBase::Layer* first = FXBase::Testing::ReadLayer(m_document.get(), NullGroupEmitterLayer());
    ASSERT_NE(first, nullptr);
    // Later checks look at the layer read from this second text, so a property or link that the
    // writer drops appears as a wrong engine value.
    const std::string rewritten =
        FXBase::Testing::SaveToString([first](FXBase::SaveContext* context) { return first->Save(context); });
    FXBase::Layer* layer = FXBase::Testing::ReadLayer(m_document.get(), rewritten);
    ASSERT_NE(layer, nullptr);
    auto* root = dynamic_cast<FwdNodeHierarchy*>(layer->FindRootNode());
    ASSERT_NE(root, nullptr);
    for (float seconds : {0.1f, 0.2f})
    {
        FXBase::RenderContext request;
        // Seconds become hundredths here, giving frame times of about 10 and 20, while deltaTime
        // stays in seconds and matches the 0.1 between the frames.
        request.SetTimes(double(seconds) * 100.0);
        request.deltaTime = 0.1;
        root->Render(request);
        root->PostRender(request);
    }

    auto* system = FindInScene<Fwd::ParticleGPUNode>(root->GetScene());
    ASSERT_NE(system, nullptr);
    ASSERT_GE(system->GetNumChildren(), 1);
    auto* emitter = dynamic_cast<Fwd::ParticleGPUProceduralEmitterNode*>(system->GetChild(0));
    ASSERT_NE(emitter, nullptr);
    Fwd::MeshingDummyNode* group = nullptr;
    int32_t groups = 0;
    // The whole child list is scanned instead of taking the first entry, and the matches are
    // counted, so a group built twice fails as well as a missing one.
    for (int32_t i = 0; i < emitter->GetNumChildren(); ++i)
    {
        if (auto* found = dynamic_cast<Fwd::MeshingDummyNode*>(emitter->GetChild(i)))
        {
            group = found;
            ++groups;
        }
    }
    ASSERT_EQ(groups, 1);
    EXPECT_EQ(group->m_csgMode, 3);
    EXPECT_FLOAT_EQ(group->m_csgBlendWeight.GetCurrentValue(), 0.5f);
    // Row 3 of the matrix holds the translation, so [3][0] is x and must equal the group's
    // "Position X".
    EXPECT_FLOAT_EQ(group->m_worldMatrix.m[3][0], 0.25f);

    ASSERT_EQ(group->GetNumChildren(), 2);
    const float radii[] = {0.3f, 0.6f};
    for (int32_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        auto* sphere = dynamic_cast<Fwd::MeshingPrimitiveNode*>(group->GetChild(i));
        ASSERT_NE(sphere, nullptr);
        EXPECT_EQ(sphere->m_primitiveType, Fwd::MeshingPrimitiveNode::kSphere);
        EXPECT_EQ(sphere->m_csgMode, Fwd::MeshingBaseNode::kUnion);
        EXPECT_FLOAT_EQ(sphere->m_sphereRadius.GetCurrentValue(), radii[i]);
        // The spheres sit in the group's space.
        EXPECT_FLOAT_EQ(sphere->m_worldMatrix.m[3][0], 0.25f);
    }

    // The group is first in the emitter's graph, so its union of the two
    // spheres is the shape: every particle lies in the larger sphere around
    // the group's place (within the finest cell's size), not around twice
    // that place.
    Fwd::ParticleBufferSet& buffers = system->m_preRenderJob->m_buffers;
    ASSERT_TRUE(buffers.IsCreated());
    int live = 0;
    float farthest = 0.0f, sumX = 0.0f;
    // xyz is the position and w the life. Slots without life left are passed over, since their
    // positions say nothing about the shape.
    for (const Testing::Float4& p :
         Platform::Gpu::Test::ReadBufferAs<Testing::Float4>(m_device, m_context, buffers.m_positionLife->m_buffer.Get()))
    {
        if (p.w <= 0.0f)
            continue;
        ++live;
        sumX += p.x;
        // Distance is measured from the group's place at x = 0.25. Had the offset been applied
        // twice, the large sphere would reach x = 0.5 + 0.6 = 1.1, which measures 0.85 here and
        // breaks the 0.62 limit.
        const float dx = p.x - 0.25f;
        farthest = std::max(farthest, std::sqrt(dx * dx + p.y * p.y + p.z * p.z));
    }
    // With no live particles the distance check would pass on nothing and the mean would divide by
    // zero, so the count has to be settled first.
    ASSERT_GT(live, 20);
    EXPECT_LE(farthest, 0.62f);
    // The mean catches a shifted cloud that the distance limit might let through: an offset
    // applied twice would centre it near 0.5, outside 0.25 plus or minus 0.1.
    EXPECT_NEAR(sumX / float(live), 0.25f, 0.1f);
}

} // namespace
} // namespace Halvenmark::FwdFX
