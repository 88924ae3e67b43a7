#include "Fwd/Fields/FieldPositionBasedDeformerNode.h"
#include "Fwd/Fields/FieldWaterRippleAffectorNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "D3D11/Texture.h"
#include "Fwd/Fields/FieldOutputTestSupport.h"
#include "Fwd/Fields/FieldUpsampleNode.h"
#include "Fwd/Fields/FieldVolumePass.h"
#include "Fwd/Geometry/ImagePlaneNode.h"
#include "Scenegraph/Graph/RandomHashRange.h"

// The two field deformers of images on the software rasteriser: the
// position map carried by a field root's velocities and the image and
// volume redrawn through it, and the water ripple deformer's heightfield
// with its grid, pokes, collision images and restarts.

namespace Halvenmark::Fwd {
namespace {

using FieldTesting::Cell;
using FieldTesting::Cells;
using Format = Platform::Gpu::Format;

constexpr uint32_t kDeformSide = 64;

// A ramp along x in red, along y in green: linear reads of it are exact
// away from the borders.
Cells RampImage(uint32_t w, uint32_t h)
{
    Cells image(w, h, 1);
    image.Fill([&](uint32_t x, uint32_t y, uint32_t) {
        return Cell{float(x) / float(w - 1), float(y) / float(h - 1), 0.25f, 1.0f};
    });
    return image;
}

class FieldImageDeformerGLTest : public FieldTesting::FieldOutputGLTest
{
protected:
    void SetUp() override
    {
        FieldOutputGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_ctx.m_time = 1.0f;
        m_ctx.m_timeStep = 0.5f;
        m_deformer = std::make_unique<FieldPositionBasedDeformerNode>();
        m_deformer->m_displacementScale.m_currentValue = 1.0f;
    }
    void TearDown() override
    {
        m_deformer.reset();
        m_ripple.reset();
        FieldOutputGLTest::TearDown();
    }

    // A cache target holding the cells.
    D3D11::RenderTargetLease Image(const Cells& cells)
    {
        D3D11::RenderTargetLease image =
            RenderCache(m_ctx)->LeaseRenderTarget(cells.w, cells.h, Format::R16G16B16A16_Float, 1);
        Upload(image.Get(), cells);
        return image;
    }

    // The root's 2D grids with a uniform velocity.
    void UniformVelocity2D(float vx, float vy)
    {
        MakeGrids(kDeformSide, kDeformSide, 1);
        ASSERT_NE(m_root->m_velocityTarget2D, nullptr);
        ASSERT_NE(m_root->m_outputTarget2D, nullptr);
        Cells velocity(kDeformSide, kDeformSide, 1);
        velocity.Fill([&](uint32_t, uint32_t, uint32_t) { return Cell{vx, vy, 0, 0}; });
        Upload(m_root->m_velocityTarget2D.Get(), velocity);
        m_deformer->m_sourceFieldInput.AddNode(m_root.get());
    }

    // A cache volume holding the cell values of `value`.
    template <typename Value>
    D3D11::VolumeTextureLease FieldVolume(uint32_t w, uint32_t h, uint32_t d, Value&& value)
    {
        D3D11::VolumeTextureLease volume = LeaseSliceVolume(RenderCache(m_ctx), w, h, d, Format::R16G16B16A16_Float);
        Cells cells(w, h, d);
        cells.Fill(value);
        Upload(volume.Get(), cells);
        return volume;
    }

    Cells Deformed(const Cells& cells)
    {
        D3D11::RenderTargetLease image = Image(cells);
        m_deformer->DeformImage2D(m_ctx, image, 0);
        return Download(image.Get());
    }

