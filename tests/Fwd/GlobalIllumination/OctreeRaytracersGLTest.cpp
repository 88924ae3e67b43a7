#include "Fwd/GlobalIllumination/OctreeRaytracers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Core/Math/Matrix.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureArray.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/FrameNodeGLTest.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/GlobalIllumination/BidirectionalPathTracerReference.h"
#include "Fwd/GlobalIllumination/QuadObjectTestSupport.h"
#include "Fwd/GlobalIllumination/TriangleOctree.h"
#include "Fwd/GlobalIllumination/TriangleOctreeNode.h"
#include "Fwd/GlobalIllumination/TriangleOctreeTestSupport.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Particles/TestTriangleShape.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredLightingGBuffer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Fwd/Scene.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Resource/MeshTestHandler.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/SceneFrameCamera.h"

// The two octree ray tracers driven as a frame drives them, on the software
// rasteriser: the camera at the origin looks down +z into a linked octree of
// a few quads, through a G-buffer whose depth the test writes; the traced
// picture is read back from the layer's new composite target.
namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using Texel = std::array<float, 4>;
using Quad = std::array<std::array<float, 3>, 4>;

constexpr uint32_t kSize = 64;
constexpr uint32_t kCentre = kSize / 2;

// The two triangles of a quad, both wound like its corners.
void AddQuad(std::vector<std::array<float, 9>>& out, const Quad& q)
{
    for (const std::array<int, 3>& t : {std::array<int, 3>{0, 1, 2}, std::array<int, 3>{0, 2, 3}})
        out.push_back({q[t[0]][0], q[t[0]][1], q[t[0]][2], q[t[1]][0], q[t[1]][1], q[t[1]][2], q[t[2]][0],
                       q[t[2]][1], q[t[2]][2]});
}

template <class Tracer>
class OctreeRaytracerGLTest : public Test::FrameNodeGLTest<Tracer>
{
protected:
    using Base = Test::FrameNodeGLTest<Tracer>;

