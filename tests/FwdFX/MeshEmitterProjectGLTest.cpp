#include "FwdFX/Particles/Emitters/FwdParticleGPUMeshEmitterNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "FXBase/Resource/ResourceManager.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/ProjectReaderSupport.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/RenderContext.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "FwdFX/MeshEmitterProjectText.h"
#include "FwdFX/ParticleBufferTestSupport.h"
#include "FwdFX/Resources/FwdObjectResource.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Resource/ObjectImportProperties.h"
#include "TestSupport/ProjectGLTest.h"
#include "TestSupport/TempFolder.h"

// A project's particle system whose mesh emitter reads an object, read on a
// render device with the object's resource and stepped: its particles come
// off the triangles of the object's file.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Float4;

class MeshEmitterProjectGLTest : public Testing::ProjectGLTest
{
protected:
    // An object resource under the id, read from the OBJ text by the
    // plug-in's object loader as a project's resource list has it read.
    void AddObjectResource(int32_t id, const std::string& obj)
    {
        auto resource = Core::MakeRefAdopted(new FwdObjectResource(nullptr));
        const HalvenmarkResource::ObjectImportProperties options;
        ASSERT_TRUE(resource->Load(m_folder.Write("shape.obj", obj), options));
        resource->SetId(id);
        ASSERT_TRUE(m_document->GetResourceManager()->AddResource(resource.Get()));
    }

    TestSupport::TempFolder m_folder;
};

TEST_F(MeshEmitterProjectGLTest, AReadSystemEmitsFromItsObjectsTriangles)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // The object shows one triangle of the file its resource reads.
    AddObjectResource(5, "v 0 0 0\nv 0 2 0\nv 2 0 0\nf 1 2 3\n");
    Fwd::Scene* read = ReadScene(Testing::MeshEmitterProjectLayer(
        "<GRP name=\"Attributes\" expand=\"1\"><PRP name=\"Object\" propertyType=\"2\" numChannels=\"1\" "
        "value=\"5\" locked=\"0\" groupVisible=\"0\"></PRP></GRP>"));
    ASSERT_NE(read, nullptr);
    Fwd::Scene& scene = *read;
    auto* system = FindInScene<Fwd::ParticleGPUNode>(scene);
    auto* object = FindInScene<Fwd::ObjectNode>(scene);
    ASSERT_NE(system, nullptr);
    ASSERT_NE(object, nullptr);
    ASSERT_NE(system->m_preRenderJob, nullptr);
    ASSERT_TRUE(object->HasGeometry());

    Fwd::RenderContext ctx;
    ctx.m_timeStep = 0.1f;
    system->BuildTransformPaths(nullptr);
    system->m_preRenderJob->m_updateShader = system->GetUpdateShader();
    system->RequestReset();
    system->m_preRenderJob->Execute(ctx, nullptr);
    Fwd::ParticleBufferSet& buffers = system->m_preRenderJob->m_buffers;
    const std::vector<Float4> particles =
        Platform::Gpu::Test::ReadBufferAs<Float4>(m_device, m_context, buffers.m_positionLife->m_buffer.Get());
    const auto properties = Platform::Gpu::Test::ReadBufferAs<Fwd::ShaderStructures::ParticlePropertiesElement>(
        m_device, m_context, buffers.m_property->m_buffer.Get());
    int live = 0;
    for (size_t i = 0; i < particles.size(); ++i)
    {
        if (particles[i].w <= 0.0f)
            continue;
        ++live;
        EXPECT_EQ(properties[i].m_lineIndex, 0u);
        // On the triangle (0, 0), (0, 2), (2, 0), give or take the engine's
        // jitter cube of 0.5.
        EXPECT_LE(std::fabs(particles[i].z), 0.5f);
        EXPECT_GE(particles[i].x, -0.5f);
        EXPECT_GE(particles[i].y, -0.5f);
        EXPECT_LE(particles[i].x + particles[i].y, 3.0f);
    }
    EXPECT_GT(live, 0);
}

} // namespace
} // namespace Halvenmark::FwdFX