    std::unique_ptr<FieldPositionBasedDeformerNode> m_deformer;
    std::unique_ptr<FieldWaterRippleAffectorNode> m_ripple;
};

// The first map holds every texel's own coordinate, so with no field the
// image is redrawn as it is.
TEST_F(FieldImageDeformerGLTest, TheFirstPositionMapHoldsEachTexelsCoordinate)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    const Cells image = RampImage(kDeformSide, kDeformSide);
    ExpectCellsNear(Deformed(image), image, 0.002f, "unwarped");
    ASSERT_NE(m_deformer->m_positionMap, nullptr);
    EXPECT_EQ(m_deformer->m_positionMap->m_desc.format, Format::R16G16_Float);
    const Cells map = Download(m_deformer->m_positionMap.Get());
    Cells want(kDeformSide, kDeformSide, 1);
    want.Fill([](uint32_t x, uint32_t y, uint32_t) {
        return Cell{(float(x) + 0.5f) / kDeformSide, (float(y) + 0.5f) / kDeformSide, 0, 0};
    });
    ExpectCellsNear(map, want, 0.0005f, "rest map");
}

// A velocity of 0.1 a second to the right for a 0.5 s step carries the map
// 0.05 back, and the image is drawn 3.2 pixels to the right, the whole warp
// in 2D as in 3D.
TEST_F(FieldImageDeformerGLTest, AUniformVelocityMovesTheImageAlongTheField)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    UniformVelocity2D(0.1f, 0.0f);
    const Cells image = RampImage(kDeformSide, kDeformSide);
    const Cells got = Deformed(image);
    uint32_t checked = 0;
    for (uint32_t y = 0; y < kDeformSide; y += 7)
        for (uint32_t x = 5; x < kDeformSide; x += 3)
        {
            SCOPED_TRACE(x * 100 + y);
            EXPECT_NEAR(got.At(x, y, 0).r, (float(x) - 3.2f) / float(kDeformSide - 1), 0.003f);
            EXPECT_NEAR(got.At(x, y, 0).g, image.At(x, y, 0).g, 0.002f);
            ++checked;
        }
    EXPECT_GT(checked, 100u);
}

// What the settings do to the same field: full dampening heals the map at
// once, a zero displacement scale draws the image as it is, and a zero
// simulation speed keeps the map but still redraws the image through it.
TEST_F(FieldImageDeformerGLTest, DampeningDisplacementAndSpeedShapeTheWarp)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    UniformVelocity2D(0.1f, 0.0f);
    const Cells image = RampImage(kDeformSide, kDeformSide);

    m_deformer->m_velocityDampening.m_currentValue = 1.0f;
    ExpectCellsNear(Deformed(image), image, 0.002f, "dampening 1");

    m_deformer->ResetState();
    m_deformer->m_velocityDampening.m_currentValue = 0.0f;
    m_deformer->m_displacementScale.m_currentValue = 0.0f;
    ExpectCellsNear(Deformed(image), image, 0.002f, "displacement 0");

    // One warped frame, then frozen: the map stays and the warp is drawn
    // again into a new image.
    m_deformer->m_displacementScale.m_currentValue = 1.0f;
    const Cells warped = Deformed(image);
    const Cells mapBefore = Download(m_deformer->m_positionMap.Get());
    m_deformer->m_simulationSpeed.m_currentValue = 0.0f;
    D3D11::RenderTargetLease frozen = Image(image);
    D3D11::RenderTarget* const before = frozen.Get();
    m_deformer->DeformImage2D(m_ctx, frozen, 0);
    EXPECT_NE(frozen.Get(), before) << "redrawn";
    ExpectCellsNear(Download(frozen.Get()), warped, 0.002f, "frozen warp");
    ExpectCellsNear(Download(m_deformer->m_positionMap.Get()), mapBefore, 0.0f, "frozen map");
}

// A linked root without grids is passed over, and the map stays at rest.
TEST_F(FieldImageDeformerGLTest, AFieldWithoutItsGridsIsPassedOver)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    m_deformer->m_sourceFieldInput.AddNode(m_root.get());
    ASSERT_EQ(m_root->m_velocityTarget2D, nullptr);
    const Cells image = RampImage(kDeformSide, kDeformSide);
    ExpectCellsNear(Deformed(image), image, 0.002f, "no grids");
}

