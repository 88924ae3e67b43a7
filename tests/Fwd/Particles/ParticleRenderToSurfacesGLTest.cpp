/*
 * Runs the surface-painting particle renderer against a small hand-filled layer and checks the
 * picture against a CPU model of the same marks. A test sets the renderer's parameters and places
 * particles, then Paint rebuilds the layer, uploads the particles, builds the grid, paints and
 * reads the image back. Expected reads the same m_particles and the same renderer fields, so a
 * parameter set on the renderer changes both sides at once. The half size of the grid is the
 * exception: m_gridHalfSize must be kept in step with the bounds node by hand. The last two tests
 * bypass Paint, one to use multisampled targets and one to let a scene's own frame drive the
 * renderer.
 */
#include "Fwd/Particles/Renderers/ParticleGPURenderToSurfacesNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "D3D11/DepthStencil.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/Particles/ParticleRenderTestSupport.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Scene.h"
#include "Scenegraph/TestNodes.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Scenegraph/Graph/Node.h"

// The render-to-surfaces renderer on the software rasteriser: a layer whose
// G-buffer the test writes (a plane at z = 0 facing the camera, its left
// half object 1, its right half object 2), particles on the plane, and the
// painted image compared pixel by pixel with a CPU evaluation of the same
// footprints over the same grid cells.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

// The grid test fills slots up to 39, so the capacity has to stay above that.
constexpr uint32_t kSurfaceSystemCapacity = 64;
// Over a view two units wide this makes pixels 0.0625 apart; the footprint sizes and pixel columns
// in the tests are chosen for that spacing.
constexpr uint32_t kLayerSize = 32;
// Absolute difference allowed per channel; the colours reach the GPU as half floats, so exact
// equality can't be expected.
constexpr float kImageTolerance = 0.002f;
// What the colour images hold before painting. It isn't zero, so a cleared or unwritten image is
// told apart from an unpainted one.
constexpr float kBase = 0.1f;

// Pixel centres of the layer through the test camera.
float CentreX(uint32_t x)
{
    // Column 0 gives -0.96875, column 16 gives 0.03125 and column 31 gives 0.96875, so no centre
    // lies on the border between the two objects at x = 0.
    return (float(x) + 0.5f) / float(kLayerSize) * 2.0f - 1.0f;
}
float CentreY(uint32_t y)
{
    // Row 0 is the top of the image, hence the flip: it gives +0.96875.
    return 1.0f - (float(y) + 0.5f) / float(kLayerSize) * 2.0f;
}

// Four packed floats, the layout of an R32G32B32A32_Float texel, so that vectors of it can be
// uploaded and read back as raw bytes.
struct Pixel
{
    float r, g, b, a;
};

// Owns the renderer, the layer and the two objects that the render manager is told about, and
// holds the CPU reference beside them, so that a test needs little more than particles and
// settings.
class ParticleRenderToSurfacesGLTest : public Test::ParticleRenderGLTest
{
protected:
    void SetUp() override
    {
        ParticleRenderGLTest::SetUp();
        // The base SetUp returns early in these cases, but that return leaves only the base
        // method, so the condition has to be tested again before anything touches the device.
        if (IsSkipped() || NoDevice())
            return;
        m_renderer = std::make_unique<ParticleGPURenderToSurfacesNode>();
        ASSERT_NE(m_renderer->GetBuiltInShader(), nullptr);
        // Comparing the error text with an empty string puts the shader's message in the test
        // output when it fails to build.
        ASSERT_EQ(m_renderer->GetBuiltInShader()->GetLastError(), "");
        MakeSystem(kSurfaceSystemCapacity);
        // Cells of half a unit: the grid spans -16 .. 16.
        m_bounds.m_worldMatrix.m[0][0] = m_bounds.m_worldMatrix.m[1][1] = m_bounds.m_worldMatrix.m[2][2] = 16.0f;
        m_renderer->m_boundsNode.AddNode(&m_bounds);
        // Ties each node to the index the G-buffer stores: m_objects[0] becomes object 1 and
        // m_objects[1] object 2. This is how a node in m_affectedObjects can be matched with the
        // pixels that belong to it.
        for (int i = 0; i < 2; ++i)
        {
            m_elements[i].m_node = &m_objects[i];
            m_elements[i].m_renderLayer = &m_layer;
            m_elements[i].m_state.m_transformHead.m_objectIndex = i + 1;
            m_manager->m_meshElements.Add(&m_elements[i]);
        }
        m_manager->AddRenderLayer(&m_layer);
        m_ctx.m_timeStep = 1.0f / 30.0f;
    }

    // Undoes SetUp from the outside in: the manager was given addresses of fixture members, so its
    // lists are emptied first, then the targets and the renderer go while the base fixture's
    // device is still up.
    void TearDown() override
    {
        // Null when SetUp stopped early.
        if (m_manager)
        {
            m_manager->m_meshElements.Clear();
            m_manager->m_renderLayers.Clear();
        }
        m_layer.ReleaseTargets();
        m_renderer.reset();
        ParticleRenderGLTest::TearDown();
    }

