// The multi-view cameras' resolves on the software rasteriser: an atlas of
// cube faces (or a strip of views) whose texels name their face and their
// position in it is resolved into a small output, and every pixel is
// compared with the face and texel a CPU evaluation of the projection's
// direction names.
#include "Fwd/Cameras/PanoramaCameraNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "Core/Math/MathUtils.h"
#include "Core/Renderer/BaseVRUserInterface.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/EmbeddedShaderSource.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Cameras/CylindricalCameraNode.h"
#include "Fwd/Cameras/FishEyeCameraNode.h"
#include "Fwd/Cameras/OutputPixelUv.h"
#include "Fwd/FloatPixelTestSupport.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Device/RenderDevice.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Fwd {
namespace {

using Core::kPi;
using Platform::Gpu::Format;
using Scenegraph::Testing::kLongTime;
using Test::PixelUv;
using Test::Uv;
using Testing::Rgba;

// Edge of a cube face in texels. The atlas layout, the texel names and the cameras' face
// resolution in these tests use the same value, so changing it moves them together.
constexpr uint32_t kFace = 64;
// At 64 x 32 both stereo layouts split evenly: two eyes of 64 x 16 one above the other, or two of
// 32 x 32 next to each other.
constexpr uint32_t kOutputWidth = 64;
constexpr uint32_t kOutputHeight = 32;

// A direction and the cube face and texel it reads, by the cube-map rules:
// the major axis picks the face, the other two give (s, t) with t = 0 at
// the face's top row.
struct CubeTexel
{
    // 0 to 5 for +X, -X, +Y, -Y, +Z, -Z. The same number is the face's square in the atlas, and
    // the second eye's squares follow with 6 added.
    int face;
    // Place within the face, 0 to 1 on both axes. Multiplied by kFace it is a position in texels.
    float s, t;
};

// Works on directions of any length, since the division by the major axis cancels it. For (1, 0.5,
// 0) the X axis is the longest, so the face is 0, sc is 0, tc is -0.5 and ma is 1, which gives s =
// 0.5 and t = 0.25. A zero vector has no major axis and would divide zero by zero.
CubeTexel FaceOf(float x, float y, float z)
{
    const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    float sc, tc, ma;
    int face;
    // Ties go to X before Y and to Y before Z. A direction exactly on an edge therefore gets one
    // fixed face here, while a rasteriser may pick the other; the tests step around such
    // directions.
    if (ax >= ay && ax >= az)
    {
        face = x > 0 ? 0 : 1;
        sc = x > 0 ? -z : z;
        tc = -y;
        ma = ax;
    }
    else if (ay >= az)
    {
        // The two Y faces run along Z from top to bottom in opposite senses: row 0 of +Y lies
        // towards -Z, row 0 of -Y towards +Z.
        face = y > 0 ? 2 : 3;
        sc = x;
        tc = y > 0 ? z : -z;
        ma = ay;
    }
    else
    {
        face = z > 0 ? 4 : 5;
        sc = z > 0 ? x : -x;
        tc = -y;
        ma = az;
    }
    // sc / ma and tc / ma lie in -1 to 1 because ma is the largest magnitude, so both results land
    // in 0 to 1.
    return {face, 0.5f * (sc / ma + 1.0f), 0.5f * (tc / ma + 1.0f)};
}

// How near a direction lies to an edge of its face, in texels.
float TexelsToFaceEdge(const CubeTexel& c)
{
    // Ranges from 0 on an edge to 32 in the middle of a face. With s = 0.01 and t = 0.5 the result
    // is 0.64, less than a texel, which CertainFace rejects.
    return std::min({c.s, 1.0f - c.s, c.t, 1.0f - c.t}) * float(kFace);
}

// Atlas texels: red names the square (view n as (n + 1) / 16), green and
// blue the texel's place in it.
Rgba AtlasTexel(uint32_t square, uint32_t x, uint32_t y)
{
    // Adding one to the square keeps red above zero, so a cleared pixel cannot pass for square 0.
    // Square 0 gives 0.0625 and square 11, the last of a stereo atlas, 0.75. Green and blue are
    // taken at texel centres: column 0 gives 0.5 / 64.
    return {float(square + 1) / 16.0f, (float(x) + 0.5f) / float(kFace), (float(y) + 0.5f) / float(kFace), 1.0f};
}

float SquareRed(uint32_t square)
{
    // Has to stay the same formula as the red channel of AtlasTexel, since the tests compare
    // pixels of one with values of the other.
    return float(square + 1) / 16.0f;
}

// Distinct depths per square, so that a mean of two would be none of them.
float SquareDepth(uint32_t square)
{
    // Runs from 0.1 for square 0 to 0.65 for square 11, inside the 0 to 1 range of a unorm depth
    // format. Neighbouring squares differ by 0.05, far more than the 1e-4 the comparisons allow.
    return 0.1f + 0.05f * float(square);
}

// Turns u into a longitude from -pi to pi and v into a latitude from -pi / 2 to pi / 2. The centre
// (0.5, 0.5) gives +Z, u = 0.25 gives +X, u = 0.75 gives -X and v = 1 gives +Y. The left and right
// edges both look along -Z, where the turn closes.
std::array<float, 3> EquirectangularDirection(Uv p)
{
    const float lambda = kPi * (2.0f * p.u - 1.0f);
    const float phi = 0.5f * kPi * (2.0f * p.v - 1.0f);
    const float d[3] = {-std::sin(lambda) * std::cos(phi), std::cos(lambda) * std::cos(phi), std::sin(phi)};
    // The formula above has its third component pointing up; swapping the last two makes Y the up
    // axis that FaceOf expects.
    return {d[0], d[2], d[1]};
}

// The angle is the full field of view in radians, reached at distance 1 from the centre. With pi,
// the point (1, 0.5) has r = 1 and alpha = pi / 2, which is +X. The corners are not cut off: there
// r is about 1.41, so alpha goes on to about 127 degrees. On a 2:1 output the circle r = 1 is an
// ellipse in pixels.
std::array<float, 3> FisheyeDirection(Uv p, float angle)
{
    const float x = 2.0f * p.u - 1.0f, y = 2.0f * p.v - 1.0f;
    const float r = std::sqrt(x * x + y * y);
    // At the exact centre theta is 0 by atan2's convention, and it has no influence because
    // sin(alpha) is 0 there.
    const float theta = std::atan2(y, x);
    const float alpha = r * angle * 0.5f;
    return {std::sin(alpha) * std::cos(theta), std::sin(alpha) * std::sin(theta), std::cos(alpha)};
}

// The face a filtered read names for sure: every direction within a pixel
// of this one has the same face, at least a texel from its edge.
using DirectionOf = std::function<std::array<float, 3>(Uv)>;

// Evaluates the pixel centre and its eight neighbours. Pixels that pass can be compared with one
// face's exact red and depth, since a filtered read there cannot mix in another square. The caller
// passes the size of one eye's image, so in stereo the step is a pixel of that eye's half.
std::optional<int> CertainFace(uint32_t px, uint32_t py, uint32_t width, uint32_t height, const DirectionOf& direction)
{
    std::optional<int> face;
    for (int dy = -1; dy <= 1; ++dy)
    {
        for (int dx = -1; dx <= 1; ++dx)
        {
            Uv p = PixelUv(px, py, width, height);
            // At the border this leaves 0 to 1. The direction functions are built on sine and
            // cosine and carry on smoothly past the edge, so no clamp is needed.
            p.u += float(dx) / float(width);
            p.v += float(dy) / float(height);
            const std::array<float, 3> d = direction(p);
            const CubeTexel c = FaceOf(d[0], d[1], d[2]);
            // The face comparison catches an edge between two probes, the distance catches one
            // just beyond a probe. A bilinear footprint reaches half a texel from its centre, so a
            // full texel keeps it within the square.
            if ((face && *face != c.face) || TexelsToFaceEdge(c) < 1.0f)
                return std::nullopt;
            face = c.face;
        }
    }
    return face;
}

// Every face a read within a pixel of this one may touch.
std::set<int> NearbyFaces(uint32_t px, uint32_t py, uint32_t width, uint32_t height, const DirectionOf& direction)
{
    std::set<int> faces;
    // Half-pixel steps from -1 to 1 give 25 probes over the same area that CertainFace covers with
    // nine, so a face that cuts in between whole-pixel probes is more likely to be found. The set
    // holds at least the face of the pixel's own direction.
    for (int dy = -2; dy <= 2; ++dy)
    {
        for (int dx = -2; dx <= 2; ++dx)
        {
            Uv p = PixelUv(px, py, width, height);
            p.u += 0.5f * float(dx) / float(width);
            p.v += 0.5f * float(dy) / float(height);
            const std::array<float, 3> d = direction(p);
            faces.insert(FaceOf(d[0], d[1], d[2]).face);
        }
    }
    return faces;
}

// Writes one depth over a viewport of the bound depth target.
constexpr const char* kDepthWriterText = R"(
float DepthValue : TESTDEPTHVALUE;
DepthStencilState WriteDepth { DepthEnable = TRUE; DepthFunc = ALWAYS; DepthWriteMask = ALL; StencilEnable = FALSE; };
BlendState NoBlend { BlendEnable[0] = FALSE; };
RasterizerState NoCull { CullMode = NONE; FillMode = SOLID; };
struct DepthOut { float4 position : SV_Position; };
DepthOut DepthVS(float3 position : POSITION)
{
    DepthOut o;
    o.position = float4(position.xy, 0.0, 1.0);
    return o;
}
float DepthPS(DepthOut i) : SV_Depth { return DepthValue; }
technique11 WriteDepth
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, DepthVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, DepthPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(WriteDepth, 0);
        SetRasterizerState(NoCull);
    }
}
)";