// The map starts again at rest when the grid changes size, during the
// first 0.05 s and when the node goes over from images to volumes and back.
TEST_F(FieldImageDeformerGLTest, TheMapIsRebuiltOnAGridChangeARestartAndASwitchOfKind)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    UniformVelocity2D(0.1f, 0.0f);
    const Cells image = RampImage(kDeformSide, kDeformSide);
    const auto mapAtRest = [&] {
        const Cells map = Download(m_deformer->m_positionMap.Get());
        const uint32_t x = map.w / 2;
        return std::fabs(map.At(x, 10, 0).r - (float(x) + 0.5f) / float(map.w)) < 0.001f;
    };
    (void)Deformed(image);
    EXPECT_FALSE(mapAtRest());

    m_deformer->m_simulationSpeed.m_currentValue = 0.0f;
    m_ctx.m_time = 0.01f;
    (void)Deformed(image);
    EXPECT_TRUE(mapAtRest()) << "first 0.05 s";

    m_ctx.m_time = 1.0f;
    m_deformer->m_simulationSpeed.m_currentValue = 1.0f;
    (void)Deformed(image);
    m_deformer->m_gridWidth = 32;
    m_deformer->m_simulationSpeed.m_currentValue = 0.0f;
    (void)Deformed(image);
    EXPECT_EQ(m_deformer->m_positionMap->m_desc.width, 32u);
    EXPECT_TRUE(mapAtRest()) << "grid change";

    D3D11::VolumeTextureLease volume =
        FieldVolume(8, 8, 8, [](uint32_t, uint32_t, uint32_t) { return Cell{0.5f, 0.5f, 0.5f, 1.0f}; });
    m_deformer->DeformVolume3D(m_ctx, volume, 0);
    EXPECT_EQ(m_deformer->m_positionMap, nullptr);
    EXPECT_NE(m_deformer->m_positionVolume, nullptr);
    (void)Deformed(image);
    EXPECT_EQ(m_deformer->m_positionVolume, nullptr);
    EXPECT_NE(m_deformer->m_positionMap, nullptr);
}

// In 3D the position volume moves a volume by the velocity in all three
// components; at rest it gives the volume back voxel for voxel, in its own
// row and slice order.
TEST_F(FieldImageDeformerGLTest, TheVolumePassShiftsAVolumeInThreeComponentsAndKeepsItAtRest)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    constexpr uint32_t side = 16;
    // A 3D root keeps its output copy only with an output affector: an
    // upsample by 1 copies the field.
    FieldUpsampleNode copy;
    copy.m_upsampleFactor = 1;
    Below(copy);
    MakeGrids(side, side, side);
    ASSERT_NE(m_root->m_outputVolume, nullptr);
    ASSERT_NE(m_root->m_velocityVolume, nullptr);
    Cells velocity(side, side, side);
    velocity.Fill([](uint32_t, uint32_t, uint32_t) { return Cell{0.1f, 0.2f, 0.3f, 0.0f}; });
    Upload(m_root->m_velocityVolume.Get(), velocity);
    m_deformer->m_sourceFieldInput.AddNode(m_root.get());
    const auto ramps = [](uint32_t x, uint32_t y, uint32_t z) {
        return Cell{float(x) / 15.0f, float(y) / 15.0f, float(z) / 15.0f, 1.0f};
    };

    m_deformer->m_simulationSpeed.m_currentValue = 0.0f;
    D3D11::VolumeTextureLease rest = FieldVolume(side, side, side, ramps);
    m_deformer->DeformVolume3D(m_ctx, rest, 0);
    Cells want(side, side, side);
    want.Fill(ramps);
    ExpectCellsNear(Download(rest.Get()), want, 0.002f, "at rest");

    m_deformer->ResetState();
    m_deformer->m_simulationSpeed.m_currentValue = 1.0f;
    D3D11::VolumeTextureLease moved = FieldVolume(side, side, side, ramps);
    m_deformer->DeformVolume3D(m_ctx, moved, 0);
    ASSERT_NE(m_deformer->m_positionVolume, nullptr);
    EXPECT_EQ(m_deformer->m_positionVolume->m_desc.format, Format::R16G16B16A16_Float);
    const Cells got = Download(moved.Get());
    // 0.05, 0.1 and 0.15 of the side: 0.8, 1.6 and 2.4 voxels.
    for (uint32_t z = 4; z < side; z += 3)
        for (uint32_t y = 3; y < side; y += 4)
            for (uint32_t x = 2; x < side; x += 5)
            {
                SCOPED_TRACE(x * 10000 + y * 100 + z);
                const Cell& c = got.At(x, y, z);
                EXPECT_NEAR(c.r, (float(x) - 0.8f) / 15.0f, 0.003f);
                EXPECT_NEAR(c.g, (float(y) - 1.6f) / 15.0f, 0.003f);
                EXPECT_NEAR(c.b, (float(z) - 2.4f) / 15.0f, 0.003f);
            }
    m_root->ClearChildren();
}