    void SetUp() override
    {
        Base::SetUp();
        if (this->NoDevice())
            return;
        this->m_ctx.m_services = RenderServices::Current();
        this->m_ctx.m_nearClip = Fwd::Test::kNear;
        this->m_ctx.m_farClip = Fwd::Test::kFar;
        this->m_ctx.m_view.SetIdentity();
        this->m_ctx.m_projection = Fwd::Test::Projection();
        this->m_ctx.UpdateViewProjection();
        this->Engine().SetViewport(0, 0, kSize, kSize);
        std::vector<ShaderStructures::MaterialProperties> materials(1);
        materials[0].m_colour = Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f);
        materials[0].m_textureIndex = 0xFFFFFFFFu;
        materials[0].m_flag = ShaderStructures::MATERIAL_FLAG_LIT;
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        ASSERT_TRUE(buffer->Create(1, sizeof(ShaderStructures::MaterialProperties), false, false, materials.data()));
        this->m_manager->m_materialBuffer = buffer;
        m_layer = std::make_unique<RenderLayer>();
        this->m_manager->m_renderLayers.Add(m_layer.get());
        auto fill = Core::MakeRefAdopted(new BaseShader());
        ASSERT_TRUE(fill->CreateFromMemory("RaytracerLayerFill.fx", Fwd::Test::kGBufferFillEffect,
                                           std::strlen(Fwd::Test::kGBufferFillEffect), nullptr, nullptr, 0));
        m_fill = fill;
        m_input.AddNode(&m_shape.m_shape);
        m_octreeNode = std::make_unique<TriangleOctreeNode>();
        this->m_node->m_triangleOctreeInput.AddNode(m_octreeNode.get());
        ASSERT_NE(this->m_node->m_shader, nullptr);
    }

    void TearDown() override
    {
        if (this->m_context)
            this->m_context->ClearState();
        if (this->m_node)
        {
            this->m_node->ResetState();
            this->m_node->m_triangleOctreeInput.ClearNodes();
        }
        if (this->m_manager)
        {
            this->m_manager->m_renderLayers.Clear();
            this->m_manager->m_materialBuffer = nullptr;
        }
        m_layer.reset();
        this->m_node.reset();
        m_octreeNode.reset();
        m_input.ClearNodes();
        m_shape.Clear();
        m_fill = nullptr;
        this->m_manager.reset();
        Base::TearDown();
    }

    void Build(const std::vector<std::array<float, 9>>& triangles)
    {
        m_shape.SetTriangles(triangles);
        this->m_ctx.m_worldMatrix.SetIdentity();
        ASSERT_TRUE(m_octreeNode->GetTriangleOctree()->Generate(this->m_ctx, &m_input, true, false));
    }

    // The view depth of each pixel (0 for the background) as the G-buffer's
    // depth, and a float composite target to be replaced.
    template <typename ViewDepth>
    void WriteDepth(ViewDepth viewDepth)
    {
        Fwd::Test::GBuffer g;
        g.width = g.height = kSize;
        g.texels.assign(size_t(kSize) * kSize * 16, 0.0f);
        const float q = Fwd::Test::kFar / (Fwd::Test::kFar - Fwd::Test::kNear);
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
            {
                const float z = viewDepth(x, y);
                float* t = g.At(x, y, 0);
                t[6] = -1.0f;
                t[12] = z > 0.0f ? q - Fwd::Test::kNear * q / z : 1.0f;
            }
        ASSERT_TRUE(Fwd::Test::FillGBuffer(g, *m_layer, *m_fill, this->Engine()));
        m_layer->m_compositionBuffer = this->Cache().LeaseRenderTarget(kSize, kSize, Format::R32G32B32A32_Float, 1);
        ASSERT_TRUE(m_layer->m_compositionBuffer);
        m_layer->m_compositionBuffer->Clear(0.5f, 0.5f, 0.5f, 0.5f);
    }

    // The world direction (z = 1) of a pixel's eye ray.
    static std::array<float, 3> EyeDirection(uint32_t x, uint32_t y)
    {
        const float nx = float(x) / float(kSize) * 2.0f - 1.0f;
        const float ny = float(y) / float(kSize) * 2.0f - 1.0f;
        return {nx / 1.2f, -ny / 1.6f, 1.0f};
    }

    void WhiteSky()
    {
        auto sky = Core::MakeRefAdopted(new D3D11::TextureArray());
        const uint32_t white = 0xFFFFFFFFu;
        ASSERT_TRUE(sky->CreateDefaultCube(&white, Format::R8G8B8A8_Unorm));
        this->m_node->m_emptySkybox = sky;
    }

    // A sky of one colour per cube face (+x red, -x green, +y blue, then
    // yellow, cyan, magenta).
    void SkyOfSixColours()
    {
        auto sky = Core::MakeRefAdopted(new D3D11::TextureArray());
        ASSERT_TRUE(sky->CreateDefaultCube(nullptr, Format::R8G8B8A8_Unorm));
        const uint32_t colours[6] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF00FFFFu, 0xFFFFFF00u, 0xFFFF00FFu};
        for (uint32_t face = 0; face < 6; ++face)
            this->m_context->UpdateSubresource(sky->m_texture.Get(), face, nullptr, &colours[face], 4, 4);
        this->m_node->m_emptySkybox = sky;
    }

    std::vector<Texel> Picture()
    {
        const D3D11::RenderTarget* target = m_layer->m_compositionBuffer.Get();
        if (!target)
            return {};
        const std::vector<uint8_t> bytes = this->Read(*target->m_texture);
        std::vector<Texel> out(size_t(kSize) * kSize);
        std::memcpy(out.data(), bytes.data(), std::min(bytes.size(), out.size() * sizeof(Texel)));
        return out;
    }

    void Frame() { this->m_node->RenderRays(this->m_ctx, this->m_manager.get()); }

    // One frame over `triangles` with every pixel background (the mirror
    // tracer starts from the eye, not from the depth), under a white sky or
    // one of six colours.
    std::vector<Texel> TraceUnderSky(const std::vector<std::array<float, 9>>& triangles, bool sixColours)
    {
        Build(triangles);
        WriteDepth([](uint32_t, uint32_t) { return 0.0f; });
        if (sixColours)
            SkyOfSixColours();
        else
            WhiteSky();
        Frame();
        return Picture();
    }

    Test::TestTriangleShape m_shape;
    ObjectNodeInput m_input{"Objects", Core::kManyLinkInput};
    std::unique_ptr<TriangleOctreeNode> m_octreeNode;
    std::unique_ptr<RenderLayer> m_layer;
    Core::Ref<BaseShader> m_fill;
};

using CSGRaytracerGLTest = OctreeRaytracerGLTest<CSGRaytracer>;
using TransparencyRaytracerGLTest = OctreeRaytracerGLTest<TransparencyRaytracer>;

// A mirror box at z 0.4..0.8 in front of the camera: its faces turned out.
std::vector<std::array<float, 9>> MirrorBox()
{
    std::vector<std::array<float, 9>> out;
    const float l = -0.2f, r = 0.2f, n = 0.4f, f = 0.8f;
    AddQuad(out, {{{l, l, n}, {l, r, n}, {r, r, n}, {r, l, n}}});
    AddQuad(out, {{{l, l, f}, {r, l, f}, {r, r, f}, {l, r, f}}});
    AddQuad(out, {{{l, l, n}, {l, l, f}, {l, r, f}, {l, r, n}}});
    AddQuad(out, {{{r, l, n}, {r, r, n}, {r, r, f}, {r, l, f}}});
    AddQuad(out, {{{l, l, n}, {r, l, n}, {r, l, f}, {l, l, f}}});
    AddQuad(out, {{{l, r, n}, {l, r, f}, {r, r, f}, {r, r, n}}});
    return out;
}

