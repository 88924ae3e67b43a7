/*
 * Plays a stored two-system layer for five frames and judges it by one number, the largest
 * distance from a shaped particle to its nearest source particle. The layer text consists of
 * complete sibling elements joined by guids. After the frames the test walks the engine scene from
 * systems to emitters to the primitives node, asks that node which system it is linked to, and
 * takes the remaining system as the shaped one. Positions are read back only then, once both
 * systems have been rendered.
 */
#include "FwdFX/Meshing/FwdMeshingParticleSphereNode.h"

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
#include "Fwd/Meshing/MeshingParticleSphereNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUProceduralEmitterNode.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "FwdFX/ParticleBufferTestSupport.h"
#include "Platform/Gpu/DeviceContext.h"
#include "TestSupport/ProjectGLTest.h"

// A project of two particle systems, played as the player plays it: the
// first emits inside a stored sphere, the second's procedural emitter is
// shaped by a "Particles As Primitives" node linked to the first, so its
// particles are born inside the small spheres around the first system's
// particles.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Float4;

// Written into the project and used again as the expected value, so the two cannot drift apart.
// std::to_string keeps six decimals and gives "0.060000"; a size needing more digits would be
// stored rounded and could fail the equality check.
constexpr float kSphereProjectSize = 0.06f;

std::string ParticleSphereProjectLayer()
{
    const std::string time = "<Time><Segment start=\"0\" end=\"100000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
    // Copies both arguments into the returned string, which is why a c_str() of a temporary
    // std::string may be passed as the value.
    auto prp = [](const char* name, const char* value) {
        return std::string("<PRP name=\"") + name + "\" propertyType=\"0\" numChannels=\"1\" value=\"" + value +
               "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
    };
    // Returns a closed element, unlike a fragment that the caller must finish. The child is only
    // named by guid here, so an effect with that guid has to be added separately.
    auto emitter = [&](const char* guid, const char* child, const char* count, const char* rate) {
        return std::string("<Effect classId=\"933CA495-CD02-4E07-926E-861E7DA45FA0\" name=\"Shape\" guid=\"") + guid +
               "\" rect=\"0 60 130 82\">\n" + time + "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" +
               prp("Max Particle Count", count) + prp("Emission Rate", rate) + prp("Randomness", "0") +
               prp("Life Randomness", "0") + "</GRP></PropertyManager>\n<CLS><ChildLink guid=\"" + child +
               "\" subNodeId=\"\"/></CLS>\n</Effect>\n";
    };
    // The two chains are P-1, E-1, S-1 and P-2, E-2, Q-1, with Q-1's input link pointing back to
    // P-1. The source is capped at 64 particles and the shaped system at 512, so many particles
    // can be born around each source.
    return "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n" + time +
           "<Effect classId=\"D8716FA9-188C-4B31-BF77-BD48D6BF39B0\" name=\"Root\" guid=\"R-1\" rect=\"0 0 130 22\">\n" +
           time +
           "<CLS><ChildLink guid=\"P-1\" subNodeId=\"\"/><ChildLink guid=\"P-2\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"F3197E1B-436C-4969-8582-963B220F77C7\" name=\"Source\" guid=\"P-1\" rect=\"0 30 130 52\">\n" +
           time +
           "<CLS><ChildLink guid=\"E-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n" +
           emitter("E-1", "S-1", "64", "400") +
           "<Effect classId=\"A09C00B7-A12F-46a4-8DD6-E14C74197E7B\" name=\"Sphere\" guid=\"S-1\" rect=\"0 90 130 112\">\n" +
           time + "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" + prp("Sphere Radius", "0.4") +
           "</GRP></PropertyManager>\n"
           "</Effect>\n"
           "<Effect classId=\"F3197E1B-436C-4969-8582-963B220F77C7\" name=\"Shaped\" guid=\"P-2\" rect=\"200 30 330 52\">\n" +
           time +
           "<CLS><ChildLink guid=\"E-2\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n" +
           emitter("E-2", "Q-1", "512", "4000") +
           "<Effect classId=\"8C94AD8E-B661-4236-A87B-945711011A94\" name=\"Primitives\" guid=\"Q-1\" "
           "rect=\"200 90 330 112\">\n" +
           time + "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" +
           prp("Particle Size", std::to_string(kSphereProjectSize).c_str()) +
           "</GRP></PropertyManager>\n"
           "<InputLinks><InputLink guid=\"P-1\" inputName=\"Particle Node\"/></InputLinks>\n"
           "</Effect>\n"
           "</Layer>\n";
}