// Shared setup for the resolve tests: a test fills the layer with an atlas, calls a camera's
// ResolveOutput with m_ctx, reads back whatever the layer then holds, and releases the targets
// before the next case. TearDown checks that the cache has got all its targets back.
class MultiViewCameraResolveGLTest : public Fwd::Test::FwdDeviceGLTest
{
protected:
    void SetUp() override
    {
        FwdDeviceGLTest::SetUp();
        // Without a device nothing below is created. The test bodies make the same check before
        // they touch these members, and TearDown recognises the state by the null m_manager.
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_layer = std::make_unique<RenderLayer>();
        // The context holds plain pointers to the manager and the layer; the fixture's unique_ptrs
        // keep both alive until TearDown.
        m_ctx.m_renderManager = m_manager.get();
        m_ctx.m_currentRenderLayer = m_layer.get();
        // The size the panorama and fisheye resolves give their output. A test may overwrite it
        // before resolving, as the cube layout test does.
        m_ctx.m_outputWidth = kOutputWidth;
        m_ctx.m_outputHeight = kOutputHeight;
        m_triangle = Core::MakeRefAdopted(CreateFullScreenTriangleGeometry());
    }
    void TearDown() override
    {
        // Null when SetUp stopped early, in which case there is nothing to unbind or release.
        if (m_manager)
        {
            // Unbinds targets and views from the pipeline first, so that the context no longer
            // refers to what is released next.
            m_context->ClearState();
            // Also covers tests that a fatal assertion ended before their own ReleaseTargets:
            // their leases go back here.
            m_layer->ReleaseTargets();
            m_layer.reset();
            m_triangle = nullptr;
            m_depthWriter = nullptr;
            m_manager.reset();
            // A lease that a resolve or a helper kept shows up here, in whichever test it
            // happened. The count reads the cache through the render device, so it has to come
            // before the base TearDown.
            EXPECT_EQ(LockedEntries(), 0);
        }
        FwdDeviceGLTest::TearDown();
    }

    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    int LockedEntries()
    {
        // Walks the cache's colour, depth and texture array pools alike, so a scratch target of
        // any of these kinds is counted.
        int locked = 0;
        for (D3D11::RenderTargetCache::CacheEntryList* pool :
             {&Cache().m_renderTargets, &Cache().m_depthStencils, &Cache().m_textureArrays})
            for (int32_t i = 0; i < pool->GetCount(); ++i)
                locked += (*pool)[i]->IsLocked() ? 1 : 0;
        return locked;
    }

    // The layer's atlas: `squares` views of kFace, four to a row, each
    // texel named by AtlasTexel, each square's depth SquareDepth; a zero
    // motion target when asked.
    void FillAtlas(uint32_t squares, bool depth, bool motion)
    {
        // Six squares make 4 columns and 2 rows, 256 x 128 texels; twelve make 3 rows, 256 x 192.
        // Rounding the rows up leaves two spare squares in the six-square atlas.
        const uint32_t columns = std::min(squares, 4u), rows = (squares + 3) / 4;
        const uint32_t width = columns * kFace, height = rows * kFace;
        m_layer->m_compositionBuffer = Cache().LeaseRenderTarget(width, height, Format::R32G32B32A32_Float, 1);
        ASSERT_NE(m_layer->m_compositionBuffer, nullptr);
        std::vector<Rgba> texels(size_t(width) * height, Rgba{0, 0, 0, 0});
        // Fills the spare squares too: in a six-square atlas they carry the reds of squares 6 and
        // 7, so a read that strays into them does not look like one of the six faces.
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                texels[size_t(y) * width + x] = AtlasTexel((y / kFace) * 4 + x / kFace, x % kFace, y % kFace);
        // Uploads the whole texture in one go with a row pitch of 16 bytes per texel. Direct3D 11
        // does not allow this call on depth-stencil or multisampled textures, which is why the
        // depths are drawn instead and the multisampled test fills its atlas by clearing.
        m_context->UpdateSubresource(m_layer->m_compositionBuffer->m_texture->m_texture.Get(), 0, nullptr,
                                     texels.data(), width * sizeof(Rgba), 0);
        if (depth)
        {
            m_layer->m_depthStencil = Cache().LeaseDepthStencil(width, height, Format::D24_Unorm_S8_Uint, 1);
            ASSERT_NE(m_layer->m_depthStencil, nullptr);
            WriteSquareDepths(squares);
        }
        if (motion)
        {
            m_layer->m_motionTarget = Cache().LeaseRenderTarget(width, height, Format::R16G16_Float, 1);
            ASSERT_NE(m_layer->m_motionTarget, nullptr);
            // With no motion anywhere in the atlas, a resolved value other than zero must come
            // from the resolve itself.
            m_layer->m_motionTarget->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        }
    }