    // Overwrites a whole target, so `pixels` must hold kLayerSize squared entries; a row is 32 *
    // 16 = 512 bytes. The target must be single-sampled, since UpdateSubresource can't write a
    // multisampled texture.
    void Fill(D3D11::RenderTarget* target, const std::vector<Pixel>& pixels)
    {
        m_context->UpdateSubresource(target->m_texture->m_texture.Get(), 0, nullptr, pixels.data(),
                                     kLayerSize * sizeof(Pixel), 0);
    }

    // The layer's targets with the plane's G-buffer, from the cache as the
    // frame's layers take them.
    void MakeLayer(bool worldPositions)
    {
        // Paint may run several times in one test with different choices; releasing first keeps a
        // world position target of an earlier call from standing in for the depth this call asks
        // for.
        m_layer.ReleaseTargets();
        for (D3D11::RenderTargetLease* slot : {&m_layer.m_normalTarget, &m_layer.m_bakedLightingTarget,
                                               &m_layer.m_colourTarget, &m_layer.m_compositionBuffer,
                                               &m_layer.m_bakedShadowTarget})
            m_layer.AllocateTarget(*slot, kLayerSize, kLayerSize, Format::R32G32B32A32_Float, 1, nullptr);
        std::vector<Pixel> normals(kLayerSize * kLayerSize, Pixel{0, 0, -1, 0});
        std::vector<Pixel> codes(kLayerSize * kLayerSize), positions(kLayerSize * kLayerSize);
        // Expected never changes alpha, so 0.75 has to come through painting untouched.
        std::vector<Pixel> base(kLayerSize * kLayerSize, Pixel{kBase, kBase, kBase, 0.75f});
        // Columns 0 to 15 get code 2 for object 1 and columns 16 to 31 code 3 for object 2, the
        // same split that Expected makes.
        for (uint32_t y = 0; y < kLayerSize; ++y)
            for (uint32_t x = 0; x < kLayerSize; ++x)
            {
                // Object i's mask bit + 1.
                codes[y * kLayerSize + x] = Pixel{0, 0, 0, x < kLayerSize / 2 ? 2.0f : 3.0f};
                positions[y * kLayerSize + x] = Pixel{CentreX(x), CentreY(y), 0.0f, 1.0f};
            }
        Fill(m_layer.m_normalTarget, normals);
        Fill(m_layer.m_bakedLightingTarget, codes);
        Fill(m_layer.m_colourTarget, base);
        Fill(m_layer.m_compositionBuffer, base);
        Fill(m_layer.m_bakedShadowTarget, base);
        // The layer gets either stored positions or a depth buffer, not both, so each choice
        // exercises its own way of finding the surface point.
        if (worldPositions)
        {
            m_layer.AllocateTarget(m_layer.m_worldPositionTarget, kLayerSize, kLayerSize, Format::R32G32B32A32_Float, 1,
                                   nullptr);
            Fill(m_layer.m_worldPositionTarget, positions);
        }
        else
        {
            // Depth 0.5 is view depth 0 through the test camera.
            m_layer.AllocateDepth(m_layer.m_depthStencil, kLayerSize, kLayerSize, 1, nullptr);
            ASSERT_NE(m_layer.m_depthStencil, nullptr);
            // The camera's depth range is -10 to 10, so the plane z = 0 lands at (0 + 10) / 20 =
            // 0.5.
            m_layer.m_depthStencil->Clear(0.5f);
        }
    }

    // Leaves remaining life at Place's default of 0.5 and total life as it was, so an otherwise
    // untouched particle has an age of 0.5.
    void PlaceOnPlane(uint32_t slot, float x, float y, const float colour[4])
    {
        Place(slot, x, y, 0.0f);
        std::copy(colour, colour + 4, m_particles[slot].colour);
    }

    // Uploads the particles (colours as shaded colours), builds the grid
    // and paints, then reads the image the output target names.
    std::vector<Pixel> Paint(bool worldPositions = true)
    {
        // A fresh layer for each call, so marks of an earlier Paint don't add up with this one.
        MakeLayer(worldPositions);
        UploadParticles();
        // UploadParticles fills the shaded colours with ones, so this second upload must follow
        // it. PackHalf4 turns four floats into two 32-bit words, hence the factor of two.
        std::vector<uint32_t> shaded(m_particles.size() * 2);
        for (size_t i = 0; i < m_particles.size(); ++i)
            ShaderStructures::PackHalf4(m_particles[i].colour, &shaded[i * 2]);
        Upload(m_buffers->m_shadedColour, shaded);
        m_renderer->PrepareRenderStage1(m_ctx, m_buffers.get());
        m_renderer->PostLightingRender(m_ctx, m_manager.get());
        // Looked up after painting because the renderer replaces the layer's target with another
        // one; a pointer taken earlier would name the old image.
        D3D11::RenderTarget* image = m_renderer->m_outputTarget == ParticleGPURenderToSurfacesNode::kAlbedo
                                         ? m_layer.m_colourTarget
                                         : m_renderer->m_outputTarget == ParticleGPURenderToSurfacesNode::kBakedShadow
                                               ? m_layer.m_bakedShadowTarget
                                               : m_layer.m_compositionBuffer;
        // Done before PostRender, while the renderer still holds this frame's grid.
        if (m_checkIndexList)
            ExpectIndexList();
        const std::vector<uint8_t> bytes = Read(*image->m_texture);
        std::vector<Pixel> pixels(kLayerSize * kLayerSize);
        // If fewer bytes come back than expected, the remaining pixels stay 0, which differs from
        // kBase and fails the comparison.
        std::memcpy(pixels.data(), bytes.data(), std::min(bytes.size(), pixels.size() * sizeof(Pixel)));
        m_renderer->PostRender(m_ctx, m_manager.get());
        return pixels;
    }