// The box seen head on reflects the sky straight back: white in its middle,
// with a white sky; black with none (the escaping paths end black), and
// black beside it either way, where the primary rays hit nothing.
TEST_F(CSGRaytracerGLTest, MirrorBoxShowsTheSkyOnlyWhereItIsHit)
{
    if (NoDevice())
        GTEST_SKIP();
    Build(MirrorBox());
    for (bool sky : {false, true})
    {
        WriteDepth([](uint32_t, uint32_t) { return 0.0f; });
        if (sky)
            WhiteSky();
        Frame();
        const std::vector<Texel> picture = Picture();
        ASSERT_EQ(picture.size(), size_t(kSize) * kSize);
        // Beside the middle: the middle ray runs along the diagonal where
        // the front face's two triangles meet.
        const Texel& centre = picture[kCentre * kSize + kCentre + 4];
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_NEAR(centre[c], sky ? 1.0f : 0.0f, 1e-2f) << "sky " << sky;
            EXPECT_EQ(picture[0][c], 0.0f) << "sky " << sky;
            EXPECT_EQ(picture[2 * kSize + 2][c], 0.0f) << "sky " << sky;
        }
    }
    EXPECT_EQ(m_node->m_renderCount, 2u);
}

// The camera inside a closed mirror box whose faces look inwards: every
// path still meets a mirror at its third bounce, where it takes the sky
// instead of going on. Without a skybox every pixel ends black; with a
// white one every pixel is white.
TEST_F(CSGRaytracerGLTest, ThirdBouncePathsTakeTheSkyAndEndBlackWithoutOne)
{
    if (NoDevice())
        GTEST_SKIP();
    std::vector<std::array<float, 9>> inward;
    for (const std::array<float, 9>& t : MirrorBox())
    {
        std::array<float, 9> flipped = t;
        for (int c = 0; c < 9; ++c)
            flipped[c] = t[c] * 2.5f - (c % 3 == 2 ? 1.5f : 0.0f);
        // Corners 1 and 2 swapped: the face turns inwards.
        for (int c = 0; c < 3; ++c)
            std::swap(flipped[3 + c], flipped[6 + c]);
        inward.push_back(flipped);
    }
    for (bool sky : {false, true})
    {
        m_node->ResetState();
        Build(inward);
        WriteDepth([](uint32_t, uint32_t) { return 0.0f; });
        // The node's own black cube first, then a white one.
        if (sky)
            WhiteSky();
        Frame();
        const std::vector<Texel> picture = Picture();
        ASSERT_EQ(picture.size(), size_t(kSize) * kSize);
        uint32_t wrong = 0;
        for (const Texel& t : picture)
            for (int c = 0; c < 3; ++c)
                wrong += std::fabs(t[c] - (sky ? 1.0f : 0.0f)) > 1e-2f ? 1 : 0;
        EXPECT_EQ(wrong, 0u) << "white sky " << sky;
    }
}

// A mirror strip facing the camera at z 0.6 over pixel columns `first` to
// `last` of the middle row (pixel x sees world x (x - 32) / 64 there), from
// just below row 36 up past the top of the view's middle; its diagonal
// crosses the rows tested near its left edge, between pixel centres.
std::vector<std::array<float, 9>> MirrorStrip(float first, float last)
{
    const float x0 = (first - 0.5f - float(kCentre)) / 64.0f;
    const float x1 = (last + 0.5f - float(kCentre)) / 64.0f;
    const float low = -0.053f, high = 0.3f, z = 0.6f;
    std::vector<std::array<float, 9>> out;
    AddQuad(out, {{{x0, low, z}, {x0, high, z}, {x1, high, z}, {x1, low, z}}});
    return out;
}

// Primary rays start only at pixels whose x and y are multiples of 4, and
// a pixel gets a ray of its own when the traced corners it depends on hold
// a hit and a miss; the rest are interpolated from hits only. With a white
// sky a traced strip pixel is white, a miss black. A strip between two
// primary columns is never seen; a strip over primary column 40 is traced
// exactly: the pixels beside it (38, 41) are traced misses, not
// interpolated from the hit. Pixel (39, 34) depends on a traced miss and an
// untraced corner, so it gets no ray and takes the hit alone: 1, not 0.5.
TEST_F(CSGRaytracerGLTest, PrimaryRaysAreRefinedBetweenHitsAndMisses)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        float first, last;
        std::vector<uint32_t> white; // in the middle row, x 32 .. 44
        std::vector<std::array<float, 3>> pixels; // x, y, expected
    };
    const Case cases[] = {
        {37.0f, 38.0f, {}, {{38, 34, 0.0f}, {37, 34, 0.0f}, {38, 36, 0.0f}}},
        {39.0f, 40.0f, {39, 40}, {{40, 34, 1.0f}, {40, 36, 1.0f}, {39, 34, 1.0f}, {38, 34, 0.0f}}},
    };
    for (const Case& c : cases)
    {
        m_node->ResetState();
        const std::vector<Texel> picture = TraceUnderSky(MirrorStrip(c.first, c.last), false);
        ASSERT_EQ(picture.size(), size_t(kSize) * kSize);
        for (uint32_t x = 32; x <= 44; ++x)
        {
            const bool white = std::find(c.white.begin(), c.white.end(), x) != c.white.end();
            const Texel& t = picture[kCentre * kSize + x];
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(t[ch], white ? 1.0f : 0.0f, 1e-2f) << "strip " << c.first << ", x " << x;
        }
        for (const std::array<float, 3>& p : c.pixels)
        {
            const Texel& t = picture[uint32_t(p[1]) * kSize + uint32_t(p[0])];
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(t[ch], p[2], 1e-2f) << "strip " << c.first << ", pixel " << p[0] << ", " << p[1];
        }
    }
}