    // Draws the full-screen triangle once per square with the viewport set to that square.
    // Clipping to the viewport keeps each draw inside its own square, and the pixel shader
    // replaces the interpolated depth with the given constant.
    void WriteSquareDepths(uint32_t squares)
    {
        // Compiled on the first atlas with depth and reused by later cases of the same test;
        // TearDown drops it.
        if (!m_depthWriter)
        {
            m_depthWriter = Core::MakeRefAdopted(new BaseShader);
            ASSERT_TRUE(D3D11::CreateEmbeddedEffect(*m_depthWriter, "PanoramaTestDepthWriter", kDepthWriterText));
        }
        D3D11::RenderTargetStack& stack = m_renderDevice->m_renderTargetStack;
        // Binds the depth target with no colour target, because the technique writes depth alone.
        // The Pop below restores what was bound before.
        ASSERT_TRUE(stack.Push(nullptr, 0, m_layer->m_depthStencil, false));
        for (uint32_t n = 0; n < squares; ++n)
        {
            Platform::Gpu::Viewport viewport;
            // Square 5 starts at (64, 64): column 5 % 4 = 1, row 5 / 4 = 1. This is the same
            // placement FillAtlas uses for the colours.
            viewport.topLeftX = float((n % 4) * kFace);
            viewport.topLeftY = float((n / 4) * kFace);
            viewport.width = viewport.height = float(kFace);
            ASSERT_TRUE(stack.SetViewport(viewport));
            // The constant has to be set before the draw that uses it, once for each square.
            m_depthWriter->GetParamBySemantic("TESTDEPTHVALUE")->Set(SquareDepth(n));
            m_depthWriter->SetTechnique(m_depthWriter->GetTechniqueByName("WriteDepth"));
            ASSERT_TRUE(m_triangle->Draw(m_ctx, m_depthWriter.Get()));
        }
        ASSERT_TRUE(stack.Pop());
    }

    // Any texture as RGBA floats, through a copy at the same size.
    std::vector<Rgba> ReadFloat(D3D11::Texture* texture)
    {
        const uint32_t width = texture->m_desc.width, height = texture->m_desc.height;
        D3D11::RenderTarget* copy = Cache().GetRenderTarget(width, height, Format::R32G32B32A32_Float, 1);
        // An EXPECT, since fatal assertions cannot be used in a function that returns a value. The
        // caller gets an empty vector on failure.
        EXPECT_NE(copy, nullptr);
        if (!copy)
            return {};
        // The copy turns depth and two-channel motion textures into the one float format ToPixels
        // is used with here. Depth arrives in the red channel, motion in red and green.
        m_layer->m_imageUtils.CopyTarget(copy, texture, m_ctx, false, false);
        std::vector<Rgba> pixels = Testing::ToPixels(Read(*copy->m_texture), size_t(width) * height);
        // Hands the scratch target back once the pixels are in memory; otherwise LockedEntries
        // would still count it in TearDown.
        Cache().UnlockRenderTarget(copy);
        return pixels;
    }

    // Reads the composition buffer directly, with no copy in between. After a successful resolve
    // that is the camera's output; when nothing was drawn it is still the atlas, which the test of
    // undrawn resolves relies on.
    std::vector<Rgba> ReadOutput()
    {
        EXPECT_NE(m_layer->m_compositionBuffer, nullptr);
        if (!m_layer->m_compositionBuffer)
            return {};
        D3D11::Texture& texture = *m_layer->m_compositionBuffer->m_texture;
        return Testing::ToPixels(Read(texture), size_t(texture.m_desc.width) * texture.m_desc.height);
    }

    std::unique_ptr<RenderManager> m_manager;
    // Lives as long as the fixture, but its manager and layer pointers are valid only between
    // SetUp and TearDown.
    RenderContext m_ctx;
    // Made per test: its image helpers hold a shared effect.
    std::unique_ptr<RenderLayer> m_layer;
    Core::Ref<BaseGeometry> m_triangle;
    // Null until a test asks for an atlas with depth.
    Core::Ref<BaseShader> m_depthWriter;
};