    // The grid's index list holds each particle that takes part once for
    // each of its eight cells that lies inside the grid, and nothing else.
    void ExpectIndexList()
    {
        std::vector<uint32_t> expected;
        for (uint32_t i = 0; i < m_particles.size(); ++i)
        {
            const Fwd::Test::TestParticle& p = m_particles[i];
            // Written as negated comparisons so that a NaN is left out too. The particle's colour
            // alpha serves as the shaded alpha here because Paint uploads it as such.
            if (!(p.position.w > 0.0f) || !(p.colour[3] > 0.0f))
                continue;
            const float coordinates[3] = {p.position.x, p.position.y, p.position.z};
            uint32_t inside[3] = {0, 0, 0};
            bool inGrid = true;
            for (int axis = 0; axis < 3; ++axis)
            {
                // Maps the grid's extent to 0..1 with the upper edge excluded: in the unit grid
                // 0.52 gives 0.76, while 1.2 gives 1.1 and drops the particle.
                const float g = coordinates[axis] / m_gridHalfSize * 0.5f + 0.5f;
                inGrid = inGrid && g >= 0.0f && g < 1.0f;
                // The lower of the two cells whose centres bracket the particle. For g = 0.76 that
                // is 48.64 - 0.5, so cell 48, and 49 is its neighbour. The clamp matters for a
                // coordinate below the grid, which still passes through here and must not be a
                // negative float converted to unsigned.
                const uint32_t base = uint32_t(std::max(g * 64.0f - 0.5f, 0.0f));
                // At 0.995 in the unit grid the base is 63 and cell 64 doesn't exist, so this axis
                // contributes one cell instead of two.
                inside[axis] = base + 1 < 64 ? 2 : 1;
            }
            // One entry per cell, so a particle away from the upper borders appears 2 * 2 * 2 = 8
            // times. Going through i in order leaves `expected` sorted.
            if (inGrid)
                expected.insert(expected.end(), inside[0] * inside[1] * inside[2], i);
        }
        ASSERT_NE(m_renderer->GetParticleIndexBuffer(), nullptr);
        std::vector<uint32_t> list = ReadBuffer<uint32_t>(m_renderer->GetParticleIndexBuffer());
        ASSERT_GE(list.size(), expected.size());
        // The buffer may be larger than the list, so just the leading entries are compared. They
        // are sorted because the order in which the GPU wrote them isn't part of the check.
        list.resize(expected.size());
        std::sort(list.begin(), list.end());
        EXPECT_EQ(list, expected);
    }

    // The CPU evaluation: the cells a particle enters, the cell under each
    // pixel, and the footprint of a white texture.
    uint32_t Cell(float world) const
    {
        // Index along one axis of the cell holding a surface coordinate, valid for points inside
        // the grid. In the 32 unit grid, x = 0.03125 gives 32.06 and so cell 32.
        return uint32_t((world / m_gridHalfSize * 0.5f + 0.5f) * 64.0f);
    }
    // Works per axis, with the same base cell as ExpectIndexList. With half size 16 a particle at
    // 0.02 has base 31, so it reaches cells 31 and 32, that is surfaces from -0.5 up to 0.5.
    bool Reaches(float particle, float surface) const
    {
        const float g = particle / m_gridHalfSize * 0.5f + 0.5f;
        if (g < 0.0f || g >= 1.0f)
            return false;
        const uint32_t base = uint32_t(std::max(g * 64.0f - 0.5f, 0.0f));
        const uint32_t cell = Cell(surface);
        // No test for cell 64 is needed: a surface point inside the grid never has that index.
        return cell == base || cell == base + 1;
    }