// ---- Water ripples --------------------------------------------------------------

class FieldWaterRippleGLTest : public FieldImageDeformerGLTest
{
protected:
    void SetUp() override
    {
        FieldImageDeformerGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_ctx.m_timeStep = 1.0f / 60.0f;
        m_ripple = std::make_unique<FieldWaterRippleAffectorNode>();
        m_ripple->m_speed.m_currentValue = 1.0f;
        m_ripple->m_length.m_currentValue = 1.0f;
        m_ripple->m_displacementScale.m_currentValue = 0.01f;
        m_ripple->m_brightness.m_currentValue = 1.0f;
    }
    void TearDown() override
    {
        if (m_ripple)
            m_ripple->ResetState();
        FieldImageDeformerGLTest::TearDown();
    }

    Cells Rippled(const Cells& cells)
    {
        D3D11::RenderTargetLease image = Image(cells);
        D3D11::RenderTarget* const before = image.Get();
        m_ripple->DeformImage2D(m_ctx, image, 0);
        EXPECT_NE(image.Get(), before) << "the image is redrawn";
        return Download(image.Get());
    }

    // The heights of the water, x fastest.
    std::vector<float> Heights()
    {
        std::vector<float> heights;
        if (!m_ripple->m_solver.m_stateTexture)
            return heights;
        const std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadSubresource(m_device, m_context, m_ripple->m_solver.m_stateTexture->m_texture.Get(), 0);
        for (size_t i = 0; i + 16 <= bytes.size(); i += 16)
        {
            float h = 0;
            std::memcpy(&h, bytes.data() + i, 4);
            heights.push_back(h);
        }
        return heights;
    }
};

// Without anything pushing it the water stays flat: no refraction and no
// height to brighten by, so the image is drawn again as it was.
TEST_F(FieldWaterRippleGLTest, WithoutForcesTheImageComesOutUnchanged)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    const Cells image = RampImage(kDeformSide, kDeformSide);
    for (int frame = 0; frame < 3; ++frame)
    {
        SCOPED_TRACE(frame);
        ExpectCellsNear(Rippled(image), image, 0.002f, "flat water");
    }
}

// The grid is the image's size unless set, then the solver's own rounding
// (a multiple of 8, at most 4096 a side) applies to it.
TEST_F(FieldWaterRippleGLTest, TheGridIsTheImagesSizeUnlessSet)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    struct Case
    {
        int32_t width, height;
        int32_t wantWidth, wantHeight;
    };
    const Cells image = RampImage(kDeformSide, 40);
    for (const Case& c : {Case{0, 0, 64, 40}, Case{100, 50, 104, 56}, Case{20000, 0, 4096, 40}})
    {
        SCOPED_TRACE(c.width);
        m_ripple->m_gridWidth = c.width;
        m_ripple->m_gridHeight = c.height;
        (void)Rippled(image);
        EXPECT_EQ(m_ripple->m_solver.m_width, c.wantWidth);
        EXPECT_EQ(m_ripple->m_solver.m_height, c.wantHeight);
    }
}