// The equirectangular image, mono and stereo in both layouts: each pixel
// shows the face its direction names (the second eye's from squares 6 to
// 11), its depth is the nearest the read saw, and zero motion stays zero.
TEST_F(MultiViewCameraResolveGLTest, EquirectangularPixelsShowTheFaceTheirDirectionNames)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* what;
        int32_t stereo;
        int32_t layout;
        int32_t invertX;
    };
    // The layout plays no part in the mono cases. The inverted case mirrors the image
    // horizontally, so the faces +X and -X change places.
    const Case cases[] = {{"mono", 0, 0, 0},
                          {"mono, inverted", 0, 0, 1},
                          {"top / bottom", 1, PanoramaCameraNode::kTopBottom, 0},
                          {"side by side", 1, PanoramaCameraNode::kSideBySide, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PanoramaCameraNode camera;
        camera.m_cubeFaceResolution = int32_t(kFace);
        camera.m_stereoscopic = c.stereo;
        camera.m_stereoLayout = c.layout;
        camera.m_invertX = c.invertX;
        // Stereo needs both eyes' cubes: squares 0 to 5 for the first and 6 to 11 for the second.
        FillAtlas(c.stereo ? 12 : 6, true, true);
        // Kept for comparing addresses only. After the resolve the layer holds another target and
        // the atlas may already be back in the cache.
        D3D11::RenderTarget* atlas = m_layer->m_compositionBuffer;
        camera.ResolveOutput(m_ctx, 0);
        ASSERT_NE(m_layer->m_compositionBuffer, atlas) << "the output replaces the atlas";
        ASSERT_EQ(m_layer->m_compositionBuffer->m_desc.width, kOutputWidth);
        ASSERT_EQ(m_layer->m_compositionBuffer->m_desc.height, kOutputHeight);
        const std::vector<Rgba> colour = ReadOutput();
        const std::vector<Rgba> depth = ReadFloat(m_layer->m_depthStencil->m_texture.Get());
        const std::vector<Rgba> motion = ReadFloat(m_layer->m_motionTarget->m_texture.Get());
        ASSERT_EQ(colour.size(), size_t(kOutputWidth) * kOutputHeight);

        // Both branches below are counted, so the test cannot pass by comparing nothing.
        int checked = 0, straddling = 0;
        for (uint32_t py = 0; py < kOutputHeight; ++py)
        {
            for (uint32_t px = 0; px < kOutputWidth; ++px)
            {
                // The eye and the pixel's place in its half.
                uint32_t eye = 0, x = px, y = py, width = kOutputWidth, height = kOutputHeight;
                // Side by side, an eye is 32 pixels wide: px = 40 is eye 1, column 8. Top /
                // bottom, an eye is 16 rows high: py = 20 is eye 1, row 4. Mono keeps the full
                // size and eye 0.
                if (c.stereo && c.layout == PanoramaCameraNode::kSideBySide)
                {
                    width /= 2;
                    eye = px / width;
                    x = px % width;
                }
                else if (c.stereo)
                {
                    height /= 2;
                    eye = py / height;
                    y = py % height;
                }
                const DirectionOf direction = [&](Uv p) {
                    // Mirrors the coordinate before the projection, so u = 0.25 names -X instead
                    // of +X.
                    if (c.invertX)
                        p.u = 1.0f - p.u;
                    return EquirectangularDirection(p);
                };
                const size_t i = size_t(py) * kOutputWidth + px;
                SCOPED_TRACE(testing::Message() << "pixel (" << px << ", " << py << ")");
                if (const std::optional<int> face = CertainFace(x, y, width, height, direction))
                {
                    // Face 4 of the second eye is square 10, with red 11 / 16 = 0.6875 and depth
                    // 0.6.
                    const uint32_t square = eye * 6 + uint32_t(*face);
                    EXPECT_NEAR(colour[i].r, SquareRed(square), 1e-4f);
                    EXPECT_NEAR(depth[i].r, SquareDepth(square), 1e-4f);
                    ++checked;
                }
                else
                {
                    // Near an edge the depth is one face's, never a mean.
                    const std::set<int> faces = NearbyFaces(x, y, width, height, direction);
                    // Colour is not compared here because filtering may blend two faces. Depth
                    // must still match one candidate from the same eye.
                    bool isOne = false;
                    for (int f : faces)
                        isOne = isOne || std::fabs(depth[i].r - SquareDepth(eye * 6 + uint32_t(f))) < 1e-4f;
                    EXPECT_TRUE(isOne) << depth[i].r;
                    // Counts pixels with at least two candidate faces, the ones where a blended
                    // depth could have appeared.
                    straddling += faces.size() > 1 ? 1 : 0;
                }
                // Leaves out the two outermost columns on either side of an eye's image, where the
                // turn closes on itself. Adding 2 to x rather than subtracting it from width keeps
                // the unsigned arithmetic from wrapping.
                if (x >= 2 && x + 2 < width)
                {
                    EXPECT_NEAR(motion[i].r, 0.0f, 1e-3f);
                    EXPECT_NEAR(motion[i].g, 0.0f, 1e-3f);
                }
            }
        }
        // More than 1024 of the 2048 pixels must have had a certain face.
        EXPECT_GT(checked, int(kOutputWidth * kOutputHeight / 2));
        EXPECT_GT(straddling, 0);
        // Empties the layer so that the next case can lease an atlas of its own size.
        m_layer->ReleaseTargets();
    }
}

// The centre of the equirectangular image looks along +Z; in the 6 x 1
// layout the leftmost sixth is the -X face and the rightmost the +Z face,
// and every cell reads the texel its direction names.
TEST_F(MultiViewCameraResolveGLTest, CubeLayoutsReadTheTexelOfEachCellsDirection)
{
    if (NoDevice())
        GTEST_SKIP();
    // A size whose pixel centres do not fall on texel edges of the faces.
    const uint32_t width = 50, height = 28;
    // Replaces the 64 x 32 set in SetUp for the whole test, including the equirectangular check at
    // its end.
    m_ctx.m_outputWidth = width;
    m_ctx.m_outputHeight = height;
    struct Case
    {
        int32_t mode;
        uint32_t columns, rows;
    };
    const Case cases[] = {{PanoramaCameraNode::kCube6x1, 6, 1},
                          {PanoramaCameraNode::kCube3x2, 3, 2},
                          {PanoramaCameraNode::kCube2x3, 2, 3}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        PanoramaCameraNode camera;
        camera.m_cubeFaceResolution = int32_t(kFace);
        camera.m_projectionMode = c.mode;
        FillAtlas(6, true, false);
        camera.ResolveOutput(m_ctx, 0);
        const std::vector<Rgba> colour = ReadOutput();
        ASSERT_EQ(colour.size(), size_t(width) * height);
        int checked = 0;
        for (uint32_t py = 0; py < height; ++py)
        {
            for (uint32_t px = 0; px < width; ++px)
            {
                const Uv p = PixelUv(px, py, width, height);
                // The whole part of cellX and cellY picks the cell, the fraction the place in it.
                // For 3 x 2 and p = (0.41, 0.84) they are 1.23 and 1.68, so f = 1 * 3 + 1 = 4, a =
                // -0.54 and b = 0.36. The direction (-0.54, 0.36, -1) is on -Z with s = 0.77 and t
                // = 0.32, which is texel (49, 20) of square 5. Cell rows count in the direction of
                // v.
                const float cellX = float(c.columns) * p.u, cellY = float(c.rows) * p.v;
                // The clamp keeps the index inside the six directions below, whatever rounding
                // does at the outer edge.
                const uint32_t f = std::min(uint32_t(cellY) * c.columns + uint32_t(cellX), 5u);
                const float a = 2.0f * (cellX - std::floor(cellX)) - 1.0f;
                const float b = 2.0f * (cellY - std::floor(cellY)) - 1.0f;
                // Cells are ordered -X, +X, -Y, +Y, -Z, +Z, while atlas squares put the positive
                // side first. The cell number is therefore not the square number, and FaceOf does
                // the translation.
                const float directions[6][3] = {{-1, a, b}, {1, a, b}, {a, -1, b}, {a, 1, b}, {a, b, -1}, {a, b, 1}};
                const CubeTexel t = FaceOf(directions[f][0], directions[f][1], directions[f][2]);
                // Skip reads that land within a hundredth of a texel edge.
                const float sx = t.s * float(kFace), ty = t.t * float(kFace);
                // The expected value is one exact texel, so a position on the border between two
                // could round either way on the GPU. A hundredth of a texel is enough to step
                // around that.
                if (std::fabs(sx - std::round(sx)) < 0.01f || std::fabs(ty - std::round(ty)) < 0.01f ||
                    TexelsToFaceEdge(t) < 0.01f)
                    continue;
                const Rgba want = AtlasTexel(uint32_t(t.face), uint32_t(sx), uint32_t(ty));
                const Rgba got = colour[size_t(py) * width + px];
                // Fatal, so a wrong projection reports its first bad pixel and not a thousand of
                // them. TearDown still releases the targets.
                ASSERT_NEAR(got.r, want.r, 1e-4f) << px << ", " << py;
                ASSERT_NEAR(got.g, want.g, 1e-4f) << px << ", " << py;
                ASSERT_NEAR(got.b, want.b, 1e-4f) << px << ", " << py;
                ++checked;
            }
        }
        // At least 1051 of the 1400 pixels have to be compared, so the skipping above cannot
        // hollow out the test.
        EXPECT_GT(checked, int(width * height * 3 / 4));
        if (c.mode == PanoramaCameraNode::kCube6x1)
        {
            // First pixel of the middle row; the next check takes the last pixel of that row. They
            // fix the cell order independently of the table above.
            EXPECT_NEAR(colour[size_t(height / 2) * width].r, SquareRed(1), 1e-4f) << "-X leftmost";
            EXPECT_NEAR(colour[size_t(height / 2 + 1) * width - 1].r, SquareRed(4), 1e-4f)
                << "+Z rightmost";
        }
        m_layer->ReleaseTargets();
    }
    // A camera whose projection mode is left at its default, resolved at the same 50 x 28.
    PanoramaCameraNode camera;
    camera.m_cubeFaceResolution = int32_t(kFace);
    FillAtlas(6, true, false);
    camera.ResolveOutput(m_ctx, 0);
    const std::vector<Rgba> colour = ReadOutput();
    EXPECT_NEAR(colour[size_t(height / 2) * width + width / 2].r, SquareRed(4), 1e-4f)
        << "the equirectangular centre shows +Z";
}