    // Evaluates one pixel from scratch. Bit n of affectedMask stands for object n, so 1u << 1
    // paints the left half alone and ~0u paints both.
    Pixel Expected(uint32_t x, uint32_t y, uint32_t affectedMask) const
    {
        Pixel out{kBase, kBase, kBase, 0.75f};
        const uint32_t object = x < kLayerSize / 2 ? 1 : 2;
        if (((affectedMask >> object) & 1u) == 0)
            return out;
        const float px = CentreX(x), py = CentreY(y);
        const float particleAlpha = m_renderer->m_particleAlpha.m_currentValue;
        const float size = m_renderer->m_particleSize.m_currentValue;
        for (const Fwd::Test::TestParticle& p : m_particles)
        {
            const float alpha = p.colour[3];
            if (!(p.position.w > 0.0f) || !(alpha * particleAlpha > 0.0f))
                continue;
            // The cells can cut a footprint short: a mark of radius 0.48 at x = 0.1 would extend
            // to 0.58 but stops at the cell border at 0.5. The plane's own z is 0.
            if (!Reaches(p.position.x, px) || !Reaches(p.position.y, py) || !Reaches(p.position.z, 0.0f))
                continue;
            // The slot number seeds the random values, so moving a particle to another slot
            // changes its look. The subtraction needs the loop variable to be a reference into
            // m_particles.
            const uint32_t k = uint32_t(&p - m_particles.data());
            const float luminance = 1.0f + m_renderer->m_luminanceRandomness.m_currentValue * UnitRandom(2 * k + 6531);
            // Alpha shrinks the footprint as well as fading it: size 0.5 with alpha 0.8 gives a
            // radius of 0.4 when there is no size randomness.
            const float radius =
                size * alpha * (1.0f + m_renderer->m_sizeRandomness.m_currentValue * UnitRandom(3 * k + 123181));
            const float dx = p.position.x - px;
            const float d = std::hypot(dx, p.position.y - py, p.position.z);
            // Runs from 0 at the particle to 1 at the rim and beyond, where the weight below
            // becomes 0.
            const float f = std::clamp(d / radius, 0.0f, 1.0f);
            float texel[4] = {1, 1, 1, 1};
            // dx points from the pixel to the particle, so u is near 1 at the left rim and falls
            // to 0 at the right one.
            TexelAt(k, p, dx / radius * 0.5f + 0.5f, texel);
            // The fall-off is flat near the middle and steep at the rim: halfway out, f = 0.5
            // still leaves 1 - 0.0625 = 0.9375.
            const float w = (1.0f - f * f * f * f) * particleAlpha * alpha * texel[3];
            const float colour[3] = {p.colour[0] * luminance * texel[0], p.colour[1] * luminance * texel[1],
                                     p.colour[2] * luminance * texel[2]};
            const float add[3] = {colour[0] * w, colour[1] * w, colour[2] * w};
            // Both modes start from kBase and give the same result in whatever order the marks are
            // drawn. With max, a mark darker than the base leaves no trace.
            if (m_renderer->m_blendMax)
            {
                out.r = std::max(out.r, add[0]);
                out.g = std::max(out.g, add[1]);
                out.b = std::max(out.b, add[2]);
            }
            else
            {
                out.r += add[0];
                out.g += add[1];
                out.b += add[2];
            }
        }
        return out;
    }

    // u(x) of the shaders: the integer hash over 2^31, minus 1.
    static float UnitRandom(uint32_t n)
    {
        // A hash of 0 gives -1 and one of 2^30 gives -0.5; with a randomness of 0.5 the latter
        // scales brightness by 0.75. A hash that isn't negative can therefore dim or shrink a mark
        // but not brighten or enlarge it.
        return float(ShaderStructures::IRand(int32_t(n))) / 2147483648.0f - 1.0f;
    }

    // The test's one-row texture, sampled linearly and clamped at u (the
    // footprint's x, the tangent running along +x on the plane), in the
    // particle's frame when the texture is animated.
    void TexelAt(uint32_t k, const Fwd::Test::TestParticle& p, float u, float out[4]) const
    {
        // Leaves the caller's white texel in place.
        if (m_texels.empty())
            return;
        const uint32_t frames = uint32_t(m_renderer->TextureFrameCount());
        if (frames > 1)
        {
            // Age is the life used up. At a rate of 1.5, life 0.5 of 1 gives 0.75 and frame 0,
            // while life 0.3 gives 1.05 and frame 1.
            const float age = std::max(p.totalLife - p.position.w, 0.0f);
            const uint32_t start = m_renderer->m_randomiseFrame ? uint32_t(ShaderStructures::IRand(int32_t(k) + 1337)) % frames : 0;
            const uint32_t frame =
                (start + uint32_t(std::max(int32_t(age * m_renderer->m_textureAnimationRate.m_currentValue), 0))) %
                frames;
            // Squeezes u into the frame's column: with two columns, u = 0.25 in frame 1 becomes (1
            // + 0.25) / 2 = 0.625. Only the column is needed, as the texture has a single row.
            u = (float(frame % uint32_t(m_renderer->m_framesX)) + std::clamp(u, 0.0f, 1.0f)) /
                float(m_renderer->m_framesX);
        }
        const float width = float(m_texels.size() / 4);
        // Texel centres lie at half positions: u = 0.625 over eight texels gives 4.5, an even mix
        // of texels 4 and 5. The clamp covers the ends of the whole row, not of a frame, so
        // samples at the inner frame border mix in the neighbouring frame.
        const float x = std::clamp(u * width - 0.5f, 0.0f, width - 1.0f);
        const uint32_t a = uint32_t(x), b = std::min(a + 1, uint32_t(width) - 1);
        const float t = x - float(a);
        for (int c = 0; c < 4; ++c)
            out[c] = (float(m_texels[a * 4 + c]) * (1.0f - t) + float(m_texels[b * 4 + c]) * t) / 255.0f;
    }

