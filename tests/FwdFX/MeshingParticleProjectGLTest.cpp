/*
 * Writes a layer as project XML, reads it into the fixture's document, renders five frames, then
 * reads particle positions back from the GPU and measures distances between the two systems. The
 * text helpers build on each other, from single properties through one system to the whole layer.
 * Guids hold the result together: child links form the tree, and one input link crosses from the
 * second system to the first. The readback must come after the frames, because rendering is what
 * puts particles in the buffers.
 */
#include "FwdFX/Meshing/FwdMeshingParticleNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/RenderContext.h"
#include "FXBase/ProjectReaderSupport.h"
#include "Fwd/Meshing/MeshingParticleGeneratorNode.h"
#include "Fwd/Meshing/MeshingParticleNode2.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUProceduralEmitterNode.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "FwdFX/ParticleBufferTestSupport.h"
#include "Platform/Gpu/DeviceContext.h"
#include "TestSupport/ProjectGLTest.h"

// A project of two particle systems, read and played as the player plays
// it: the first emits inside a stored sphere, the second's procedural
// emitter is shaped by a "Particles" node linked to the first system, so
// its particles are born where the first system's blobs are.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Float4;

// Both constants repeat values that BlobProjectLayer writes as text, "0.4" and "0.05". Change each
// pair together, or the checks compare against a project that was never stored.
constexpr float kBlobProjectSphereRadius = 0.4f;
constexpr float kBlobProjectParticleSize = 0.05f;

// Name and value go into the attributes unescaped, so a quote, ampersand or angle bracket in
// either would break the XML.
std::string BlobProjectProperty(const char* name, const char* value)
{
    return std::string("<PRP name=\"") + name + "\" propertyType=\"0\" numChannels=\"1\" value=\"" + value +
           "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
}

// A particle root and a procedural emitter; `shape` closes the emitter's
// child list and element and opens its shape node, which the last line
// closes.
std::string BlobProjectSystem(const char* system, const char* emitter, const std::string& shape)
{
    const std::string time = "<Time><Segment start=\"0\" end=\"100000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
    // The effects are siblings chained by child links, not nested elements. With P-1, E-1 and the
    // sphere text this gives P-1 linking to E-1, and E-1 linking to S-1.
    return std::string("<Effect classId=\"F3197E1B-436C-4969-8582-963B220F77C7\" name=\"System\" guid=\"") + system +
           "\" rect=\"0 30 130 52\">\n" + time + "<CLS><ChildLink guid=\"" + emitter +
           "\" subNodeId=\"\"/></CLS>\n</Effect>\n"
           "<Effect classId=\"933CA495-CD02-4E07-926E-861E7DA45FA0\" name=\"Emitter\" guid=\"" +
           emitter + "\" rect=\"0 60 130 82\">\n" + time + "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" +
           BlobProjectProperty("Max Particle Count", "512") + BlobProjectProperty("Emission Rate", "4000") +
           BlobProjectProperty("Randomness", "0") + BlobProjectProperty("Life Randomness", "0") +
           "</GRP></PropertyManager>\n" + shape + "</Effect>\n";
}

std::string BlobProjectLayer()
{
    const std::string time = "<Time><Segment start=\"0\" end=\"100000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
    // Begins inside the emitter's element and ends inside the sphere's, so it is only well formed
    // when BlobProjectSystem wraps it.
    const std::string sphere =
        "<CLS><ChildLink guid=\"S-1\" subNodeId=\"\"/></CLS>\n</Effect>\n"
        "<Effect classId=\"A09C00B7-A12F-46a4-8DD6-E14C74197E7B\" name=\"Sphere\" guid=\"S-1\" rect=\"0 90 130 112\">\n" +
        time + "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" +
        BlobProjectProperty("Sphere Radius", "0.4") + "</GRP></PropertyManager>\n";
    // B-1 is a child of emitter E-2, but its input link names P-1. That one link is what makes the
    // second system depend on the first.
    const std::string blobs =
        "<CLS><ChildLink guid=\"B-1\" subNodeId=\"\"/></CLS>\n</Effect>\n"
        "<Effect classId=\"278A92EF-2440-45d1-91CB-7BB66EA74799\" name=\"Blobs\" guid=\"B-1\" rect=\"0 90 130 112\">\n" +
        time + "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" +
        BlobProjectProperty("Particle Size", "0.05") + "</GRP></PropertyManager>\n" +
        "<InputLinks><InputLink guid=\"P-1\" inputName=\"Particle Node\"/></InputLinks>\n";
    return "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n" + time +
           "<Effect classId=\"D8716FA9-188C-4B31-BF77-BD48D6BF39B0\" name=\"Root\" guid=\"R-1\" rect=\"0 0 130 22\">\n" +
           time +
           "<CLS><ChildLink guid=\"P-1\" subNodeId=\"\"/><ChildLink guid=\"P-2\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n" +
           BlobProjectSystem("P-1", "E-1", sphere) + BlobProjectSystem("P-2", "E-2", blobs) + "</Layer>\n";
}