// A mirror ridge towards the camera on the ray of pixel 38.5 of the middle
// row: two strips turned 30 degrees either way (normals' dot 0.5), each
// throwing the view rays sideways into its own face of the sky. Both
// primary corners 36 and 40 hit, yet pixel 38 gets a ray of its own for
// their normals, and so does 39 (between 38 and 40): every pixel shows
// its own strip's face colour, where interpolation would mix the two.
TEST_F(CSGRaytracerGLTest, CornersWhoseNormalsDifferRefineAsWell)
{
    if (NoDevice())
        GTEST_SKIP();
    const float s = 0.5f, c = std::sqrt(3.0f) / 2.0f, z = 0.6f, w = 0.12f, low = -0.053f, high = 0.3f;
    const float xc = (38.5f - float(kCentre)) / 64.0f;
    const float xl = xc - w * c, zl = z + w * s, xr = xc + w * c;
    std::vector<std::array<float, 9>> ridge;
    AddQuad(ridge, {{{xl, low, zl}, {xl, high, zl}, {xc, high, z}, {xc, low, z}}});
    // Started at its far corner, so that its diagonal meets the middle row
    // well right of the pixels looked at.
    AddQuad(ridge, {{{xr, low, zl}, {xc, low, z}, {xc, high, z}, {xr, high, zl}}});
    const std::vector<Texel> picture = TraceUnderSky(ridge, true);
    ASSERT_EQ(picture.size(), size_t(kSize) * kSize);
    // The left strip throws its rays into the -x face (green), the right
    // one into the +x face (red); the 1-texel faces blend a little towards
    // their neighbours. Interpolating 38 from 36 and 40 would give about
    // half of each.
    for (uint32_t x = 32; x <= 43; ++x)
    {
        const Texel& t = picture[kCentre * kSize + x];
        const bool left = x <= 38;
        EXPECT_GT(t[left ? 1 : 0], 0.75f) << "x " << x;
        EXPECT_LT(t[left ? 0 : 1], 0.25f) << "x " << x;
    }
}

// A closed wedge: x 0 .. 0.5, y -0.1 .. 0.1, its front face at z 0.3 and its
// back face tilted, at z = 0.5 + 0.4 x; every face turned out.
std::vector<std::array<float, 9>> CutWedge()
{
    const float x0 = 0.0f, x1 = 0.5f, y0 = -0.1f, y1 = 0.1f, zf = 0.3f;
    const float zb0 = 0.5f + 0.4f * x0, zb1 = 0.5f + 0.4f * x1;
    std::vector<std::array<float, 9>> out;
    AddQuad(out, {{{x0, y0, zf}, {x0, y1, zf}, {x1, y1, zf}, {x1, y0, zf}}});
    AddQuad(out, {{{x0, y0, zb0}, {x1, y0, zb1}, {x1, y1, zb1}, {x0, y1, zb0}}});
    AddQuad(out, {{{x0, y0, zf}, {x0, y0, zb0}, {x0, y1, zb0}, {x0, y1, zf}}});
    AddQuad(out, {{{x1, y0, zf}, {x1, y1, zf}, {x1, y1, zb1}, {x1, y0, zb1}}});
    AddQuad(out, {{{x0, y0, zf}, {x1, y0, zf}, {x1, y0, zb1}, {x0, y0, zb0}}});
    AddQuad(out, {{{x0, y1, zf}, {x0, y1, zb0}, {x1, y1, zb1}, {x1, y1, zf}}});
    return out;
}

