#include "FwdFX/Particles/Emitters/FwdParticleGPUMeshEmitterNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/ProjectReaderSupport.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Objects/Mesh.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/RenderContext.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "FwdFX/MeshEmitterProjectText.h"
#include "FwdFX/ParticleBufferTestSupport.h"
#include "Platform/Gpu/DeviceContext.h"

// A project's particle system whose mesh emitter reads an object, read on a
// render device and stepped: its particles come off the object's triangles.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Float4;

class MeshEmitterProjectGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        FXBase::FactoryManager::ResetInstance();
        m_factories = Core::MakeRefAdopted(new FXBase::FactoryManager());
        auto* factory = new FXBase::Factory();
        RegisterFwdFXClasses(factory);
        m_factories->AddFactory(factory);
        m_document = std::make_unique<FXBase::Document>();
        FXBase::Document::SetCurrent(m_document.get());
    }
    void TearDown() override
    {
        FXBase::Document::SetCurrent(nullptr);
        m_document.reset();
        m_factories = nullptr;
        FXBase::FactoryManager::ResetInstance();
        m_positions = m_indices = nullptr;
        D3D11GLTest::TearDown();
    }

    static Core::Ref<D3D11::StructuredBuffer> Make(uint32_t count, uint32_t size, const void* data)
    {
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        EXPECT_TRUE(buffer->Create(count, size, false, false, data));
        return buffer;
    }

    Core::Ref<FXBase::FactoryManager> m_factories;
    std::unique_ptr<FXBase::Document> m_document;
    Core::Ref<D3D11::StructuredBuffer> m_positions, m_indices;
};

TEST_F(MeshEmitterProjectGLTest, AReadSystemEmitsFromItsObjectsTriangles)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    FXBase::Layer* read = FXBase::Testing::ReadLayer(m_document.get(), Testing::MeshEmitterProjectLayer());
    ASSERT_NE(read, nullptr);
    auto* root = dynamic_cast<FwdNodeHierarchy*>(read->FindRootNode());
    ASSERT_NE(root, nullptr);
    Fwd::Scene& scene = root->GetScene();
    Fwd::ParticleGPUNode* system = nullptr;
    Fwd::ObjectNode* object = nullptr;
    for (int32_t i = 0; i < scene.m_root.GetNumChildren(); ++i)
    {
        if (auto* found = dynamic_cast<Fwd::ParticleGPUNode*>(scene.m_root.GetChild(i)))
            system = found;
        if (auto* found = dynamic_cast<Fwd::ObjectNode*>(scene.m_root.GetChild(i)))
            object = found;
    }
    ASSERT_NE(system, nullptr);
    ASSERT_NE(object, nullptr);
    ASSERT_NE(system->m_preRenderJob, nullptr);

    // The object shows one triangle: a loaded mesh would give the same
    // buffers.
    const std::vector<Float4> positions = {{0, 0, 0, 1}, {2, 0, 0, 1}, {0, 2, 0, 1}};
    const std::vector<uint32_t> indices = {0, 1, 2};
    m_positions = Make(3, 16, positions.data());
    m_indices = Make(3, 4, indices.data());
    Fwd::Mesh mesh;
    object->m_mesh = &mesh;
    object->m_geometry.m_vertexBuffers[0] = m_positions.Get();
    object->m_geometry.m_indexBuffer = m_indices.Get();
    object->m_geometry.m_vertexCount = 3;
    object->m_geometry.m_primitiveCount = 3;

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
        // The engine's jitter cube of 0.5 around the triangle's plane.
        EXPECT_LE(std::fabs(particles[i].z), 0.5f);
    }
    EXPECT_GT(live, 0);
    object->m_geometry = Fwd::GeometryBuffers();
    object->m_mesh = nullptr;
}

} // namespace
} // namespace Halvenmark::FwdFX
