/*
 * Checks the CPU-side render state that needs no device: start and reset values, derived matrices,
 * line settings and material records. The reset tests dirty the fields first and then compare
 * them, including the ones that must survive. Pointer fields are filled with made-up addresses,
 * which works because the code under test only stores, compares and clears them. The matrix tests
 * use scalings with a different factor on each axis, so their results can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>

#include "Core/Math/Matrix.h"
#include "Fwd/Geometry/ObjectLineSettings.h"
#include "Fwd/Render/ObjectDeformContext.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderMaterialRecord.h"
#include "Resource/SurfaceProperties.h"

namespace Halvenmark::Fwd {
namespace {

// The largest finite float. It stands for an unbounded side of the clip box and, with the signs
// turned round, for an empty screen region.
constexpr float kMax = 3.4028235e38f;

template <typename T>
T* Fake(uintptr_t id)
{
    // Gives a distinct address per id, such as 0x100 for 1 and 0xA00 for 10. It must never be
    // dereferenced, and id 0 would give null and so dirty nothing.
    return reinterpret_cast<T*>(id * 0x100);
}

Core::Matrix Scaled(float s)
{
    Core::Matrix m;
    // Scaled(3) scales by 3, 6 and 12. Unequal factors make a swapped axis or a mixed-up matrix
    // visible.
    m.SetScaling(s, s * 2.0f, s * 4.0f);
    return m;
}

bool IsIdentity(const Core::Matrix& m)
{
    // A default-constructed matrix is the identity; the comparison is exact, without a tolerance.
    return m == Core::Matrix();
}

TEST(RenderContextTest, ConstructionGivesTheStartValues)
{
    RenderContext ctx;
    // Differs from the state after Reset(), which sets this scale to 0. A new context and a reset
    // one are not the same in every field.
    EXPECT_FLOAT_EQ(ctx.m_vrScale, 1.0f);
    EXPECT_FLOAT_EQ(ctx.m_exponentialShadowK, 30.0f);
    EXPECT_FLOAT_EQ(ctx.m_frameRateRandomness, 0.1f);
    EXPECT_FLOAT_EQ(ctx.m_maxTessellation, 10.0f);
    EXPECT_FLOAT_EQ(ctx.m_fogFar, 1000.0f);
    EXPECT_EQ(ctx.m_objectIndex, 1);
    EXPECT_EQ(ctx.m_drawFlag, 1);
    EXPECT_EQ(ctx.m_accumulationPasses, 1u);
    EXPECT_EQ(ctx.m_motionBlurSamples, 1u);
    for (const Core::Vector4& z : ctx.m_opacityShadowZValues)
        EXPECT_EQ(z, Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(ctx.m_pointShadowPositionAttenuation, Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f));
    // The box stores its three minima first and then its three maxima, so these values leave it
    // open on each side.
    EXPECT_FLOAT_EQ(ctx.m_clipBox[0], -kMax);
    EXPECT_FLOAT_EQ(ctx.m_clipBox[5], kMax);
    EXPECT_EQ(ctx.m_cloneInstance.m_transformBuffer, nullptr);
    EXPECT_FLOAT_EQ(ctx.m_objectDeformContext.m_lineDepthBias, 0.005f);
    EXPECT_EQ(ctx.m_viewSet.m_viewCount, 0);
    // Reads a slot far behind the view count of 0: the defaults fill the unused slots too.
    EXPECT_FLOAT_EQ(ctx.m_viewSet.m_farClips[11], 200.0f);
    EXPECT_FLOAT_EQ(ctx.m_surface.m_colour.x, 1.0f);
}

// Everything Reset touches is dirtied, then checked against its reset value;
// what it must keep is checked too.
TEST(RenderContextTest, ResetReturnsThePerRenderStart)
{
    RenderContext ctx;
    ctx.m_vrScale = 0.5f;
    ctx.m_screenRegion[0] = -0.5f;
    ctx.m_screenRegionSet = ctx.m_screenRegionSet2 = 1;
    ctx.m_currentRenderLayer = Fake<RenderLayer>(1);
    ctx.m_objectIndex = 9;
    ctx.m_drawFlag = 0;
    ctx.m_texture = Fake<D3D11::Texture>(2);
    ctx.m_motionBlurVelocityScale = 3.0f;
    ctx.m_cloneInstance.m_transformBuffer = Fake<D3D11::StructuredBuffer>(3);
    ctx.m_cloneInstance.m_transform = Scaled(2.0f);
    ctx.m_vertexAnimation = Fake<MDDNode>(4);
    ctx.m_frameRateRandomness = 0.7f;
    ctx.m_shadowMapTarget = Fake<D3D11::Texture>(5);
    ctx.m_deepPixels = Fake<DeepPixelBuffer>(6);
    ctx.m_sceneTriangleIndexOffset = 12;
    ctx.m_maxTessellation = 64.0f;
    ctx.m_voxelTarget = Fake<D3D11::VolumeTexture>(7);
    ctx.m_objectDeformContext.m_normals = Fake<D3D11::StructuredBuffer>(8);
    ctx.m_objectDeformContext.m_lineThickness = 3.0f;
    ctx.m_hemisphereColour0 = Core::Vector4(1.0f, 2.0f, 3.0f, 4.0f);
    // The post-process targets are not dirtied in this test. Reset gives leftover ones back to the
    // render target cache, which must not be handed a made-up address.
    ctx.m_postProcessWords[1] = 5;
    ctx.m_clearColour = Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f);
    ctx.m_nearClip = 5.0f;
    ctx.m_farClip = 50.0f;
    ctx.m_currentEye = ctx.m_currentView = 1;
    ctx.m_clipBox[2] = 0.0f;
    ctx.m_pointShadowPositionAttenuation = Core::Vector4();
    ctx.m_pointShadowTransforms = Fake<Core::Matrix>(9);
    ctx.m_surface.m_colour = Core::Vector4();
    ctx.m_surface2.m_textures[0].m_texture = Fake<D3D11::Texture>(10);
    ctx.m_viewSet.m_viewCount = 4;
    ctx.m_cameraViewSet.m_viewCount = 2;
    // Only the count is compared later, so a null entry is enough to make the list non-empty.
    ctx.m_affectingLights.Add(nullptr);
    ctx.m_forceGbufferAlpha = 1;
    // Kept across Reset: the owner writes them afterwards.
    ctx.m_outputWidth = 640;
    ctx.m_frameCounter = 17;
    ctx.m_vrOptimisations = 1;
    ctx.m_mirrored = 1;
    ctx.m_accumulationPasses = 4;
    ctx.m_time = 2.5f;
    ctx.m_previousProjection = Scaled(3.0f);

    ctx.Reset();

    EXPECT_EQ(ctx.m_vrScale, 0.0f);
    // Minimum and maximum are the wrong way round on purpose, which marks the region as empty; the
    // next test shows why that form is useful.
    EXPECT_EQ(ctx.m_screenRegion[0], kMax);
    EXPECT_EQ(ctx.m_screenRegion[1], kMax);
    EXPECT_EQ(ctx.m_screenRegion[2], -kMax);
    EXPECT_EQ(ctx.m_screenRegion[3], -kMax);
    EXPECT_EQ(ctx.m_screenRegionSet, 0);
    EXPECT_EQ(ctx.m_screenRegionSet2, 0);
    EXPECT_EQ(ctx.m_currentRenderLayer, nullptr);
    EXPECT_EQ(ctx.m_objectIndex, 1);
    EXPECT_EQ(ctx.m_drawFlag, 1);
    EXPECT_EQ(ctx.m_texture, nullptr);
    EXPECT_EQ(ctx.m_motionBlurVelocityScale, 0.0f);
    // The clone buffers are forgotten, not given back: the context does not
    // own them.
    EXPECT_EQ(ctx.m_cloneInstance.m_transformBuffer, nullptr);
    EXPECT_TRUE(IsIdentity(ctx.m_cloneInstance.m_transform));
    EXPECT_EQ(ctx.m_vertexAnimation, nullptr);
    EXPECT_FLOAT_EQ(ctx.m_frameRateRandomness, 0.1f);
    EXPECT_EQ(ctx.m_shadowMapTarget, nullptr);
    EXPECT_EQ(ctx.m_deepPixels, nullptr);
    EXPECT_EQ(ctx.m_sceneTriangleIndexOffset, 0);
    EXPECT_FLOAT_EQ(ctx.m_maxTessellation, 10.0f);
    EXPECT_EQ(ctx.m_voxelTarget, nullptr);
    EXPECT_EQ(ctx.m_objectDeformContext.m_normals, nullptr);
    EXPECT_FLOAT_EQ(ctx.m_objectDeformContext.m_lineThickness, 0.01f);
    EXPECT_EQ(ctx.m_hemisphereColour0, Core::Vector4());
    EXPECT_EQ(ctx.m_postProcessWords[1], 0);
    EXPECT_EQ(ctx.m_clearColour, Core::Vector4());
    EXPECT_FLOAT_EQ(ctx.m_nearClip, 0.1f);
    EXPECT_FLOAT_EQ(ctx.m_farClip, 1000.0f);
    EXPECT_EQ(ctx.m_currentEye, 0);
    EXPECT_EQ(ctx.m_currentView, 0);
    EXPECT_EQ(ctx.m_clipBox[2], -kMax);
    EXPECT_EQ(ctx.m_pointShadowPositionAttenuation, Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(ctx.m_pointShadowTransforms, nullptr);
    EXPECT_FLOAT_EQ(ctx.m_surface.m_colour.x, 1.0f);
    EXPECT_EQ(ctx.m_surface2.m_textures[0].m_texture, nullptr);
    EXPECT_EQ(ctx.m_viewSet.m_viewCount, 0);
    EXPECT_EQ(ctx.m_cameraViewSet.m_viewCount, 0);
    EXPECT_EQ(ctx.m_affectingLights.GetCount(), 0);
    // Everything from here up was dirtied with a value other than the one expected, so a field
    // that Reset skipped would keep its dirty value and fail.
    EXPECT_EQ(ctx.m_forceGbufferAlpha, 0);
    // The object render state's clone UV stride is set again.
    EXPECT_EQ(ctx.GetObjectInt(ObjectStateWord::kCloneUvDeltaStride), 268435456);

    EXPECT_EQ(ctx.m_outputWidth, 640u);
    EXPECT_EQ(ctx.m_frameCounter, 17u);
    EXPECT_EQ(ctx.m_vrOptimisations, 1);
    EXPECT_EQ(ctx.m_mirrored, 1);
    EXPECT_EQ(ctx.m_accumulationPasses, 4u);
    EXPECT_FLOAT_EQ(ctx.m_time, 2.5f);
    // Survives because UpdateViewProjection builds the previous view projection from it.
    EXPECT_EQ(ctx.m_previousProjection, Scaled(3.0f));
}

TEST(RenderContextTest, EmptyScreenRegionUnitesToTheOtherRegion)
{
    RenderContext ctx;
    // Reset is what sets the inverted region this test depends on.
    ctx.Reset();
    const float region[4] = {-0.25f, -0.5f, 0.75f, 0.5f};
    float united[4];
    for (int i = 0; i < 2; ++i)
    {
        // Entries 0 and 1 are minima, 2 and 3 maxima. In x, min(kMax, -0.25) gives -0.25 and
        // max(-kMax, 0.75) gives 0.75, so the union needs no special case for an empty start.
        united[i] = std::min(ctx.m_screenRegion[i], region[i]);
        united[i + 2] = std::max(ctx.m_screenRegion[i + 2], region[i + 2]);
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(united[i], region[i]);
}

TEST(RenderContextTest, CameraViewSetResetKeepsTheInverseViews)
{
    CameraViewSet set;
    for (int i = 0; i < CameraViewSet::kMaxViews; ++i)
    {
        // Each slot gets its own scale, so a value that ended up in the wrong slot can be told
        // from the right one.
        set.m_views[i] = set.m_inverseViews[i] = set.m_projections[i] = Scaled(1.0f + i);
        set.m_previousProjections[i] = set.m_viewProjections[i] = Scaled(2.0f + i);
        set.m_eyePositions[i] = Core::Vector4(1.0f, 2.0f, 3.0f, 4.0f);
        set.m_eyeIndices[i] = 1;
        set.m_nearClips[i] = 3.0f;
        set.m_farClips[i] = 4.0f;
    }
    set.m_viewCount = 6;
    set.m_wrapViews = 1;
    set.m_interocularDistance = 0.065f;
    set.m_tileWidth = set.m_tileHeight = 256;

    set.Reset();

    EXPECT_EQ(set.m_viewCount, 0);
    EXPECT_EQ(set.m_wrapViews, 0);
    EXPECT_EQ(set.m_interocularDistance, 0.0f);
    EXPECT_EQ(set.m_tileWidth, 0);
    EXPECT_EQ(set.m_tileHeight, 0);
    for (int i = 0; i < CameraViewSet::kMaxViews; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_TRUE(IsIdentity(set.m_views[i]));
        EXPECT_TRUE(IsIdentity(set.m_projections[i]));
        EXPECT_TRUE(IsIdentity(set.m_previousProjections[i]));
        EXPECT_TRUE(IsIdentity(set.m_viewProjections[i]));
        // The one array Reset leaves alone: slot i still holds the scale written above, so a
        // caller must not take it for the inverse of the identity view beside it.
        EXPECT_EQ(set.m_inverseViews[i], Scaled(1.0f + i));
        // Position zero with a w of 1, so the eye remains a point under a matrix and not a
        // direction.
        EXPECT_EQ(set.m_eyePositions[i], Core::Vector4(0.0f, 0.0f, 0.0f, 1.0f));
        EXPECT_EQ(set.m_eyeIndices[i], 0);
        // The set's clip defaults are 0.01 and 200, unlike the 0.1 and 1000 a context resets to.
        EXPECT_FLOAT_EQ(set.m_nearClips[i], 0.01f);
        EXPECT_FLOAT_EQ(set.m_farClips[i], 200.0f);
    }

    CameraViewSet copy;
    set.m_viewCount = 3;
    set.m_viewports[2].m_width = 640.0f;
    copy.CopyFrom(set);
    EXPECT_EQ(copy.m_viewCount, 3);
    EXPECT_EQ(copy.m_viewports[2].m_width, 640.0f);
    // Slot 5 lies beyond the view count of 3, so the copy takes whole arrays and not just the
    // views in use. Its scale is 1 + 5 = 6, left from before the reset.
    EXPECT_EQ(copy.m_inverseViews[5], Scaled(6.0f));
}

TEST(RenderContextTest, ViewProjectionUsesThePreviousProjection)
{
    RenderContext ctx;
    // With untouched inputs every result has to be the identity, including both inverses.
    ctx.UpdateViewProjection();
    EXPECT_TRUE(IsIdentity(ctx.m_viewProjection));
    EXPECT_TRUE(IsIdentity(ctx.m_previousViewProjection));
    EXPECT_TRUE(IsIdentity(ctx.m_inverseView));
    EXPECT_TRUE(IsIdentity(ctx.m_inverseViewProjection));

    ctx.m_view = Scaled(2.0f);
    ctx.m_projection = Scaled(3.0f);
    ctx.m_previousView = Scaled(4.0f);
    // Four different scales tell the factors apart: the previous product scales x by 4 * 5 = 20,
    // while the current projection would have given 4 * 3 = 12.
    ctx.m_previousProjection = Scaled(5.0f);
    ctx.UpdateViewProjection();
    EXPECT_EQ(ctx.m_viewProjection, Scaled(2.0f) * Scaled(3.0f));
    EXPECT_EQ(ctx.m_previousViewProjection, Scaled(4.0f) * Scaled(5.0f));
    EXPECT_FLOAT_EQ(ctx.m_inverseView.m[0][0], 0.5f);
    // On z the view scales by 4 * 2 = 8 and the projection by 4 * 3 = 12, so the inverse holds 1 /
    // 96.
    EXPECT_FLOAT_EQ(ctx.m_inverseViewProjection.m[2][2], 1.0f / (8.0f * 12.0f));
}

TEST(RenderContextTest, WorldMatricesIncludeTheCloneTransform)
{
    RenderContext ctx;
    ctx.m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
    ctx.m_view = Scaled(2.0f);
    ctx.m_projection = Scaled(0.5f);
    // The view projection is brought up to date before the world matrices, since the expected
    // world products are built from it.
    ctx.UpdateViewProjection();
    ctx.m_cloneInstance.m_transform = Scaled(4.0f);
    ctx.UpdateWorldMatrices();
    // The world matrix only translates by 1, 2, 3. Its inverse has -2 for y in the translation
    // row, and the transposed inverse has the same -2 in the last column.
    EXPECT_FLOAT_EQ(ctx.m_inverseWorld.m[3][1], -2.0f);
    EXPECT_FLOAT_EQ(ctx.m_inverseTransposeWorld.m[1][3], -2.0f);
    // The clone transform scales by 4, 8 and 16, and the inverse transpose of a pure scaling holds
    // the reciprocals: 1/4 on x and 1/16 on z.
    EXPECT_FLOAT_EQ(ctx.m_cloneInstance.m_inverseTranspose.m[0][0], 0.25f);
    EXPECT_FLOAT_EQ(ctx.m_cloneInstance.m_inverseTranspose.m[2][2], 1.0f / 16.0f);
    // The expected products leave the clone transform out; the update only derives the clone's
    // inverse transpose.
    EXPECT_EQ(ctx.m_worldView, ctx.m_worldMatrix * ctx.m_view);
    EXPECT_EQ(ctx.m_worldViewProjection, ctx.m_worldMatrix * ctx.m_viewProjection);
    // The inverse undoes the view projection first and the translation last. The last row is
    // therefore the plain opposite translation, -1 in x, untouched by the scales.
    EXPECT_FLOAT_EQ(ctx.m_inverseWorldViewProjection.m[3][0], -1.0f);
}

TEST(RenderContextTest, DeformContextRolesAndReset)
{
    ObjectDeformContext deform;
    // Each role reaches its own member, in declaration order.
    D3D11::StructuredBuffer** members[] = {
        &deform.m_deformedVertices, &deform.m_previousDeformedVertices, &deform.m_undeformedVertices,
        &deform.m_normals,          &deform.m_vertexNormals,            &deform.m_uvs[0],
        &deform.m_uvs[1],           &deform.m_uvs[2],                   &deform.m_uvs[3],
        &deform.m_tangents,         &deform.m_vertexUvs,                &deform.m_colours,
        &deform.m_indexColours,     &deform.m_bakeColours,              &deform.m_indices,
        &deform.m_extraBuffers[0],  &deform.m_extraBuffers[1],          &deform.m_extraBuffers[2],
        &deform.m_extraBuffers[3],  &deform.m_extraBuffers[4],          &deform.m_wingedEdges,
        &deform.m_moreBuffers[0],   &deform.m_moreBuffers[1],           &deform.m_moreBuffers[2]};
    // Ties the table to the number of roles: adding a role without listing its member here stops
    // the build.
    static_assert(std::size(members) == ObjectDeformContext::kBufferCount);
    for (int role = 0; role < ObjectDeformContext::kBufferCount; ++role)
        EXPECT_EQ(&deform.BufferAt(role), members[role]) << role;
    EXPECT_EQ(&deform.PositionBuffer(), &deform.m_deformedVertices);

    // The id starts at 1, since role 0 would otherwise be given a null pointer and not be dirtied.
    for (int role = 0; role < ObjectDeformContext::kBufferCount; ++role)
        deform.BufferAt(role) = Fake<D3D11::StructuredBuffer>(role + 1);
    deform.m_subdivisionLevel = deform.m_tessellate = deform.m_useFertilizer = deform.m_gpuDeformed = 1;
    deform.m_maxTessellationFactor = 8.0f;
    deform.m_lineWeights[2] = 0.0f;
    deform.m_lineMode = deform.m_useVertexColours = 2;
    deform.Reset();
    const ObjectDeformContext fresh;
    // Compares the whole object byte by byte, so all 24 buffers and the other dirtied members are
    // covered without naming each one.
    EXPECT_EQ(std::memcmp(&deform, &fresh, sizeof(deform)), 0);
    EXPECT_FLOAT_EQ(fresh.m_maxTessellationFactor, 1.0f);
    EXPECT_FLOAT_EQ(fresh.m_normalFadeSharpness, 1.0f);
    EXPECT_FLOAT_EQ(fresh.m_silhouetteFadeSharpness, 1000.0f);
    EXPECT_FLOAT_EQ(fresh.m_lineWeights[3], 1.0f);
}

TEST(RenderContextTest, LineSettingsComeFromTheEnvelopes)
{
    struct Case
    {
        float angle;
        float expectedDifference;
    };
    // The expected value is the cosine of the angle in degrees. At -30 it is 1 and not 0.866, so
    // negative angles count as 0, while 180 still gives -1. The 90 degree case computes its
    // cosine, as pi / 2 in floats does not give exactly zero.
    const Case cases[] = {{0.0f, 1.0f}, {60.0f, 0.5f}, {90.0f, std::cos(std::numbers::pi_v<float> / 2.0f)},
                          {-30.0f, 1.0f}, {180.0f, -1.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.angle);
        ObjectLineSettings settings;
        settings.m_thickLineWidth.SetValue(2.0f);
        settings.m_lineDepthBias.SetValue(0.25f);
        settings.m_normalDifferenceAngle.SetValue(c.angle);
        settings.m_normalFadeSharpness.SetValue(-3.0f);
        settings.m_silhouetteFadeSharpness.SetValue(7.0f);
        settings.m_unsharedLinesWeight.SetValue(0.1f);
        settings.m_silhouetteLinesWeight.SetValue(0.2f);
        settings.m_normalDifferenceLinesWeight.SetValue(0.3f);
        settings.m_otherLinesWeight.SetValue(0.4f);
        settings.m_lineMode = 2;
        settings.m_useVertexColours = 1;
        // Every envelope is updated at time 0 after its value is set and before SetLineSettings
        // reads the settings.
        for (Core::Envelope* e : {&settings.m_thickLineWidth, &settings.m_lineDepthBias,
                                  &settings.m_normalDifferenceAngle, &settings.m_normalFadeSharpness,
                                  &settings.m_silhouetteFadeSharpness, &settings.m_unsharedLinesWeight,
                                  &settings.m_silhouetteLinesWeight, &settings.m_normalDifferenceLinesWeight,
                                  &settings.m_otherLinesWeight})
            e->Update(0.0f);

        ObjectDeformContext deform;
        deform.SetLineSettings(settings);
        // The width is stored in hundredths: 2.0 becomes 0.02. A width of 1 would match the reset
        // value of 0.01.
        EXPECT_FLOAT_EQ(deform.m_lineThickness, 0.02f);
        EXPECT_FLOAT_EQ(deform.m_lineDepthBias, 0.25f);
        EXPECT_NEAR(deform.m_normalDifference, c.expectedDifference, 1e-6f);
        // The sharpness of -3 is raised to zero, whereas the silhouette value of 7 passes through
        // unchanged.
        EXPECT_EQ(deform.m_normalFadeSharpness, 0.0f);
        EXPECT_FLOAT_EQ(deform.m_silhouetteFadeSharpness, 7.0f);
        // The weights are stored in the order unshared, silhouette, normal difference, other, so
        // the first and last entries pin both ends.
        EXPECT_FLOAT_EQ(deform.m_lineWeights[0], 0.1f);
        EXPECT_FLOAT_EQ(deform.m_lineWeights[3], 0.4f);
        EXPECT_EQ(deform.m_lineMode, 2);
        EXPECT_EQ(deform.m_useVertexColours, 1);
    }
}

TEST(RenderContextTest, MaterialRecordEquality)
{
    struct Case
    {
        const char* name;
        std::function<void(RenderMaterialRecord&)> change;
        bool equal;
    };
    // Each case changes one field of a copy. The first group lists what Equals ignores, so two
    // equal records can still differ in texture, bounds or procedural transform. Roughness is
    // compared with a tolerance of 1e-4, bracketed by 0.9e-4 and 1.1e-4.
    const Case cases[] = {
        {"identical", [](RenderMaterialRecord&) {}, true},
        {"specular alpha", [](RenderMaterialRecord& r) { r.m_specularColour.w = 0.0f; }, true},
        {"colour texture", [](RenderMaterialRecord& r) { r.m_colourTexture = Fake<D3D11::Texture>(1); }, true},
        {"texture index", [](RenderMaterialRecord& r) { r.m_textureIndex = 4; }, true},
        {"bounds", [](RenderMaterialRecord& r) { r.m_bounds[0] = 0.0f; }, true},
        {"procedural transform", [](RenderMaterialRecord& r) { r.m_proceduralTransform = Scaled(2.0f); }, true},
        {"roughness within tolerance", [](RenderMaterialRecord& r) { r.m_roughness += 0.9e-4f; }, true},
        {"roughness beyond tolerance", [](RenderMaterialRecord& r) { r.m_roughness += 1.1e-4f; }, false},
        {"baked diffuse", [](RenderMaterialRecord& r) { r.m_bakedDiffuseIntensity = 0.5f; }, false},
        {"colour alpha", [](RenderMaterialRecord& r) { r.m_colour.w = 0.5f; }, false},
        {"specular blue", [](RenderMaterialRecord& r) { r.m_specularColour.z = 0.5f; }, false},
        {"rim alpha", [](RenderMaterialRecord& r) { r.m_rimColour.w = 0.5f; }, false},
        {"flags", [](RenderMaterialRecord& r) { r.m_flags = 0; }, false},
        {"first switch", [](RenderMaterialRecord& r) { r.m_lit = 1; }, false},
        {"last switch", [](RenderMaterialRecord& r) { r.m_rimLightingUseMaterialColour = 1; }, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RenderMaterialRecord a;
        a.m_roughness = 0.5f;
        RenderMaterialRecord b = a;
        c.change(b);
        EXPECT_EQ(a.Equals(b), c.equal);
        // Asked both ways round, because a tolerance check that forgot the absolute value would
        // accept a difference in one direction only.
        EXPECT_EQ(b.Equals(a), c.equal);
    }
}

TEST(RenderContextTest, MaterialRecordFromSurfaceAndItsGpuForm)
{
    HalvenmarkResource::SurfaceProperties surface;
    surface.m_colour = Core::Vector4(0.1f, 0.2f, 0.3f, 0.4f);
    surface.m_specularColour = Core::Vector4(0.5f, 0.6f, 0.7f, 0.8f);
    // Components above 1 are deliberate: the colour is later compared exactly, so it must not be
    // clamped on the way.
    surface.m_rimColour = Core::Vector4(0.9f, 1.0f, 1.1f, 1.2f);
    surface.m_specularity = 0.5f;
    surface.m_density = -2.0f;
    surface.m_rimLightingFalloff = 3.0f;
    surface.m_proceduralTransform = Scaled(2.0f);
    surface.m_textures[HalvenmarkResource::SurfaceProperties::kColourSlot].m_texture = Fake<D3D11::Texture>(3);
    surface.m_lit = 1;
    surface.m_environmentMapping = 1;
    surface.m_rimLightingUseMaterialColour = 1;

    RenderMaterialRecord record;
    // These three are set beforehand to see which of them SetFromSurface overwrites.
    record.m_flags = 7;
    record.m_bounds[0] = 1.0f;
    record.m_textureIndex = 5;
    record.SetFromSurface(surface);
    EXPECT_EQ(record.m_colour, surface.m_colour);
    EXPECT_EQ(record.m_rimColour, surface.m_rimColour);
    EXPECT_EQ(record.m_proceduralTransform, Scaled(2.0f));
    EXPECT_EQ(record.m_colourTexture, Fake<D3D11::Texture>(3));
    // The index is put back to -1 although the surface has a colour texture, so whoever assigns
    // indices has to do it after SetFromSurface. Flags and bounds are left as they were.
    EXPECT_EQ(record.m_textureIndex, -1);
    EXPECT_EQ(record.m_flags, 7);
    EXPECT_EQ(record.m_bounds[0], 1.0f);
    EXPECT_EQ(record.m_lit, 1);

    // Given a valid index again, since the GPU form stores it unsigned and is expected to carry it
    // over as it is.
    record.m_textureIndex = 2;
    ShaderStructures::MaterialProperties gpu{};
    ConvertMaterialRecord(gpu, record);
    EXPECT_EQ(gpu.m_specularColour, surface.m_specularColour);
    // Two values change on the way to the GPU: a specularity of 0.5 arrives as 0.25, and the
    // negative density of -2 is raised to 0. The falloff is copied.
    EXPECT_FLOAT_EQ(gpu.m_specularity, 0.25f);
    EXPECT_EQ(gpu.m_density, 0.0f);
    EXPECT_FLOAT_EQ(gpu.m_rimLightingFalloff, 3.0f);
    EXPECT_EQ(gpu.m_textureIndex, 2u);
    // Exactly the three switches set on the surface appear as bits. The comparison is for
    // equality, so a bit from a switch left off would fail it.
    EXPECT_EQ(gpu.m_flag, ShaderStructures::MATERIAL_FLAG_LIT | ShaderStructures::MATERIAL_FLAG_ENVMAPS |
                              ShaderStructures::MATERIAL_FLAG_RIMLIGHTING_USE_MATERIAL_COLOUR);
}

} // namespace
} // namespace Halvenmark::Fwd