// The mirror box and a wedge reaching out of its right half, under a sky
// of six face colours (the middle row; pixel x sees world x about
// z (x - 32) / 38.4). Linked as a cut object, the wedge carves the box:
// where it lies inside the box the ray passes the box's front face and
// shows the wedge's tilted back face from inside, which throws it into the
// +x face (red); where it lies outside the box it is invisible and the ray
// misses (black). The box's front face beside the wedge reflects straight
// back into the -z face (magenta). Not linked, the wedge is one more
// mirror, whose front face reflects into the -z face as well.
TEST_F(CSGRaytracerGLTest, ACutObjectShowsItsInsideWallWithinTheSolidAndVanishesOutside)
{
    if (NoDevice())
        GTEST_SKIP();
    const Texel red{1, 0, 0, 1}, black{0, 0, 0, 0}, magenta{1, 0, 1, 1};
    Fwd::Test::TestTriangleShape wedge;
    m_input.AddNode(&wedge.m_shape);
    wedge.SetTriangles(CutWedge());
    // The wedge is the octree's second object: object index 1, which the
    // cut object's render element carries.
    ObjectNode cutObject;
    EffectRenderElement* element = m_manager->AddEffectRenderElement(m_ctx, nullptr, nullptr);
    ASSERT_NE(element, nullptr);
    element->m_node = &cutObject;
    element->m_state.m_transformHead.m_objectIndex = 1;
    m_manager->m_elements.Add(element);
    struct Case
    {
        bool cut;
        uint32_t x;
        Texel expected;
    };
    const Case cases[] = {{true, 24, magenta},  {true, 40, red},      {true, 44, red},    {true, 56, black},
                          {false, 24, magenta}, {false, 40, magenta}, {false, 44, magenta}};
    for (bool cut : {true, false})
    {
        m_node->m_cutObjectsInput.ClearNodes();
        if (cut)
            m_node->m_cutObjectsInput.AddNode(&cutObject);
        EXPECT_EQ(m_node->CutObjectMask(*m_manager), cut ? 2u : 0u);
        const std::vector<Texel> picture = TraceUnderSky(MirrorBox(), true);
        ASSERT_EQ(picture.size(), size_t(kSize) * kSize);
        for (const Case& c : cases)
        {
            if (c.cut != cut)
                continue;
            const Texel& t = picture[kCentre * kSize + c.x];
            // The 1-texel faces blend towards their neighbours near the
            // edges: each channel is told apart by a wide margin.
            for (int ch = 0; ch < 3; ++ch)
                if (c.expected[ch] > 0.5f)
                    EXPECT_GT(t[ch], 0.7f) << "cut " << cut << ", x " << c.x << ", channel " << ch;
                else
                    EXPECT_LT(t[ch], 0.3f) << "cut " << cut << ", x " << c.x << ", channel " << ch;
        }
    }
    m_node->m_cutObjectsInput.ClearNodes();
    m_manager->m_elements.Clear();
    m_input.ClearNodes();
    m_input.AddNode(&m_shape.m_shape);
}

// The CSG march of one primary ray on the CPU, step for step as the effect
// takes it (no cut objects): the cell at t (a voxel without a brick at the
// voxel size, else the fine cell), the distance to its far boundary, a hit
// only inside [t - 0.0001, t + step], back faces passed from the hit,
// t + step + 0.00005 past an empty cell, at most 256 steps inside the cube.
bool MarchHitsOnTheCpu(const Fwd::Test::OctreeImage& octree, Fwd::Test::Float3 o, Fwd::Test::Float3 d)
{
    using Fwd::Test::Float3;
    constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    const uint32_t r = octree.resolution, b = octree.brickSize;
    uint32_t ignore = kEmpty;
    float t = 0.0f;
    for (uint32_t step = 0; step < 256; ++step)
    {
        const Float3 p = o + d * t;
        if (!Fwd::Test::InsideGrid(p))
            return false;
        const float pc[3] = {std::max(p.x, 0.0f), std::max(p.y, 0.0f), std::max(p.z, 0.0f)};
        uint32_t voxel[3];
        for (int a = 0; a < 3; ++a)
            voxel[a] = std::min(uint32_t(pc[a] * float(r)), r - 1);
        const uint32_t brick = octree.bricks[(size_t(voxel[2]) * r + voxel[1]) * r + voxel[0]];
        float level = float(r);
        uint32_t offset = 0, count = 0;
        if (brick != kEmpty)
        {
            level = float(r) * float(b);
            uint32_t cell[3];
            for (int a = 0; a < 3; ++a)
                cell[a] = uint32_t(pc[a] * float(r) * float(b)) & (b - 1);
            const size_t texel = size_t((brick >> 16) + cell[1]) * TriangleOctree::kCellTextureWidth +
                                 (brick & 0xFFFFu) + cell[0] + 4 * cell[2];
            offset = octree.offsets[texel];
            count = octree.counts[texel];
        }
        const float pv[3] = {p.x, p.y, p.z}, dv[3] = {d.x, d.y, d.z};
        float cellStep = 1.0e8f;
        for (int a = 0; a < 3; ++a)
        {
            float f = pv[a] * level - std::floor(pv[a] * level);
            if (dv[a] > 0.0f)
                f = 1.0f - f;
            if (std::fabs(dv[a]) > 1e-6f)
                cellStep = std::min(cellStep, f / (std::fabs(dv[a]) + 1e-7f) / level);
        }
        float best = 1.0e8f;
        uint32_t bestIndex = kEmpty;
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint32_t index = octree.lists.at(offset + i);
            float th, u, v;
            if (index != ignore && Fwd::Test::IntersectTriangle(o, d, octree.triangles.at(index), th, u, v) &&
                th >= t - 0.0001f && th <= t + cellStep && th < best)
            {
                best = th;
                bestIndex = index;
            }
        }
        if (bestIndex == kEmpty)
        {
            t += cellStep + 0.00005f;
            continue;
        }
        const TriangleData& tri = octree.triangles[bestIndex];
        const Float3 v0{tri.m_v0[0], tri.m_v0[1], tri.m_v0[2]}, v1{tri.m_v1[0], tri.m_v1[1], tri.m_v1[2]},
            v2{tri.m_v2[0], tri.m_v2[1], tri.m_v2[2]};
        const Float3 n = Fwd::Test::Normalise3(
            Fwd::Test::Cross3(Fwd::Test::Normalise3(v1 - v0), Fwd::Test::Normalise3(v2 - v0)));
        if (Fwd::Test::Dot3(d, n) <= 0.0f)
            return true;
        ignore = bestIndex;
        t = best;
    }
    return false;
}