using MeshingParticleProjectGLTest = Testing::ProjectGLTest;

TEST_F(MeshingParticleProjectGLTest, AStoredParticlesNodeShapesAnEmitterByAnotherSystemsParticles)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    FXBase::Layer* layer = FXBase::Testing::ReadLayer(m_document.get(), BlobProjectLayer());
    ASSERT_NE(layer, nullptr);
    auto* root = dynamic_cast<FwdNodeHierarchy*>(layer->FindRootNode());
    ASSERT_NE(root, nullptr);
    FwdMeshingParticleNode* wrapper = nullptr;
    // The last match wins, which is enough here because the layer text holds a single node of this
    // class.
    for (int32_t i = 0; i < layer->GetNumNodes(); ++i)
        if (auto* found = dynamic_cast<FwdMeshingParticleNode*>(layer->GetNode(i)))
            wrapper = found;
    ASSERT_NE(wrapper, nullptr);
    Fwd::MeshingParticleNode2& blobs = wrapper->GetNode();
    // Read before the first frame, so the value can only come from the stored property.
    EXPECT_FLOAT_EQ(blobs.m_particleSize.GetCurrentValue(), kBlobProjectParticleSize);
    for (float seconds : {0.1f, 0.2f, 0.3f, 0.4f, 0.5f})
    {
        FXBase::RenderContext request;
        // Times are passed at 100 units per second while deltaTime stays in seconds: the frame at
        // 0.5 gets time 50 and a delta of 0.1.
        request.SetTimes(double(seconds) * 100.0);
        request.deltaTime = 0.1;
        root->Render(request);
        root->PostRender(request);
    }

    // The link reached the first system, whose particles now exist.
    Fwd::ParticleGPUNode* source = blobs.GetParticleSystem();
    ASSERT_NE(source, nullptr);
    Fwd::ParticleGPUNode* shaped = nullptr;
    Fwd::Scene& scene = root->GetScene();
    // Comparing against the source pointer finds the second system without relying on the order of
    // the scene's children.
    for (int32_t i = 0; i < scene.m_root.GetNumChildren(); ++i)
        if (auto* system = dynamic_cast<Fwd::ParticleGPUNode*>(scene.m_root.GetChild(i)); system && system != source)
            shaped = system;
    ASSERT_NE(shaped, nullptr);
    auto* emitter = dynamic_cast<Fwd::ParticleGPUProceduralEmitterNode*>(shaped->GetChild(0));
    ASSERT_NE(emitter, nullptr);
    // A count above zero shows the emitter's volume was generated during the frames. The width
    // check then ties the blobs node's grid to this emitter's generator, scaled by the refinement
    // factor.
    EXPECT_GT(emitter->GetGenerator().GetGenerationCount(), 0u);
    EXPECT_EQ(int32_t(blobs.m_gridWidth), emitter->GetGenerator().m_width * Fwd::MeshingParticleGeneratorNode::kRefinement);

    // The w component carries life, so slots at zero or below are left out and their positions
    // cannot distort the distances. The buffers must already exist when this is called.
    auto live = [this](Fwd::ParticleGPUNode& system) {
        std::vector<Float4> out;
        for (const Float4& p : Platform::Gpu::Test::ReadBufferAs<Float4>(
                 m_device, m_context, system.m_preRenderJob->m_buffers.m_positionLife->m_buffer.Get()))
            if (p.w > 0.0f)
                out.push_back(p);
        return out;
    };
    const std::vector<Float4> sources = live(*source);
    const std::vector<Float4> born = live(*shaped);
    // With no born particles the loop below would check nothing and pass, so both lists need a
    // minimum size first.
    ASSERT_GT(sources.size(), 20u);
    ASSERT_GT(born.size(), 20u);
    // Every particle of the second system was born near a particle of the
    // first, so inside the first one's sphere with the blobs' reach.
    for (const Float4& p : born)
    {
        float nearest = 1e9f;
        for (const Float4& q : sources)
            nearest = std::min(nearest, std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) +
                                                  (p.z - q.z) * (p.z - q.z)));
        // The first limit allows 0.07 beyond the particle size of 0.05. If the sources stay within
        // 0.4 of the origin it already implies 0.52, so the second limit of 0.65 mainly catches
        // sources that have left their sphere.
        EXPECT_LT(nearest, 0.12f);
        EXPECT_LT(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), kBlobProjectSphereRadius + 0.25f);
    }
}

} // namespace
} // namespace Halvenmark::FwdFX
