/*
 * Checks lookups, fallbacks and default values of geometry, mesh, material, particle, skybox,
 * light and camera classes. Each test builds its own objects and shares nothing with the others,
 * so they can run in any order. Where a bad argument should be reported as well as survived, a
 * ReportCapture around the call shows whether the message came out. No test here creates a
 * graphics device.
 */
#include <gtest/gtest.h>

#include "Base/Ref.h"

#include "Fwd/Cameras/CameraNode.h"
#include "Fwd/Cameras/HMDCameraNode.h"
#include "Fwd/Cameras/LightNode.h"
#include "Fwd/Objects/Mesh.h"
#include "Fwd/Objects/MeshGeometry.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUPrimitiveEmitterNode.h"
#include "Fwd/ScreenSpaceLighting/EnvironmentMapNode.h"
#include "Fwd/ScreenSpaceLighting/SkyboxNode.h"
#include "Resource/Material.h"
#include "Resource/SubMaterial.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Fwd {
namespace {

TEST(MeshGeometryTest, ElementCountPerLevelAndBaseCountPastTheEnd)
{
    MeshGeometry geometry;
    geometry.m_triangleCount = 12;
    for (uint32_t triangles : {48u, 192u})
    {
        auto* level = new MeshGeometry::GPUSubdivisionLevel;
        level->m_triangleCount = triangles;
        // Level 0 means the geometry's own triangles, so the list is read one off: its first
        // entry, 48, answers level 1 and its second, 192, answers level 2.
        geometry.m_gpuLevels.Add(level);
    }

    struct Case
    {
        uint32_t level;
        uint32_t expected;
        bool reported;
    };
    // Level 3 is the first past the end. The largest uint32_t catches an index check that
    // overflows when it adds one. Both fall back to the base count of 12 and are reported.
    const Case cases[] = {{0, 12, false}, {1, 48, false}, {2, 192, false}, {3, 12, true}, {0xFFFFFFFFu, 12, true}};
    for (const Case& c : cases)
    {
        // A new capture for each case, so a report from an earlier level cannot satisfy a later
        // one.
        TestSupport::ReportCapture capture;
        EXPECT_EQ(geometry.GetElementCount(c.level), c.expected) << "level " << c.level;
        EXPECT_EQ(capture.Contains("Invalid subdivision level"), c.reported) << "level " << c.level;
    }

    // A geometry without GPU levels draws its own triangles at level 0.
    TestSupport::ReportCapture capture;
    EXPECT_EQ(MeshGeometry().GetElementCount(0), 0u);
    EXPECT_FALSE(capture.Contains("Invalid subdivision level"));
}

TEST(MeshTest, OverrideMaterialWinsWhenSet)
{
    // Declared before the mesh, so both materials outlive it.
    auto ownHeld = Core::MakeRefAdopted(new HalvenmarkResource::Material);
    auto overrideHeld = Core::MakeRefAdopted(new HalvenmarkResource::Material);
    HalvenmarkResource::Material* own = ownHeld.Get();
    HalvenmarkResource::Material* override = overrideHeld.Get();
    Mesh mesh;
    // With neither material set the answer is null, so callers have to be ready for a mesh without
    // one.
    EXPECT_EQ(mesh.GetBoundMaterial(), nullptr);
    mesh.m_material = own;
    EXPECT_EQ(mesh.GetBoundMaterial(), own);
    // The own material stays set here, which shows that the override takes precedence rather than
    // filling a gap.
    mesh.m_overrideMaterial = override;
    EXPECT_EQ(mesh.GetBoundMaterial(), override);
}

TEST(MaterialTest, SubMaterialsByIndexAndNullOutsideTheRange)
{
    Core::Ref<HalvenmarkResource::Material> material(new HalvenmarkResource::Material(), Core::AdoptRef);
    EXPECT_EQ(material->GetNumSubMaterials(), 0);
    EXPECT_EQ(material->GetSubMaterial(0), nullptr);
    Core::Ref<HalvenmarkResource::SubMaterial> first(new HalvenmarkResource::SubMaterial(), Core::AdoptRef);
    Core::Ref<HalvenmarkResource::SubMaterial> second(new HalvenmarkResource::SubMaterial(), Core::AdoptRef);
    // Marks the first sub-material, so that reading 2.5 back through the material shows the same
    // object is reached.
    first->m_surface.m_alphaSortBias = 2.5f;
    material->AddSubMaterial(first.Get());
    material->AddSubMaterial(second.Get());
    EXPECT_EQ(material->GetNumSubMaterials(), 2);
    EXPECT_EQ(material->GetSubMaterial(0), first.Get());
    EXPECT_EQ(material->GetSubMaterial(0)->m_surface.m_alphaSortBias, 2.5f);
    // Index 2 equals the count and is the first one outside the range. The index is signed, so -1
    // has to be refused separately from the upper bound.
    EXPECT_EQ(material->GetSubMaterial(2), nullptr);
    EXPECT_EQ(material->GetSubMaterial(-1), nullptr);
    EXPECT_EQ(first->m_blendTexture, nullptr);
}

TEST(ParticleGPUNodeTest, CreateRenderJobsCreatesEachJobOnceAndStoresTheCapacity)
{
    ParticleGPUNode node;
    node.CreateRenderJobs(4096);
    // These stop the test when a job is missing, because the capacity is read through the pointer
    // below.
    ASSERT_NE(node.m_preRenderJob, nullptr);
    ASSERT_NE(node.m_postRenderJob, nullptr);
    ASSERT_NE(node.m_preLightingJob, nullptr);
    ASSERT_NE(node.m_postLightingJob, nullptr);
    EXPECT_EQ(node.m_preRenderJob->m_particleCapacity, 4096u);

    // Remembers the addresses from the first call; the second call must keep these jobs and change
    // only what they store.
    RenderJob* const jobs[] = {node.m_preRenderJob.Get(), node.m_postRenderJob.Get(), node.m_preLightingJob.Get(),
                               node.m_postLightingJob.Get()};
    // Smaller than the first capacity on purpose: the stored value follows the latest call and is
    // not kept at the largest one, 4096.
    node.CreateRenderJobs(100);
    EXPECT_EQ(node.m_preRenderJob.Get(), jobs[0]);
    EXPECT_EQ(node.m_postRenderJob.Get(), jobs[1]);
    EXPECT_EQ(node.m_preLightingJob.Get(), jobs[2]);
    EXPECT_EQ(node.m_postLightingJob.Get(), jobs[3]);
    EXPECT_EQ(node.m_preRenderJob->m_particleCapacity, 100u);
}

TEST(NeighbourNodeDefaultsTest, EnvelopeNamesAndDefaults)
{
    ParticleGPUPrimitiveEmitterNode emitter;
    EXPECT_STREQ(emitter.m_maxParticleCount.m_name, "Max Particle Count");
    // An exact comparison is sound here, since a float holds 1000000 without rounding.
    EXPECT_EQ(emitter.m_maxParticleCount.m_currentValue, 1000000.0f);

    SkyboxNode skybox;
    EXPECT_EQ(skybox.m_skyboxResolution, 1024);
    EXPECT_EQ(skybox.m_imageSourceMapping, SkyboxNode::Spherical);
    EXPECT_TRUE(skybox.m_dynamic);
    EXPECT_FLOAT_EQ(skybox.m_size.m_currentValue, 500.0f);
    // Nothing has been rendered or connected yet, so callers can meet a null cube map; the
    // environment node below behaves alike.
    EXPECT_EQ(skybox.GetCubeMap(), nullptr);

    EnvironmentMapNode environment;
    EXPECT_EQ(environment.GetEnvironmentCubemap(), nullptr);

    LightNode light;
    EXPECT_EQ(light.m_brightness.m_currentValue, 1.0f);
    EXPECT_EQ(light.m_shadowSoftness.m_currentValue, 0.0f);
    EXPECT_EQ(light.m_excludedObjectsMask, 0);

    CameraNode perspective;
    perspective.m_transform[Scenegraph::Node::PositionZ].m_currentValue = -5.0f;
    // The end time is stored as given, in the same units as m_endTime.
    perspective.SetEndTime(200);
    EXPECT_EQ(perspective.m_endTime, 200);
    EXPECT_FALSE(perspective.IsOrthographic());

    HMDCameraNode camera;
    // The HMD camera is positioned through the same transform entries as the plain camera above.
    camera.m_transform[Scenegraph::Node::PositionZ].m_currentValue = 3.0f;
    EXPECT_EQ(camera.m_transform[Scenegraph::Node::PositionZ].m_currentValue, 3.0f);
}

} // namespace
} // namespace Halvenmark::Fwd