// A floor under the view's middle and six sheets turned away from the
// camera over the middle of the view (each passed from its hit, as a back
// face is), under a white sky: each primary pixel (x and y multiples of 4)
// is white exactly where the CPU march of its eye ray meets a front face,
// black where it leaves the cube first. Rays towards the floor's far edge
// run at a grazing angle through its fine cells.
TEST_F(CSGRaytracerGLTest, PrimaryPixelsFollowTheMarchOnTheCpu)
{
    if (NoDevice())
        GTEST_SKIP();
    std::vector<std::array<float, 9>> scene;
    const float e = 0.9f, floorY = -0.12f, h = 0.4f;
    AddQuad(scene, {{{-e, floorY, 0.05f}, {-e, floorY, 0.95f}, {e, floorY, 0.95f}, {e, floorY, 0.05f}}});
    for (int k = 0; k < 6; ++k)
    {
        const float z = 0.3f + 0.1f * float(k);
        AddQuad(scene, {{{-h, -h, z}, {h, -h, z}, {h, h, z}, {-h, h, z}}});
    }
    const std::vector<Texel> picture = TraceUnderSky(scene, false);
    ASSERT_EQ(picture.size(), size_t(kSize) * kSize);

    const TriangleOctree& octree = *m_octreeNode->GetTriangleOctree();
    const Fwd::Test::OctreeImage image = Fwd::Test::ReadOctreeImage(m_device, m_context, octree);
    ASSERT_EQ(image.bricks.size(), size_t(image.resolution) * image.resolution * image.resolution);

    const Core::Matrix& toGrid = octree.m_worldToGridTransform;
    auto point = [&](float x, float y, float z) {
        return Fwd::Test::Float3{x * toGrid.m[0][0] + y * toGrid.m[1][0] + z * toGrid.m[2][0] + toGrid.m[3][0],
                                 x * toGrid.m[0][1] + y * toGrid.m[1][1] + z * toGrid.m[2][1] + toGrid.m[3][1],
                                 x * toGrid.m[0][2] + y * toGrid.m[1][2] + z * toGrid.m[2][2] + toGrid.m[3][2]};
    };
    const Fwd::Test::Float3 eye = point(0.0f, 0.0f, 0.0f);
    uint32_t hits = 0, misses = 0, wrong = 0;
    for (uint32_t y = 0; y < kSize; y += 4)
        for (uint32_t x = 0; x < kSize; x += 4)
        {
            const float nx = float(x) / float(kSize) * 2.0f - 1.0f, ny = float(y) / float(kSize) * 2.0f - 1.0f;
            const Fwd::Test::Float3 view = Fwd::Test::Normalise3({nx / 1.2f, -ny / 1.6f, 1.0f});
            const Fwd::Test::Float3 direction = Fwd::Test::Normalise3(point(view.x, view.y, view.z) - eye);
            const bool hit = MarchHitsOnTheCpu(image, eye, direction);
            (hit ? hits : misses) += 1;
            const Texel& t = picture[y * kSize + x];
            const float expected = hit ? 1.0f : 0.0f;
            if (std::fabs(t[0] - expected) > 1e-2f || std::fabs(t[1] - expected) > 1e-2f ||
                std::fabs(t[2] - expected) > 1e-2f)
            {
                ++wrong;
                ADD_FAILURE() << "pixel " << x << ", " << y << ": " << t[0] << " against the march's "
                              << expected;
            }
        }
    EXPECT_EQ(wrong, 0u);
    // The floor fills the lower part of the view; above it every ray leaves.
    EXPECT_GT(hits, 16u) << misses << " misses";
    EXPECT_GT(misses, 16u) << hits << " hits";
}

// A linked octree node that has released its octree (as one outside its
// time range has) leaves nothing to trace: the picture stays as rendered.
TEST_F(CSGRaytracerGLTest, AReleasedLinkedOctreeTracesNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    Build(MirrorBox());
    m_octreeNode->GetTriangleOctree()->ReleaseBuffers();
    WriteDepth([](uint32_t, uint32_t) { return 0.0f; });
    WhiteSky();
    Frame();
    EXPECT_EQ(m_node->m_renderCount, 0u);
    for (const Texel& t : Picture())
        EXPECT_EQ(t, (Texel{0.5f, 0.5f, 0.5f, 0.5f}));
}