// The 180 fisheye of the panorama camera and the fisheye camera's image at
// its default angle show the faces their directions name; the warped 180
// with no warp and no zoom is the plain 180.
TEST_F(MultiViewCameraResolveGLTest, FisheyeImagesShowTheFacesTheirDirectionsName)
{
    if (NoDevice())
        GTEST_SKIP();
    // Takes the full field of view in radians and checks red wherever the face is certain. The
    // fatal assertion inside leaves the lambda, not the test.
    auto expectFaces = [&](const std::vector<Rgba>& colour, float angle) {
        const DirectionOf direction = [&](Uv p) { return FisheyeDirection(p, angle); };
        int checked = 0;
        for (uint32_t py = 0; py < kOutputHeight; ++py)
            for (uint32_t px = 0; px < kOutputWidth; ++px)
                if (const std::optional<int> face = CertainFace(px, py, kOutputWidth, kOutputHeight, direction))
                {
                    ASSERT_NEAR(colour[size_t(py) * kOutputWidth + px].r, SquareRed(uint32_t(*face)), 1e-4f)
                        << px << ", " << py;
                    ++checked;
                }
        // A lower bar than for the equirectangular image: more than 682 of the 2048 pixels.
        EXPECT_GT(checked, int(kOutputWidth * kOutputHeight / 3));
    };

    std::vector<Rgba> plain;
    // The order matters: the plain fisheye runs first and becomes the reference for the warped
    // one.
    for (int32_t mode : {PanoramaCameraNode::kFisheye180, PanoramaCameraNode::kWarped180})
    {
        PanoramaCameraNode camera;
        camera.m_cubeFaceResolution = int32_t(kFace);
        camera.m_projectionMode = mode;
        // Zeroed for both modes, so that the warped projection has nothing to add to the plain
        // one.
        camera.m_vr180WarpAmount.m_currentValue = 0.0f;
        camera.m_vr180Zoom.m_currentValue = 0.0f;
        FillAtlas(6, true, false);
        camera.ResolveOutput(m_ctx, 0);
        const std::vector<Rgba> colour = ReadOutput();
        expectFaces(colour, kPi);
        if (plain.empty())
        {
            plain = colour;
        }
        else
        {
            // Compares every pixel, including those near face edges that expectFaces skips, and
            // checks green as well, so the place within the face must agree too.
            for (size_t i = 0; i < colour.size(); ++i)
            {
                ASSERT_NEAR(colour[i].r, plain[i].r, 1e-5f) << i;
                ASSERT_NEAR(colour[i].g, plain[i].g, 1e-5f) << i;
            }
        }
        m_layer->ReleaseTargets();
    }

    // At distance 1 from the centre these angles look 45, 90 and 110 degrees away from +Z, so the
    // set covers less than, exactly and more than a half space.
    for (float degrees : {90.0f, 180.0f, 220.0f})
    {
        SCOPED_TRACE(degrees);
        FishEyeCameraNode camera;
        camera.m_cubeFaceResolution = int32_t(kFace);
        camera.m_angle.m_currentValue = degrees;
        FillAtlas(6, true, false);
        camera.ResolveOutput(m_ctx, 0);
        const std::vector<Rgba> colour = ReadOutput();
        // The camera takes its angle in degrees, FisheyeDirection in radians.
        expectFaces(colour, degrees * kPi / 180.0f);
        // Only at 180 degrees do the edge middles look 90 degrees away from +Z, close to the
        // centres of the side faces.
        if (degrees == 180.0f)
        {
            // The middle of the right edge looks along +X, of the top edge
            // along +Y.
            EXPECT_NEAR(colour[size_t(kOutputHeight / 2) * kOutputWidth + kOutputWidth - 1].r, SquareRed(0), 1e-4f);
            EXPECT_NEAR(colour[kOutputWidth / 2].r, SquareRed(2), 1e-4f);
        }
        // The depth is resolved with the colour.
        const std::vector<Rgba> depth = ReadFloat(m_layer->m_depthStencil->m_texture.Get());
        // The centre looks along +Z, so the depth there is square 4's, 0.3, at all three angles.
        EXPECT_NEAR(depth[size_t(kOutputHeight / 2) * kOutputWidth + kOutputWidth / 2].r, SquareDepth(4), 1e-4f);
        m_layer->ReleaseTargets();
    }
}