    void ExpectImage(const std::vector<Pixel>& pixels, uint32_t affectedMask, float tolerance = kImageTolerance) const
    {
        // Uses EXPECT so that one run reports each differing pixel, with its position from the
        // trace.
        for (uint32_t y = 0; y < kLayerSize; ++y)
            for (uint32_t x = 0; x < kLayerSize; ++x)
            {
                const Pixel want = Expected(x, y, affectedMask);
                const Pixel& got = pixels[y * kLayerSize + x];
                SCOPED_TRACE(::testing::Message() << "pixel " << x << ", " << y);
                EXPECT_NEAR(got.r, want.r, tolerance);
                EXPECT_NEAR(got.g, want.g, tolerance);
                EXPECT_NEAR(got.b, want.b, tolerance);
                EXPECT_NEAR(got.a, want.a, tolerance);
            }
    }

    // Counts pixels by their red channel alone, so a test that relies on it needs particles whose
    // colour has red in it.
    static uint32_t Changed(const std::vector<Pixel>& pixels)
    {
        uint32_t changed = 0;
        for (const Pixel& p : pixels)
            changed += std::fabs(p.r - kBase) > 1e-4f ? 1 : 0;
        return changed;
    }

    std::unique_ptr<ParticleGPURenderToSurfacesNode> m_renderer;
    Scenegraph::Node m_bounds;
    Scenegraph::Node m_objects[2];
    // The manager keeps the addresses of these and of m_layer, which is why TearDown empties its
    // lists.
    MeshRenderElement m_elements[2];
    RenderLayer m_layer;
    // Half the edge of the grid's cube: the bounds node's scale.
    float m_gridHalfSize = 16.0f;
    // Makes Paint also read back and check the grid's index list.
    bool m_checkIndexList = false;
    // RGBA8 texels of the test's texture, one row; empty for white.
    std::vector<uint8_t> m_texels;
};

// Unequal channels expose a swapped order, and the alpha below 1 shows whether it scales both the
// radius and the weight.
const float kOrange[4] = {1.0f, 0.5f, 0.25f, 0.8f};

TEST_F(ParticleRenderToSurfacesGLTest, AFootprintPaintsOnlyTheAffectedObjectsPixels)
{
    if (NoDevice())
        GTEST_SKIP();
    // With alpha 0.8 the radius is 0.4, so the mark around x = 0.02 covers both objects and the
    // mask has something to cut off.
    m_renderer->m_particleSize.m_currentValue = 0.5f;
    m_renderer->m_affectedObjects.AddNode(&m_objects[0]);
    PlaceOnPlane(3, 0.02f, 0.03f, kOrange);
    const std::vector<Pixel> pixels = Paint();
    EXPECT_GT(Changed(pixels), 20u);
    // Bit 1 is the object index SetUp gave to the element of m_objects[0].
    ExpectImage(pixels, 1u << 1);
    // The right half, object 2, stays as it was.
    for (uint32_t y = 0; y < kLayerSize; ++y)
        EXPECT_FLOAT_EQ(pixels[y * kLayerSize + kLayerSize / 2 + 1].r, kBase);
    m_renderer->m_affectedObjects.ClearNodes();
}

TEST_F(ParticleRenderToSurfacesGLTest, WithNoObjectConnectedEverySurfaceIsPainted)
{
    if (NoDevice())
        GTEST_SKIP();
    m_renderer->m_particleSize.m_currentValue = 0.5f;
    PlaceOnPlane(3, 0.02f, 0.03f, kOrange);
    const float blue[4] = {0.0f, 0.2f, 1.0f, 1.0f};
    // Its radius of 0.5 overlaps the orange mark, so pixels covered by both check the sum.
    PlaceOnPlane(9, 0.21f, -0.1f, blue);
    const std::vector<Pixel> pixels = Paint();
    ExpectImage(pixels, ~0u);
    // Column 17 belongs to object 2. The blue particle has no red, so the rise in red here comes
    // from the orange one.
    EXPECT_GT(pixels[16 * kLayerSize + 17].r, kBase);
}

// Max blending keeps the brightest mark instead of the sum; the surface
// point reconstructed from depth finds the same marks as the stored one.
TEST_F(ParticleRenderToSurfacesGLTest, MaxBlendAndDepthReconstructionMatchTheReference)
{
    if (NoDevice())
        GTEST_SKIP();
    m_renderer->m_particleSize.m_currentValue = 0.6f;
    // The two centres are only 0.08 apart, so nearly everywhere the sum and the maximum differ by
    // far more than the tolerance.
    PlaceOnPlane(3, 0.02f, 0.03f, kOrange);
    PlaceOnPlane(4, 0.1f, 0.05f, kOrange);
    for (bool worldPositions : {true, false})
    {
        for (uint8_t max : {0, 1})
        {
            SCOPED_TRACE(::testing::Message() << "world positions " << worldPositions << ", max " << int(max));
            m_renderer->m_blendMax = max;
            ExpectImage(Paint(worldPositions), ~0u);
        }
    }
}