std::vector<Float4> LiveParticles(Fwd::ParticleGPUNode& system, Platform::Gpu::Device* device,
                                  Platform::Gpu::DeviceContext* context)
{
    std::vector<Float4> live;
    Fwd::ParticleBufferSet& buffers = system.m_preRenderJob->m_buffers;
    // A system whose buffers were not created yields an empty list instead of a read from them,
    // and the size checks in the test then report the failure.
    if (!buffers.IsCreated())
        return live;
    // Keeps the slots whose w, the life, is above zero; positions in the other slots do not belong
    // to live particles.
    for (const Float4& p :
         Platform::Gpu::Test::ReadBufferAs<Float4>(device, context, buffers.m_positionLife->m_buffer.Get()))
        if (p.w > 0.0f)
            live.push_back(p);
    return live;
}

using MeshingParticleSphereProjectGLTest = Testing::ProjectGLTest;

TEST_F(MeshingParticleSphereProjectGLTest, AnEmitterShapedByParticlesAsPrimitivesEmitsAroundTheLinkedParticles)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    FXBase::Layer* layer = FXBase::Testing::ReadLayer(m_document.get(), ParticleSphereProjectLayer());
    ASSERT_NE(layer, nullptr);
    auto* root = dynamic_cast<FwdNodeHierarchy*>(layer->FindRootNode());
    ASSERT_NE(root, nullptr);
    // One frame is a Render followed by its PostRender with the same request. A call with 0.2 sets
    // the time to about 20 and the delta to 0.1 seconds.
    auto play = [root](float seconds) {
        FXBase::RenderContext request;
        request.SetTimes(double(seconds) * 100.0);
        request.deltaTime = 0.1;
        root->Render(request);
        root->PostRender(request);
    };
    // The times rise in steps equal to the delta, so the clock and the simulated time advance
    // together.
    for (float seconds : {0.1f, 0.2f, 0.3f, 0.4f, 0.5f})
        play(seconds);

    Fwd::Scene& scene = root->GetScene();
    std::vector<Fwd::ParticleGPUNode*> systems;
    Fwd::MeshingParticleSphereNode* spheres = nullptr;
    for (int32_t i = 0; i < scene.m_root.GetNumChildren(); ++i)
        if (auto* system = dynamic_cast<Fwd::ParticleGPUNode*>(scene.m_root.GetChild(i)))
            systems.push_back(system);
    // Exactly two systems are required because the shaped one is later picked as whichever of the
    // two entries is not the source.
    ASSERT_EQ(systems.size(), 2u);
    for (Fwd::ParticleGPUNode* system : systems)
    {
        // Guards the GetChild(0) below, where the emitter is expected as the system's first child.
        ASSERT_GE(system->GetNumChildren(), 1);
        auto* emitter = dynamic_cast<Fwd::ParticleGPUProceduralEmitterNode*>(system->GetChild(0));
        ASSERT_NE(emitter, nullptr);
        // Both emitters are searched, but only E-2 has a child of this class; E-1's child is the
        // plain sphere. The result therefore does not depend on the order of the systems.
        for (int32_t i = 0; i < emitter->GetNumChildren(); ++i)
            if (auto* found = dynamic_cast<Fwd::MeshingParticleSphereNode*>(emitter->GetChild(i)))
                spheres = found;
    }
    ASSERT_NE(spheres, nullptr);
    // Checked after playing, so the stored size must have reached the engine node and still hold
    // after five frames.
    EXPECT_FLOAT_EQ(spheres->m_particleSize.GetCurrentValue(), kSphereProjectSize);
    Fwd::ParticleGPUNode* source = spheres->GetParticleSystem();
    ASSERT_NE(source, nullptr);
    // Works for either order of the two systems in the scene.
    Fwd::ParticleGPUNode* shaped = systems[0] == source ? systems[1] : systems[0];

    const std::vector<Float4> sources = LiveParticles(*source, m_device, m_context);
    const std::vector<Float4> born = LiveParticles(*shaped, m_device, m_context);
    // The lower bounds keep the distance check meaningful: with no born particles, worst would
    // stay 0 and pass.
    ASSERT_GT(sources.size(), 4u);
    ASSERT_GT(born.size(), 4u);
    // Every particle of the shaped system lies within one size (and the
    // emitter's finest cell) of a particle of the linked system.
    float worst = 0.0f;
    // Takes the minimum over the sources, then the maximum over the born particles. Nearest
    // distances of 0.02 and 0.07 give a worst of 0.07, which passes.
    for (const Float4& p : born)
    {
        float nearest = 1e30f;
        for (const Float4& s : sources)
            nearest = std::min(nearest, std::sqrt((p.x - s.x) * (p.x - s.x) + (p.y - s.y) * (p.y - s.y) +
                                                  (p.z - s.z) * (p.z - s.z)));
        worst = std::max(worst, nearest);
    }
    // The limit is 0.06 + 0.03 = 0.09. Testing the maximum once reports the largest miss instead
    // of one failure per particle.
    EXPECT_LE(worst, kSphereProjectSize + 0.03f);
}

} // namespace
} // namespace Halvenmark::FwdFX