// A fisheye layer without depth is resolved from colour alone.
TEST_F(MultiViewCameraResolveGLTest, FisheyeWithoutLayerDepthResolvesColourOnly)
{
    if (NoDevice())
        GTEST_SKIP();
    FishEyeCameraNode camera;
    camera.m_cubeFaceResolution = int32_t(kFace);
    // Neither depth nor motion is leased, so m_depthStencil is null going into the resolve.
    FillAtlas(6, false, false);
    camera.ResolveOutput(m_ctx, 0);
    // The resolve must not create a depth target that the layer did not have.
    EXPECT_EQ(m_layer->m_depthStencil, nullptr);
    const std::vector<Rgba> colour = ReadOutput();
    ASSERT_EQ(colour.size(), size_t(kOutputWidth) * kOutputHeight);
    // The centre pixel is on +Z whatever the camera's default angle is, since its distance from
    // the centre is nearly zero.
    EXPECT_NEAR(colour[size_t(kOutputHeight / 2) * kOutputWidth + kOutputWidth / 2].r, SquareRed(4), 1e-4f);
}

// A multisampled atlas (as a layer drawn with several samples leaves it) is
// read through its per-sample views: each pixel takes sample 0 of the
// faces, here one colour and one depth all over.
TEST_F(MultiViewCameraResolveGLTest, MultisampledAtlasesAreReadSampleBySample)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kSamples = 4;
    // One value over all squares and samples makes the expected pixel independent of the
    // projection, so both cameras can share one comparison.
    const Rgba kColour{0.25f, 0.5f, 0.75f, 1.0f};
    constexpr float kDepth = 0.375f;
    for (bool fisheye : {false, true})
    {
        SCOPED_TRACE(fisheye ? "fisheye" : "VR 360");
        PanoramaCameraNode panorama;
        FishEyeCameraNode fish;
        panorama.m_cubeFaceResolution = fish.m_cubeFaceResolution = int32_t(kFace);
        // The same 4 x 2 arrangement FillAtlas makes for six squares.
        const uint32_t width = 4 * kFace, height = 2 * kFace;
        m_layer->m_compositionBuffer = Cache().LeaseRenderTarget(width, height, Format::R32G32B32A32_Float, kSamples);
        m_layer->m_depthStencil = Cache().LeaseDepthStencil(width, height, Format::D24_Unorm_S8_Uint, kSamples);
        ASSERT_NE(m_layer->m_compositionBuffer, nullptr);
        ASSERT_NE(m_layer->m_depthStencil, nullptr);
        // Makes sure the cache really returned a multisampled texture. With a single sample the
        // test would run the ordinary path and prove nothing about this one.
        ASSERT_EQ(m_layer->m_compositionBuffer->m_texture->m_desc.sampleDesc.count, kSamples);
        m_layer->m_compositionBuffer->Clear(kColour.r, kColour.g, kColour.b, kColour.a);
        m_layer->m_depthStencil->Clear(kDepth);
        // Motion is given to the panorama camera alone; the fisheye camera is resolved without it.
        if (!fisheye)
        {
            m_layer->m_motionTarget = Cache().LeaseRenderTarget(width, height, Format::R16G16_Float, kSamples);
            ASSERT_NE(m_layer->m_motionTarget, nullptr);
            m_layer->m_motionTarget->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        }
        D3D11::RenderTarget* atlas = m_layer->m_compositionBuffer;
        if (fisheye)
            fish.ResolveOutput(m_ctx, 0);
        else
            panorama.ResolveOutput(m_ctx, 0);
        ASSERT_NE(m_layer->m_compositionBuffer, atlas);
        const std::vector<Rgba> colour = ReadOutput();
        const std::vector<Rgba> depth = ReadFloat(m_layer->m_depthStencil->m_texture.Get());
        ASSERT_EQ(colour.size(), size_t(kOutputWidth) * kOutputHeight);
        // The loop below indexes depth with colour's index, so the sizes must agree first.
        ASSERT_EQ(depth.size(), colour.size());
        int wrong = 0;
        for (size_t i = 0; i < colour.size(); ++i)
        {
            const bool same = std::fabs(colour[i].r - kColour.r) < 1e-4f &&
                              std::fabs(colour[i].g - kColour.g) < 1e-4f &&
                              std::fabs(colour[i].b - kColour.b) < 1e-4f && std::fabs(depth[i].r - kDepth) < 1e-4f;
            // The increment happens for each wrong pixel, but a message is added for the first
            // four only, so a complete failure stays readable while the total is still exact.
            if (!same && wrong++ < 4)
                ADD_FAILURE() << "pixel " << i << ": " << colour[i].r << ", " << colour[i].g << ", " << colour[i].b
                              << " depth " << depth[i].r;
        }
        EXPECT_EQ(wrong, 0);
        m_layer->ReleaseTargets();
    }
}

// The strip of four views becomes a full turn: each pixel reads the strip
// at the column its angle's section and tangent name, so a strip whose red
// is its own column gives that column back, continuously across the
// sections' seams.
TEST_F(MultiViewCameraResolveGLTest, CylinderReadsTheStripColumnOfEachAngle)
{
    if (NoDevice())
        GTEST_SKIP();
    // Four views next to each other in a single row, 256 x 64, unlike the cube atlas; the strip is
    // therefore filled here and not by FillAtlas.
    const uint32_t stripWidth = 4 * kFace;
    m_layer->m_compositionBuffer = Cache().LeaseRenderTarget(stripWidth, kFace, Format::R32G32B32A32_Float, 1);
    ASSERT_NE(m_layer->m_compositionBuffer, nullptr);
    std::vector<Rgba> texels(size_t(stripWidth) * kFace);
    // Red rises linearly along the strip and green down its rows. Linear filtering of a linear
    // ramp returns the sampling coordinate itself, so the output can be compared with s directly.
    for (uint32_t y = 0; y < kFace; ++y)
        for (uint32_t x = 0; x < stripWidth; ++x)
            texels[size_t(y) * stripWidth + x] = {(float(x) + 0.5f) / float(stripWidth),
                                                  (float(y) + 0.5f) / float(kFace), 0.0f, 1.0f};
    m_context->UpdateSubresource(m_layer->m_compositionBuffer->m_texture->m_texture.Get(), 0, nullptr, texels.data(),
                                 stripWidth * sizeof(Rgba), 0);
    // The output takes the device viewport's size, not the layer's.
    const uint32_t width = 48, height = 24;
    // Differs from the 64 x 32 in m_ctx on purpose, so the size checks below tell which of the two
    // the camera used.
    m_renderDevice->SetViewport(0, 0, width, height);
    CylindricalCameraNode camera;
    camera.ResolveOutput(m_ctx, 0);
    ASSERT_EQ(m_layer->m_compositionBuffer->m_desc.width, width);
    ASSERT_EQ(m_layer->m_compositionBuffer->m_desc.height, height);
    const std::vector<Rgba> colour = ReadOutput();
    const float texel = 1.0f / float(stripWidth);
    const int checked = Testing::ExpectPixels(
        colour, width,
        [&](uint32_t px, uint32_t py) -> std::optional<Rgba> {
            const Uv p = PixelUv(px, py, width, height);
            // Longitude across the output, -pi to pi. At u = 0.5 it is 0, so x = 0, z = 1, q = 2,
            // t = 0 and s = 0.625. At u = 0.75 it is pi / 2, so q = 1 and s = 0.375: the strip
            // runs backwards as u grows.
            const float lambda = (2.0f * p.u - 1.0f) * kPi;
            const float x = std::sin(lambda), z = std::cos(lambda);
            float q, t;
            // Picks the section by the longer axis, which keeps t, the tangent inside the section,
            // between -1 and 1 and the divisor away from zero.
            if (std::fabs(z) < std::fabs(x))
            {
                q = x > 0 ? 1.0f : 3.0f;
                t = z / x;
            }
            else
            {
                q = z > 0 ? 2.0f : 0.0f;
                t = -x / z;
            }
            // Each section fills a quarter of the strip, with t = 0 at its middle. Neighbouring
            // sections meet with equal s, except at longitude -3 pi / 4, where s goes from 0 to 1
            // because the strip's two ends touch there.
            const float s = (q + 0.5f + 0.5f * t) / 4.0f;
            // The strip's two outer edges clamp.
            if (s < texel || s > 1.0f - texel)
                return std::nullopt;
            // Green counts strip rows from the top while v grows upwards, hence 1 - v.
            return Rgba{s, 1.0f - p.v, 0.0f, 1.0f};
        },
        1e-3f);
    // More than 1036 of the 1152 pixels must have been compared.
    EXPECT_GT(checked, int(width * height * 9 / 10));
}