// Only particles inside the grid's volume count, and a particle reaches
// only surface points of the cells around it; a dead particle or one of
// shaded alpha 0 reaches none.
TEST_F(ParticleRenderToSurfacesGLTest, OnlyLivingVisibleParticlesInsideTheGridPaint)
{
    if (NoDevice())
        GTEST_SKIP();
    // `bounds` selects the 32 unit grid of the bounds node; without it the grid spans -1 to 1.
    struct Case
    {
        const char* name;
        bool bounds;
        float x, y, life, alpha;
        bool paints;
    };
    const Case cases[] = {
        {"inside", true, 0.02f, 0.03f, 0.5f, 0.8f, true},
        {"dead", true, 0.02f, 0.03f, 0.0f, 0.8f, false},
        {"shaded alpha 0", true, 0.02f, 0.03f, 0.5f, 0.0f, false},
        {"unit grid, inside", false, 0.52f, 0.013f, 0.5f, 0.8f, true},
        {"unit grid, outside", false, 1.2f, 0.013f, 0.5f, 0.8f, false},
        // Its upper neighbours would be cell 64, outside the grid's
        // textures: they are skipped, and the list keeps every other entry.
        {"unit grid, another in the last cell's upper half", false, 0.52f, 0.013f, 0.5f, 0.8f, true},
    };
    m_renderer->m_particleSize.m_currentValue = 0.5f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // SetUp connected the bounds node and an earlier case may have too, so each case starts
        // from none.
        m_renderer->m_boundsNode.ClearNodes();
        if (c.bounds)
            m_renderer->m_boundsNode.AddNode(&m_bounds);
        m_particles.assign(kSurfaceSystemCapacity, Fwd::Test::TestParticle{});
        const float colour[4] = {1.0f, 1.0f, 1.0f, c.alpha};
        PlaceOnPlane(5, c.x, c.y, colour);
        m_particles[5].position.w = c.life;
        // The case is recognised by its name, so renaming it would drop the extra particles.
        if (std::string(c.name).find("last cell") != std::string::npos)
        {
            const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            // Slightly off the plane, so that the surface looks up the cells
            // whose blocks come first.
            m_particles[5].position.z = 0.02f;
            // In x and y these thirty particles lie in cell 63 and have no upper neighbour; in z
            // they have two cells. That makes 2 entries each, which with the 8 of particle 5 gives
            // a list of 68.
            for (uint32_t slot = 10; slot < 40; ++slot)
            {
                PlaceOnPlane(slot, 0.995f, 0.996f - 0.0001f * float(slot), white);
                m_particles[slot].position.z = 0.02f;
            }
        }
        // The reference has no access to the bounds node, so its half size must be switched along
        // with it.
        m_gridHalfSize = c.bounds ? 16.0f : 1.0f;
        m_checkIndexList = true;
        const std::vector<Pixel> pixels = Paint();
        // Cells of the unit grid are 1/32 wide, finer than the pixel spacing of 1/16, so the
        // particle at 0.52, 0.013 reaches just one pixel, column 24 of row 16. That is why any
        // change at all counts.
        if (c.paints)
            EXPECT_GT(Changed(pixels), 0u);
        else
            EXPECT_EQ(Changed(pixels), 0u);
        ExpectImage(pixels, ~0u);
    }
}

TEST_F(ParticleRenderToSurfacesGLTest, VisibleBelowAThousandthDrawsNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    m_renderer->m_particleSize.m_currentValue = 0.5f;
    PlaceOnPlane(3, 0.02f, 0.03f, kOrange);
    // The limit itself still paints; only values below it are left out.
    const struct
    {
        float visible;
        bool paints;
    } cases[] = {{0.0005f, false}, {0.001f, true}, {1.0f, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.visible);
        m_renderer->m_visible.m_currentValue = c.visible;
        EXPECT_EQ(Changed(Paint()) > 0, c.paints);
    }
}

// Each output target paints its own layer image, which a new cache entry
// replaces; the others stay as they were.
TEST_F(ParticleRenderToSurfacesGLTest, TheOutputTargetChoosesTheLayerImage)
{
    if (NoDevice())
        GTEST_SKIP();
    m_renderer->m_particleSize.m_currentValue = 0.5f;
    PlaceOnPlane(3, 0.02f, 0.03f, kOrange);
    // The loop over `before` and `after` compares an index with the target's value, so both arrays
    // must list the images in the order of these constants.
    for (int32_t target : {ParticleGPURenderToSurfacesNode::kComposite, ParticleGPURenderToSurfacesNode::kBakedShadow,
                           ParticleGPURenderToSurfacesNode::kAlbedo})
    {
        SCOPED_TRACE(target);
        m_renderer->m_outputTarget = target;
        // Paint's steps are spelled out here because the pointers have to be taken between making
        // the layer and painting it.
        MakeLayer(true);
        D3D11::RenderTarget* before[3] = {m_layer.m_compositionBuffer, m_layer.m_bakedShadowTarget,
                                          m_layer.m_colourTarget};
        UploadParticles();
        std::vector<uint32_t> shaded(m_particles.size() * 2);
        for (size_t i = 0; i < m_particles.size(); ++i)
            ShaderStructures::PackHalf4(m_particles[i].colour, &shaded[i * 2]);
        Upload(m_buffers->m_shadedColour, shaded);
        m_renderer->PrepareRenderStage1(m_ctx, m_buffers.get());
        m_renderer->PostLightingRender(m_ctx, m_manager.get());
        D3D11::RenderTarget* after[3] = {m_layer.m_compositionBuffer, m_layer.m_bakedShadowTarget,
                                         m_layer.m_colourTarget};
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(after[i] != before[i], i == target) << i;
        m_renderer->PostRender(m_ctx, m_manager.get());
        // A second, separate pass on a new layer, which checks the contents of the chosen image
        // after the pointers have been checked.
        ExpectImage(Paint(), ~0u);
    }
}