// A wall at z 0.6 turned by `degrees` about y, seen by the transparency
// tracer: its surface weight is (1 - |cos|)^2 x alpha x 0.5 of white; 0 at
// normal incidence and 0.125 at |cos| 0.5. Pixels without depth stay empty.
TEST_F(TransparencyRaytracerGLTest, SurfaceWeightFollowsTheIncidence)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        float degrees;
        float expected;
    };
    const Case cases[] = {{0.0f, 0.0f}, {60.0f, 0.125f}};
    for (const Case& c : cases)
    {
        const float s = std::sin(c.degrees * 3.14159265f / 180.0f);
        const float k = std::cos(c.degrees * 3.14159265f / 180.0f);
        // In-plane axes (k, 0, s) and y; the normal (s, 0, -k) faces the
        // camera. The quad sits higher than the view's middle, so that its
        // diagonal, where both its triangles meet, passes above it.
        const float a = 0.45f, low = -0.3f, high = 0.5f, z = 0.6f;
        std::vector<std::array<float, 9>> wall;
        AddQuad(wall, {{{-a * k, low, z - a * s}, {-a * k, high, z - a * s}, {a * k, high, z + a * s},
                        {a * k, low, z + a * s}}});
        m_node->ResetState();
        Build(wall);
        const std::array<float, 3> normal = {s, 0.0f, -k};
        WriteDepth([&](uint32_t x, uint32_t y) {
            // Only the middle of the view: the rest is background.
            if (x < kCentre - 4 || x > kCentre + 4 || y < kCentre - 4 || y > kCentre + 4)
                return 0.0f;
            const std::array<float, 3> v = EyeDirection(x, y);
            const float along = normal[0] * v[0] + normal[1] * v[1] + normal[2] * v[2];
            return (normal[2] * z) / along;
        });
        Frame();
        const std::vector<Texel> picture = Picture();
        ASSERT_EQ(picture.size(), size_t(kSize) * kSize);
        const Texel& centre = picture[kCentre * kSize + kCentre];
        for (int ch = 0; ch < 4; ++ch)
        {
            EXPECT_NEAR(centre[ch], c.expected, 2e-3f) << c.degrees << " degrees, channel " << ch;
            EXPECT_EQ(picture[3 * kSize + 3][ch], 0.0f) << c.degrees << " degrees";
        }
    }
}

// Small white walls turned by +60 and -60 degrees about y in turn, each
// placed where the middle view ray (along +z from z 0.55) meets it after
// refracting at the walls before: the CPU reference follows that ray,
// with the weight (1 - |cos|)^2 x 0.5 joining front to back at every wall
// and the ratio-0.9 refraction after it, for at most 12 walls. Each wall
// is hit below its middle, away from the edge its two triangles share.
struct Shells
{
    std::vector<std::array<float, 9>> triangles;
    float alpha = 0.0f; // of the first min(walls, 12) walls
};

Shells ShellsAlongTheMiddleRay(int walls)
{
    const float s = std::sin(60.0f * 3.14159265f / 180.0f), k = 0.5f;
    const float a = 0.012f, b = 0.02f, spacing = 0.03f;
    Shells out;
    std::array<float, 3> p = {0.0f, 0.0f, 0.55f};
    std::array<float, 3> d = {0.0f, 0.0f, 1.0f};
    for (int i = 0; i < walls; ++i)
    {
        const float sign = i % 2 == 0 ? 1.0f : -1.0f;
        // In-plane axes (k, 0, sign s) and y; the normal (sign s, 0, -k)
        // faces the camera.
        const std::array<float, 3> u = {a * k, 0.0f, a * sign * s};
        const float yLow = p[1] - 0.5f * b, yHigh = p[1] + 1.5f * b;
        AddQuad(out.triangles, {{{p[0] - u[0], yLow, p[2] - u[2]},
                                 {p[0] - u[0], yHigh, p[2] - u[2]},
                                 {p[0] + u[0], yHigh, p[2] + u[2]},
                                 {p[0] + u[0], yLow, p[2] + u[2]}}});
        std::array<float, 3> n = {sign * s, 0.0f, -k};
        float cosine = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
        const float facing = 1.0f - std::fabs(cosine);
        if (i < 12)
            out.alpha += facing * facing * 0.5f * (1.0f - out.alpha);
        if (cosine > 0.0f)
        {
            n = {-n[0], -n[1], -n[2]};
            cosine = -cosine;
        }
        const float r = 0.9f;
        const float root = std::sqrt(std::max(1.0f - r * r * (1.0f - cosine * cosine), 0.0f));
        for (int c = 0; c < 3; ++c)
            d[c] = r * d[c] - (r * cosine + root) * n[c];
        const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (int c = 0; c < 3; ++c)
        {
            d[c] /= len;
            p[c] += spacing * d[c];
        }
    }
    return out;
}

// The middle pixel's colour after 1, 2, 11 and 12 walls is the CPU
// reference's; 13 and 14 walls give what 12 give (alpha near 0.89, below
// the 0.99 stop), while a 13th wall taken would add about 0.02.
TEST_F(TransparencyRaytracerGLTest, RaysRefractThroughShellsAndStopAfterTwelveHits)
{
    if (NoDevice())
        GTEST_SKIP();
    const float twelve = ShellsAlongTheMiddleRay(12).alpha;
    for (int walls : {1, 2, 11, 12, 13, 14})
    {
        const Shells shells = ShellsAlongTheMiddleRay(walls);
        m_node->ResetState();
        Build(shells.triangles);
        WriteDepth([](uint32_t x, uint32_t y) { return x == kCentre && y == kCentre ? 0.55f : 0.0f; });
        Frame();
        const std::vector<Texel> picture = Picture();
        ASSERT_EQ(picture.size(), size_t(kSize) * kSize);
        if (walls >= 12)
        {
            EXPECT_EQ(shells.alpha, twelve);
        }
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_NEAR(picture[kCentre * kSize + kCentre][ch], shells.alpha, 2e-3f)
                << walls << " walls, channel " << ch;
    }
    EXPECT_LT(twelve, 0.95f);
}