// A linked plain transform node pokes the water where it stands, with a
// strength hashed from the local time in hundredths and the link's index;
// in the first 0.05 s the water starts flat again, and ResetState gives
// its textures back.
TEST_F(FieldWaterRippleGLTest, ALinkedTransformNodePokesTheWaterUntilItRestarts)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    EXPECT_NEAR(FieldWaterRippleAffectorNode::PokeStrength(1.235f, 0), 0.261476f, 1e-6f);
    uint32_t counter = 124;
    EXPECT_FLOAT_EQ(FieldWaterRippleAffectorNode::PokeStrength(1.235f, 1),
                    Scenegraph::RandomRange(&counter, 0.1f, 1.0f));

    Scenegraph::Node poker;
    poker.m_worldMatrix.SetIdentity();
    poker.SetEndTime(100000);
    m_ripple->m_forceInput.AddNode(&poker);
    const Cells image = RampImage(kDeformSide, kDeformSide);
    // The first frame makes the water; the pokes land from the second.
    for (int frame = 0; frame < 3; ++frame)
        (void)Rippled(image);
    const std::vector<float> raised = Heights();
    ASSERT_EQ(raised.size(), size_t(kDeformSide) * kDeformSide);
    const float centre = std::fabs(raised[32 * kDeformSide + 32]);
    EXPECT_GT(centre, 0.01f) << "poked at the deformer's origin";
    EXPECT_EQ(raised[2 * kDeformSide + 2], 0.0f) << "far from the poke";

    m_ctx.m_time = 0.01f;
    (void)Rippled(image);
    for (float h : Heights())
        ASSERT_EQ(h, 0.0f) << "restarted flat";

    m_ripple->ResetState();
    EXPECT_FALSE(m_ripple->m_solver.m_stateTexture);
    EXPECT_FALSE(m_ripple->m_solver.m_normalMap);
    m_ripple->m_forceInput.ClearNodes();
}

// Of several collision links the last with an image counts, a field giving
// its output copy; only an image plane sets the transform, from the
// deformer's space into the plane's.
TEST_F(FieldWaterRippleGLTest, TheLastCollisionImageCountsAndOnlyAnImagePlaneSetsTheTransform)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    MakeGrids(kDeformSide, kDeformSide, 1);
    ASSERT_NE(m_root->m_outputTarget2D, nullptr);
    D3D11::RenderTargetLease picture = Image(RampImage(8, 8));
    ImagePlaneNode plane;
    plane.SetEndTime(100000);
    plane.m_defaultTexture = picture->m_texture.Get();
    plane.m_worldMatrix.SetIdentity();
    plane.m_worldMatrix.m[3][0] = 2.0f;
    m_ctx.m_worldMatrix.SetIdentity();

    m_ripple->m_collisionInput.AddNode(&plane);
    m_ripple->m_collisionInput.AddNode(m_root.get());
    FieldWaterRippleAffectorNode::Collision got = m_ripple->ChooseCollision(m_ctx);
    EXPECT_EQ(got.texture, m_root->m_outputTarget2D->m_texture.Get());
    EXPECT_FLOAT_EQ(got.transform.m[3][0], -2.0f) << "the plane set it";

    m_ripple->m_collisionInput.ClearNodes();
    m_ripple->m_collisionInput.AddNode(m_root.get());
    got = m_ripple->ChooseCollision(m_ctx);
    EXPECT_EQ(got.texture, m_root->m_outputTarget2D->m_texture.Get());
    EXPECT_FLOAT_EQ(got.transform.m[3][0], 0.0f) << "identity without a plane";

    m_ripple->m_collisionInput.AddNode(&plane);
    got = m_ripple->ChooseCollision(m_ctx);
    EXPECT_EQ(got.texture, picture->m_texture.Get());
    m_ripple->m_collisionInput.ClearNodes();
}

} // namespace
} // namespace Halvenmark::Fwd