// The footprint samples the particle's texture, in the frame its age and
// the animation rate pick when the texture is animated, and randomises
// each particle's brightness and size.
TEST_F(ParticleRenderToSurfacesGLTest, FootprintsSampleTheirTextureFrameAndRandomiseSizeAndBrightness)
{
    if (NoDevice())
        GTEST_SKIP();
    // Two frames of four texels: red to yellow, then green to blue.
    m_texels = {255, 0, 0, 255, 255, 64, 0, 255, 255, 128, 0, 255, 255, 255, 0, 200,
                0, 255, 0, 255, 0, 200, 64, 255, 0, 128, 128, 255, 0, 0, 255, 160};
    auto texture = Core::MakeRefAdopted(new D3D11::Texture);
    ASSERT_TRUE(texture->Create(8, 1, 1, Format::R8G8B8A8_Unorm, false, m_texels.data(), 32));
    // The local reference owns the texture, so the renderer's pointer is cleared again at the end
    // of the test.
    m_renderer->m_particleTexture = texture.Get();
    m_renderer->m_particleSize.m_currentValue = 0.5f;
    m_renderer->m_luminanceRandomness.m_currentValue = 0.5f;
    m_renderer->m_sizeRandomness.m_currentValue = 0.3f;
    const float white[4] = {1.0f, 1.0f, 1.0f, 0.9f};
    PlaceOnPlane(3, 0.02f, 0.03f, white);
    PlaceOnPlane(4, 0.2f, -0.15f, white);
    // Gives the second particle an age of 0.7 against 0.5 for the first, so at a rate of 1.5 they
    // show different frames.
    m_particles[4].position.w = 0.3f;
    const struct
    {
        const char* name;
        uint8_t animate, randomise;
        // At a rate of 1 both ages still truncate to 0, so in the last case the random start alone
        // decides the frame.
        float rate;
    } cases[] = {{"still", 0, 0, 0.0f}, {"animated", 1, 0, 1.5f}, {"animated from random frames", 1, 1, 1.0f}};
    m_renderer->m_framesX = 2;
    m_renderer->m_framesY = 1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_renderer->m_useTextureAnimation = c.animate;
        m_renderer->m_randomiseFrame = c.randomise;
        m_renderer->m_textureAnimationRate.m_currentValue = c.rate;
        // Without animation the count is 1 even though framesX is 2, and the footprint spans all
        // eight texels.
        EXPECT_EQ(m_renderer->TextureFrameCount(), c.animate ? 2 : 1);
        // Linear filtering weighs texels in steps of 1/256.
        ExpectImage(Paint(), ~0u, 0.008f);
    }
    m_renderer->m_particleTexture = nullptr;
}