// Modes 6 and 7: the object's triangles, placed by their positions or their
// texture coordinates, show the cube along their normals over a cleared
// output; with no object the 180 fisheye is drawn instead.
TEST_F(MultiViewCameraResolveGLTest, MeshModesDrawTheObjectsTrianglesIntoAClearedOutput)
{
    if (NoDevice())
        GTEST_SKIP();
    // A quad over the left half of the output, looking along +X.
    const float positions[4][4] = {{-1, -1, 0, 1}, {0, -1, 0, 1}, {0, 1, 0, 1}, {-1, 1, 0, 1}};
    // Two triangles over four shared positions. Normals and texture coordinates are laid out per
    // index instead, six of each, which is why the loop below walks the indices.
    const uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
    std::vector<float> normals, uvs;
    for (uint32_t k : indices)
    {
        normals.insert(normals.end(), {1.0f, 0.0f, 0.0f, 0.0f});
        // The texture coordinates place the same quad in mode 7.
        uvs.insert(uvs.end(), {(positions[k][0] + 1.0f) * 0.5f, (positions[k][1] + 1.0f) * 0.5f});
    }
    // Takes the element count, the element size in bytes and the initial data. The sizes used are
    // 16 for four floats, 8 for two and 4 for an index.
    auto buffer = [](uint32_t count, uint32_t size, const void* data) {
        auto made = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        EXPECT_TRUE(made->Create(count, size, false, false, data));
        return made;
    };
    // These locals keep a reference to the buffers for the whole test, as the shape is handed
    // plain pointers to them.
    Core::Ref<D3D11::StructuredBuffer> positionBuffer = buffer(4, 16, positions);
    Core::Ref<D3D11::StructuredBuffer> indexBuffer = buffer(6, 4, indices);
    Core::Ref<D3D11::StructuredBuffer> normalBuffer = buffer(6, 16, normals.data());
    Core::Ref<D3D11::StructuredBuffer> uvBuffer = buffer(6, 8, uvs.data());
    Primitive3DNode shape;
    // Together with the scene time of 1 set below, a far end time keeps the shape active during
    // the resolves.
    shape.m_endTime = kLongTime;
    // Slot 0 takes the positions, slot 3 the normals and slot 5 the texture coordinates.
    shape.m_geometry.m_vertexBuffers[0] = positionBuffer.Get();
    shape.m_geometry.m_vertexBuffers[3] = normalBuffer.Get();
    shape.m_geometry.m_vertexBuffers[5] = uvBuffer.Get();
    shape.m_geometry.m_indexBuffer = indexBuffer.Get();
    shape.m_geometry.m_vertexCount = 4;
    // This is the number of indices, not of triangles; the mesh is expected to come out with the
    // same six vertices.
    shape.m_geometry.m_primitiveCount = 6;
    m_ctx.m_sceneTime = m_ctx.m_time = 1.0f;

    for (int32_t mode : {PanoramaCameraNode::kMeshPositions, PanoramaCameraNode::kMeshUvs})
    {
        SCOPED_TRACE(mode);
        PanoramaCameraNode camera;
        camera.m_cubeFaceResolution = int32_t(kFace);
        camera.m_projectionMode = mode;
        camera.m_cameraObjectInput.AddNode(&shape);
        FillAtlas(6, true, false);
        camera.ResolveOutput(m_ctx, 0);
        const std::vector<Rgba> colour = ReadOutput();
        ASSERT_EQ(colour.size(), size_t(kOutputWidth) * kOutputHeight);
        // Four indexed positions become six separate vertices, one per index, matching the
        // per-index normals and texture coordinates.
        EXPECT_EQ(camera.m_meshGeometry->m_vertexCount, 6u);
        for (uint32_t py = 0; py < kOutputHeight; ++py)
        {
            // Column 4 lies well inside the quad and column 60 well outside it, both clear of its
            // edge at column 32.
            const Rgba left = colour[size_t(py) * kOutputWidth + 4];
            const Rgba right = colour[size_t(py) * kOutputWidth + kOutputWidth - 4];
            EXPECT_NEAR(left.r, SquareRed(0), 1e-4f) << py;
            // An exact comparison with zero: nothing is drawn there, and no atlas square has a red
            // of zero.
            EXPECT_EQ(right.r, 0.0f) << py;
            EXPECT_EQ(right.a, 0.0f) << py;
        }
        // Detaches the shape, a local of this test, before the camera goes out of scope and before
        // the next mode attaches it again.
        camera.m_cameraObjectInput.ClearNodes();
        m_layer->ReleaseTargets();
    }

    // Without a resolvable object: the 180 fisheye, whose centre is +Z.
    PanoramaCameraNode camera;
    camera.m_cubeFaceResolution = int32_t(kFace);
    camera.m_projectionMode = PanoramaCameraNode::kMeshPositions;
    FillAtlas(6, true, false);
    camera.ResolveOutput(m_ctx, 0);
    const std::vector<Rgba> colour = ReadOutput();
    EXPECT_NEAR(colour[size_t(kOutputHeight / 2) * kOutputWidth + kOutputWidth / 2].r, SquareRed(4), 1e-4f);
    EXPECT_NEAR(colour[size_t(kOutputHeight / 2) * kOutputWidth + kOutputWidth - 1].r, SquareRed(0), 1e-4f)
        << "the right edge looks along +X";
}