// Both tracers run after the G-buffer pass, at 45,000.
TEST_F(TransparencyRaytracerGLTest, SubmissionQueuesTheJobAfterTheGBufferPass)
{
    if (NoDevice())
        GTEST_SKIP();
    RenderPass* pass = m_manager->GetOrCreateRenderPass(RenderPassId::kGBuffer);
    ASSERT_NE(pass, nullptr);
    m_node->SubmitRenderJobs(m_ctx, m_manager.get());
    ASSERT_EQ(pass->m_postJobs.GetCount(), 1);
    EXPECT_EQ(pass->m_postJobs[0]->GetOrder(), 45000);
    pass->m_postJobs.Clear();
}

// ---- A scene frame ------------------------------------------------------------

class OctreeRaytracerSceneGLTest : public Fwd::Test::FwdDeviceGLTest
{
protected:
    // One scene frame at time 1 of a quad object, a Triangle Octree node
    // capturing it (active until `octreeEnd`) and a tracer linked to that
    // node, placed before it in the scene so that only the passes' order
    // runs the octree's update first. Answers whether the tracer traced.
    template <class Tracer>
    bool TracesInASceneFrame(int32_t octreeEnd, bool& octreeBuilt)
    {
        // The nodes outlive the scene, whose frame lists hold their jobs.
        Fwd::Test::QuadObjectNode quad;
        Fwd::Test::FixedCamera& camera = quad.camera;
        ObjectNode& object = quad.object;
        TriangleOctreeNode octreeNode;
        octreeNode.m_endTime = octreeEnd;
        octreeNode.m_renderShadows = 0;
        octreeNode.m_objectNodesInput.AddNode(&object);
        Tracer tracer;
        tracer.m_endTime = Scenegraph::Testing::kLongTime;
        tracer.m_triangleOctreeInput.AddNode(&octreeNode);
        uint32_t traced = 0;
        {
            Scene scene;
            // The deferred frame has the G-buffer pass both jobs join.
            scene.m_options.m_deferredRendering = true;
            scene.m_root.SetEndTime(Scenegraph::Testing::kLongTime);
            scene.m_root.AddChild(&camera);
            scene.m_root.AddChild(&object);
            scene.m_root.AddChild(&tracer);
            scene.m_root.AddChild(&octreeNode);
            scene.RebuildTransformPaths();
            D3D11::RenderTargetCache& targets = *m_renderDevice->m_renderTargetCache;
            D3D11::RenderTargetLease frame =
                targets.LeaseRenderTarget(Fwd::Test::kFrameSize, Fwd::Test::kFrameSize, Format::R8G8B8A8_Unorm, 1);
            D3D11::RenderTarget* target = frame.Get();
            EXPECT_NE(target, nullptr);
            if (!target || !m_renderDevice->m_renderTargetStack.Push(&target, 1, nullptr, false))
                return false;
            RenderContext ctx;
            ctx.m_outputWidth = Fwd::Test::kFrameSize;
            ctx.m_outputHeight = Fwd::Test::kFrameSize;
            ctx.m_time = 1.0f;
            scene.RenderScene(ctx, false);
            octreeBuilt = octreeNode.GetTriangleOctree()->IsBuilt();
            traced = tracer.m_renderCount;
            scene.EndFrame(ctx);
            EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
            tracer.ResetState();
            tracer.m_triangleOctreeInput.ClearNodes();
            octreeNode.m_objectNodesInput.ClearNodes();
            octreeNode.ResetState();
            scene.m_root.ClearChildren();
        }
        return traced == 1;
    }
};

// An active linked Triangle Octree node builds its octree in the frame
// before the tracer's job (a pre-job of the G-buffer pass against the
// tracer's post-job), so the tracer traces that very frame; one outside
// its time range builds nothing and the tracer traces nothing.
TEST_F(OctreeRaytracerSceneGLTest, AnActiveLinkedOctreeBuildsBeforeTheTracer)
{
    if (NoDevice())
        GTEST_SKIP();
    for (int32_t end : {Scenegraph::Testing::kLongTime, 0})
    {
        SCOPED_TRACE(testing::Message() << "octree node active until " << end);
        const bool active = end > 1;
        bool built = false;
        EXPECT_EQ(TracesInASceneFrame<CSGRaytracer>(end, built), active) << "CSG";
        EXPECT_EQ(built, active);
        EXPECT_EQ(TracesInASceneFrame<TransparencyRaytracer>(end, built), active) << "transparency";
        EXPECT_EQ(built, active);
    }
}

} // namespace
} // namespace Halvenmark::Fwd