// A multisampled layer is painted sample by sample, every sample at its
// pixel's centre: resolved, it matches the single-sampled reference.
TEST_F(ParticleRenderToSurfacesGLTest, AMultisampledLayerIsPaintedPerSample)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kSamples = 4;
    m_layer.ReleaseTargets();
    // Allocated by hand because MakeLayer makes single-sampled targets; their contents come from
    // clears, which do work on multisampled ones.
    for (D3D11::RenderTargetLease* slot : {&m_layer.m_normalTarget, &m_layer.m_bakedLightingTarget,
                                           &m_layer.m_colourTarget, &m_layer.m_compositionBuffer})
    {
        m_layer.AllocateTarget(*slot, kLayerSize, kLayerSize, Format::R32G32B32A32_Float, kSamples, nullptr);
        ASSERT_NE(*slot, nullptr);
    }
    // The whole layer is object 1 here. The comparison below uses a mask with every bit set, so
    // the split by columns in Expected has no effect.
    const float normal[4] = {0, 0, -1, 0}, code[4] = {0, 0, 0, 2.0f}, base[4] = {kBase, kBase, kBase, 0.75f};
    m_context->ClearRenderTargetView(m_layer.m_normalTarget->m_renderTargetView.Get(), normal);
    m_context->ClearRenderTargetView(m_layer.m_bakedLightingTarget->m_renderTargetView.Get(), code);
    m_context->ClearRenderTargetView(m_layer.m_colourTarget->m_renderTargetView.Get(), base);
    m_context->ClearRenderTargetView(m_layer.m_compositionBuffer->m_renderTargetView.Get(), base);
    m_layer.AllocateDepth(m_layer.m_depthStencil, kLayerSize, kLayerSize, kSamples, nullptr);
    ASSERT_NE(m_layer.m_depthStencil, nullptr);
    // No world position target exists in this test, so the surface points come from the
    // multisampled depth.
    m_layer.m_depthStencil->Clear(0.5f);

    m_renderer->m_particleSize.m_currentValue = 0.5f;
    PlaceOnPlane(3, 0.02f, 0.03f, kOrange);
    UploadParticles();
    std::vector<uint32_t> shaded(m_particles.size() * 2);
    for (size_t i = 0; i < m_particles.size(); ++i)
        ShaderStructures::PackHalf4(m_particles[i].colour, &shaded[i * 2]);
    Upload(m_buffers->m_shadedColour, shaded);
    D3D11::RenderTarget* before = m_layer.m_compositionBuffer;
    m_renderer->PrepareRenderStage1(m_ctx, m_buffers.get());
    m_renderer->PostLightingRender(m_ctx, m_manager.get());
    ASSERT_NE(m_layer.m_compositionBuffer, before);
    // The replacement must keep the sample count of the image it replaces.
    EXPECT_EQ(m_layer.m_compositionBuffer->m_desc.sampleDesc.count, kSamples);

    auto resolved = Core::MakeRefAdopted(new D3D11::RenderTarget);
    ASSERT_TRUE(resolved->Create(kLayerSize, kLayerSize, Format::R32G32B32A32_Float, 1));
    // Resolving averages the four samples; as they are meant to be equal, the average is the value
    // a single-sampled layer would have.
    m_context->ResolveSubresource(resolved->m_texture->m_texture.Get(), 0,
                                  m_layer.m_compositionBuffer->m_texture->m_texture.Get(), 0,
                                  Format::R32G32B32A32_Float);
    const std::vector<uint8_t> bytes = Read(*resolved->m_texture);
    std::vector<Pixel> pixels(kLayerSize * kLayerSize);
    std::memcpy(pixels.data(), bytes.data(), std::min(bytes.size(), pixels.size() * sizeof(Pixel)));
    m_renderer->PostRender(m_ctx, m_manager.get());
    EXPECT_GT(Changed(pixels), 20u);
    ExpectImage(pixels, ~0u);
}

// Under a particle system in a scene's own frame loop the renderer's jobs
// run: the grid is built from the cache, every entry goes back by the
// frame's end, and no render element is added.
TEST_F(ParticleRenderToSurfacesGLTest, TheScenesFrameBuildsAndReturnsTheGrid)
{
    if (NoDevice())
        GTEST_SKIP();
    using Scenegraph::Testing::kLongTime;
    Scene scene;
    Scenegraph::Testing::TestCamera camera;
    ParticleGPUNode root;
    ParticleGPUEmitterNode emitter;
    // Sets a long end time on these nodes so that the frames at about one second fall inside their
    // time range.
    for (Scenegraph::BaseNode* node :
         std::vector<Scenegraph::BaseNode*>{&scene.m_root, &root, &emitter, m_renderer.get()})
        node->SetEndTime(kLongTime);
    scene.m_root.AddChild(&camera);
    scene.m_root.AddChild(&root);
    root.AddChild(&emitter);
    emitter.AddChild(m_renderer.get());
    // Called once the renderer hangs below the emitter; the count checked after it shows that the
    // renderer was found.
    root.CreateRenderJobs(ParticleGPUNode::CapacityFromNumParticles(16));
    scene.RebuildTransformPaths();
    ASSERT_EQ(root.m_renderers.GetCount(), 1);
    D3D11::RenderTargetCache* cache = RenderCache();
    ASSERT_NE(cache, nullptr);
    // Recognises the grid's textures in the cache by their size of 64 in all three dimensions.
    auto gridVolumes = [&] {
        int32_t found = 0;
        for (int32_t i = 0; i < cache->m_volumeTextures.GetCount(); ++i)
        {
            const auto* entry = cache->m_volumeTextures[i];
            found += entry->keyWidth == 64 && entry->keyHeight == 64 && entry->keyDepth == 64 ? 1 : 0;
        }
        return found;
    };
    ASSERT_EQ(gridVolumes(), 0);
    RenderContext ctx;
    ctx.m_outputWidth = 16;
    ctx.m_outputHeight = 16;
    // The second frame has to reuse the volumes the first one gave back: the count afterwards is
    // 2, not 4.
    for (int frame = 0; frame < 2; ++frame)
    {
        ctx.m_time = 1.0f + float(frame) / 60.0f;
        scene.RenderScene(ctx, false);
        scene.EndFrame(ctx);
    }
    EXPECT_EQ(gridVolumes(), 2);
    // The renderer must hold no grid between frames, and below no volume in the cache may still be
    // locked.
    EXPECT_EQ(m_renderer->GetGridOffsetTexture(), nullptr);
    for (int32_t i = 0; i < cache->m_volumeTextures.GetCount(); ++i)
        EXPECT_FALSE(cache->m_volumeTextures[i]->IsLocked());
    // The children are locals and a fixture member, so they are unlinked before the locals are
    // destroyed and before TearDown releases the renderer.
    scene.m_root.ClearChildren();
    root.ClearChildren();
    emitter.ClearChildren();
}

} // namespace
} // namespace Halvenmark::Fwd