// A shader without the technique a camera needs, or a mode without one,
// leaves the layer its own targets, hands every scratch target back and
// reports once per camera.
TEST_F(MultiViewCameraResolveGLTest, UndrawnResolvesLeaveTheLayersTargetsAndReportOnce)
{
    if (NoDevice())
        GTEST_SKIP();
    // A valid effect whose one technique is WriteDepth, so the techniques the cameras look up by
    // name are not in it. Declared before the cameras, it outlives them.
    Core::Ref<BaseShader> foreign = Core::MakeRefAdopted(new BaseShader);
    ASSERT_TRUE(D3D11::CreateEmbeddedEffect(*foreign, "PanoramaTestDepthWriter", kDepthWriterText));
    struct Case
    {
        const char* what;
        // A factory, so that each case builds its own camera. The single report is counted per
        // camera, and a shared one would carry that state into the next case.
        std::function<std::unique_ptr<Scenegraph::BaseCameraNode>()> make;
    };
    const Case cases[] = {
        {"panorama, mode 9",
         [] {
             auto camera = std::make_unique<PanoramaCameraNode>();
             camera->m_cubeFaceResolution = int32_t(kFace);
             // A number that names no projection, with the camera's shader left as it is.
             camera->m_projectionMode = 9;
             return std::unique_ptr<Scenegraph::BaseCameraNode>(std::move(camera));
         }},
        {"panorama, foreign shader",
         [&] {
             auto camera = std::make_unique<PanoramaCameraNode>();
             camera->m_cubeFaceResolution = int32_t(kFace);
             camera->SetShader(foreign.Get());
             return std::unique_ptr<Scenegraph::BaseCameraNode>(std::move(camera));
         }},
        {"fisheye, foreign shader",
         [&] {
             auto camera = std::make_unique<FishEyeCameraNode>();
             camera->m_cubeFaceResolution = int32_t(kFace);
             camera->SetShader(foreign.Get());
             return std::unique_ptr<Scenegraph::BaseCameraNode>(std::move(camera));
         }},
        {"cylinder, foreign shader",
         [&] {
             auto camera = std::make_unique<CylindricalCameraNode>();
             camera->SetShader(foreign.Get());
             return std::unique_ptr<Scenegraph::BaseCameraNode>(std::move(camera));
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Scenegraph::BaseCameraNode> camera = c.make();
        // Leases colour, depth and motion, so that all three can be seen to stay in place.
        FillAtlas(6, true, true);
        D3D11::RenderTarget* colour = m_layer->m_compositionBuffer;
        D3D11::DepthStencil* depth = m_layer->m_depthStencil;
        D3D11::RenderTarget* motion = m_layer->m_motionTarget;
        {
            // The inner scope limits the capture to the two resolves.
            TestSupport::ReportCapture reports;
            // Resolved twice because the second failure has to stay silent; the expected count of
            // one covers both calls.
            camera->ResolveOutput(m_ctx, 0);
            camera->ResolveOutput(m_ctx, 0);
            int warnings = 0;
            for (const TestSupport::CapturedReport& report : reports.Take())
                warnings += report.severity == Core::Warning ? 1 : 0;
            EXPECT_EQ(warnings, 1);
        }
        EXPECT_EQ(m_layer->m_compositionBuffer, colour);
        EXPECT_EQ(m_layer->m_depthStencil, depth);
        EXPECT_EQ(m_layer->m_motionTarget, motion);
        // The atlas is untouched: its first texel still names square 0.
        const std::vector<Rgba> atlas = ReadOutput();
        ASSERT_FALSE(atlas.empty());
        // Read without filtering or conversion, hence the tighter tolerance.
        EXPECT_NEAR(atlas[0].r, SquareRed(0), 1e-6f);
        m_layer->ReleaseTargets();
        // Once the layer has given its own targets back, an entry that is still locked would be a
        // scratch target the failed resolve kept.
        EXPECT_EQ(LockedEntries(), 0);
    }
}

// The headset's 360 preview: the stereo and inversion flags follow the
// camera on every resolve, also one that finds nothing to resolve.
class RecordingVRUserInterface : public Core::BaseVRUserInterface
{
public:
    // The overrides do nothing. They exist so that the class can be instantiated; the flags under
    // test are members of the base class, which the camera sets directly.
    void CaptureWindowPanel(uint32_t, Core::Window::Handle) override {}
    void MirrorSwapChainPanel(uint32_t, Core::BaseSwapChain*) override {}
    void BeginPanel(uint32_t, Platform::Rect) override {}
    void EndPanel(uint32_t) override {}
    void SetCursorPosition(int32_t, int32_t) override {}
    Scenegraph::Node* GetRootNode() override { return nullptr; }
};

TEST_F(MultiViewCameraResolveGLTest, ThePreviewFlagsFollowThePanoramaCamera)
{
    if (NoDevice())
        GTEST_SKIP();
    // The engine owns the interface, so the reference below is valid until the reset at the end of
    // the test.
    Engine().m_vrUserInterface = std::make_unique<RecordingVRUserInterface>();
    Core::BaseVRUserInterface& ui = *Engine().m_vrUserInterface;
    PanoramaCameraNode camera;
    camera.m_stereoscopic = 1;
    camera.m_invertX = 1;
    camera.m_invertY = 0;
    // No layer targets: nothing is resolved, the flags are still set.
    camera.ResolveOutput(m_ctx, 0);
    EXPECT_TRUE(ui.m_previewStereoscopic);
    EXPECT_TRUE(ui.m_previewInvertX);
    EXPECT_FALSE(ui.m_previewInvertY);
    // The early return must not leave a half-made output on the layer.
    EXPECT_EQ(m_layer->m_compositionBuffer, nullptr);
    // Flips one flag from on to off and another from off to on, so a resolve that merely switched
    // flags on would be caught.
    camera.m_stereoscopic = 0;
    camera.m_invertY = 1;
    camera.m_cubeFaceResolution = int32_t(kFace);
    FillAtlas(6, true, false);
    camera.ResolveOutput(m_ctx, 0);
    EXPECT_FALSE(ui.m_previewStereoscopic);
    EXPECT_TRUE(ui.m_previewInvertY);
    // Removes the interface again so that the engine does not carry it beyond this test body.
    Engine().m_vrUserInterface.reset();
}

} // namespace
} // namespace Halvenmark::Fwd
