#include "Fwd/PostProcess/Generators/LightScatteringBeamNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/FloatPixelTestSupport.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Materials/ColourRampNode.h"
#include "Fwd/PostProcess/Generators/LightScatteringBeamRules.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/CloneInstanceBuffers.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Scene.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"
#include "Scenegraph/TestNodes.h"

// The light scattering beam on the software device: what it submits, and
// the glow it adds, pixel by pixel against the CPU rules, for the screen and
// mesh techniques, the depth limit, the dither and clones. A perspective
// camera at (0, 0, -10) looks down +z with a 90-degree view onto a small
// float target.

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kLightScatteringBeamProbe;
extern const size_t kLightScatteringBeamProbeSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {
namespace {

using Core::Matrix;
using Core::Vector3;
using Core::Vector4;
using Testing::Rgba;

constexpr uint32_t kSize = 32;
constexpr float kNear = 1.0f;
constexpr float kFar = 100.0f;
constexpr float kEyeZ = -10.0f;
constexpr float kHalfPi = 1.57079632679f;
constexpr float kPi = 3.14159265359f;
// What the target holds before the beam: the beam must keep its alpha.
constexpr float kClearAlpha = 0.5f;
constexpr float kTolerance = 4e-3f;
const Vector4 kColour(0.5f, 0.25f, 1.0f, 1.0f);

Matrix Translation(float x, float y, float z)
{
    Matrix m;
    m.SetTranslation(x, y, z);
    return m;
}

Matrix Scaling(float s)
{
    Matrix m;
    m.SetScaling(s, s, s);
    return m;
}

Matrix RotationY(float angle)
{
    Matrix m;
    m.SetRotationY(angle);
    return m;
}

Vector3 TransformPoint(const Vector3& p, const Matrix& m)
{
    Vector3 out;
    return Core::Vector3TransformPoint(out, p, m);
}

// The unit direction of the view ray through the pixel's centre, in world
// space (the camera only translates).
Vector3 PixelDirection(uint32_t x, uint32_t y)
{
    const float ndcX = (float(x) + 0.5f) / float(kSize) * 2.0f - 1.0f;
    const float ndcY = 1.0f - (float(y) + 0.5f) / float(kSize) * 2.0f;
    Vector3 d(ndcX, ndcY, 1.0f);
    return d * (1.0f / d.Length());
}

// The segment from the eye `length` along the pixel's ray, in the beam's
// space of world matrix `world`.
struct LocalSegment
{
    Vector3 o;
    Vector3 u;
    float length;
};

LocalSegment ToLocal(const Vector3& eye, const Vector3& end, const Matrix& world)
{
    Matrix inverse;
    inverse.Invert(world, false);
    const Vector3 o = TransformPoint(eye, inverse);
    const Vector3 e = TransformPoint(end, inverse);
    const float length = (e - o).Length();
    return {o, (e - o) * (1.0f / length), length};
}

// The far crossing of a ray from inside a sphere about the origin.
float FarSphereCrossing(const Vector3& o, const Vector3& u, float radius)
{
    const float b = Core::Vector3Dot(o, u);
    const float c = Core::Vector3Dot(o, o) - radius * radius;
    return -b + std::sqrt(b * b - c);
}

float Gamma(float value)
{
    return std::pow(std::max(value, 0.0f), 0.454545f);
}

// A camera at the origin looking down +z with a 90-degree perspective over
// one view of the whole frame; near 1, far 100.
class PerspectiveCamera : public Scenegraph::BaseCameraNode
{
public:
    PerspectiveCamera() { m_endTime = Scenegraph::Testing::kLongTime; }
    float GetNearClip() override { return kNear; }
    float GetFarClip() override { return kFar; }
    void BuildProjection(float) override
    {
        m_view = Matrix();
        m_projection = Matrix();
        m_projection.m[2][2] = kFar / (kFar - kNear);
        m_projection.m[2][3] = 1.0f;
        m_projection.m[3][2] = -kNear * kFar / (kFar - kNear);
        m_projection.m[3][3] = 0.0f;
    }
    void SetUpViews(Scenegraph::RenderContext& sceneCtx) override
    {
        CameraViewSet& views = static_cast<RenderContext&>(sceneCtx).m_cameraViewSet;
        views.Reset();
        views.m_viewCount = 1;
        views.m_views[0] = m_view;
        views.m_inverseViews[0] = m_view;
        views.m_projections[0] = m_projection;
        views.m_previousProjections[0] = m_projection;
        views.m_viewProjections[0] = m_projection;
        views.m_viewports[0] = {0.0f, 0.0f, float(kSize), float(kSize), 0.0f, 1.0f};
        views.m_nearClips[0] = kNear;
        views.m_farClips[0] = kFar;
    }
};


class LightScatteringBeamGLTest : public Test::FwdDeviceGLTest
{
protected:
    void SetUp() override
    {
        FwdDeviceGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_manager->ResetFrame();
        m_ctx.m_renderManager = m_manager.get();
        m_ctx.m_outputWidth = kSize;
        m_ctx.m_outputHeight = kSize;
        m_ctx.m_view = Translation(0.0f, 0.0f, -kEyeZ);
        m_ctx.m_previousView = m_ctx.m_view;
        Matrix projection;
        projection.m[2][2] = kFar / (kFar - kNear);
        projection.m[2][3] = 1.0f;
        projection.m[3][2] = -kNear * kFar / (kFar - kNear);
        projection.m[3][3] = 0.0f;
        m_ctx.m_projection = projection;
        m_ctx.m_previousProjection = projection;
        m_ctx.m_nearClip = kNear;
        m_ctx.m_farClip = kFar;
        m_ctx.m_cameraPosition = Vector3(0.0f, 0.0f, kEyeZ);
        m_ctx.UpdateViewProjection();

        m_target = Core::MakeRefAdopted(new D3D11::RenderTarget);
        ASSERT_TRUE(m_target->Create(kSize, kSize, Platform::Gpu::Format::R32G32B32A32_Float, 1));
        D3D11::RenderTarget* targets[] = {m_target.Get()};
        ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(targets, 1, nullptr, false));
        m_pushed = true;
        m_renderDevice->m_renderTargetStack.Apply();
        const Platform::Gpu::Viewport viewport{0, 0, float(kSize), float(kSize), 0, 1};
        m_context->RSSetViewports(1, &viewport);

        m_node = std::make_unique<LightScatteringBeamNode>();
        m_node->SetEndTime(Scenegraph::Testing::kLongTime);
        m_node->m_colour = kColour;
        m_node->m_brightness.m_currentValue = 0.2f;
    }
    void TearDown() override
    {
        if (m_manager)
        {
            m_context->ClearState();
            m_ctx.m_cloneInstance.Reset();
            m_node.reset();
            m_manager->ResetFrame();
            m_manager.reset();
        }
        if (m_pushed)
            m_renderDevice->m_renderTargetStack.Pop();
        if (m_layer)
            m_layer->m_depthStencil.Reset();
        m_layer.reset();
        m_layerDepth = nullptr;
        m_buffers.clear();
        m_target = nullptr;
        FwdDeviceGLTest::TearDown();
    }

    // The node's element of a fresh frame, or null when it submits none.
    EffectRenderElement* Submit(LightScatteringBeamNode& node)
    {
        m_manager->ResetFrame();
        // The frame's settings come after the reset, as the scene gives them.
        m_manager->m_linearSpaceLighting = m_linear;
        // A frame's layers give their targets back when the frame is reset.
        if (m_layer)
        {
            m_layer->m_depthStencil = D3D11::DepthStencilLease::Unpooled(m_layerDepth.Get());
            m_manager->AddRenderLayer(m_layer.get());
        }
        m_ctx.m_worldMatrix = Matrix();
        node.SubmitRenderJobs(m_ctx, m_manager.get());
        if (m_manager->m_effectElements.GetCount() != 1)
            return nullptr;
        return static_cast<EffectRenderElement*>(m_manager->m_effectElements[0]);
    }

    // One frame's transparent pass onto the cleared target.
    std::vector<Rgba> Render(LightScatteringBeamNode& node)
    {
        const float clear[4] = {0.0f, 0.0f, 0.0f, kClearAlpha};
        m_context->ClearRenderTargetView(m_target->m_renderTargetView.Get(), clear);
        EXPECT_NE(Submit(node), nullptr);
        m_manager->PrepareFrame(m_ctx);
        m_manager->RenderDrawcallsForRenderPass(m_ctx, 1);
        return Testing::ToPixels(Read(*m_target->m_texture), size_t(kSize) * kSize);
    }

    // A registered layer whose depth puts the scene `distance` in front of
    // the camera everywhere.
    void GiveLayerDepthAt(float distance, uint32_t samples = 1)
    {
        // The frame before lets go of the layer this one replaces.
        m_manager->ResetFrame();
        m_layerDepth = Core::MakeRefAdopted(new D3D11::DepthStencil);
        ASSERT_TRUE(m_layerDepth->Create(kSize, kSize, Platform::Gpu::Format::D32_Float, samples));
        const float depth = kFar / (kFar - kNear) * (1.0f - kNear / distance);
        m_context->ClearDepthStencilView(m_layerDepth->m_depthStencilView.Get(), 1u, depth, 0);
        m_layer = std::make_unique<RenderLayer>();
    }

    // Clone records placed by the transforms, with their count.
    CloneInstanceBuffers Clones(const std::vector<Matrix>& transforms)
    {
        const uint32_t count[4] = {static_cast<uint32_t>(transforms.size()), 0, 0, 0};
        CloneInstanceBuffers clones;
        clones.m_transformBuffer = Structured(static_cast<uint32_t>(transforms.size()), 64, transforms.data());
        clones.m_inverseTransposeBuffer = Structured(static_cast<uint32_t>(transforms.size()), 64, transforms.data());
        clones.m_countBuffer = Structured(4, 4, count);
        return clones;
    }

    D3D11::StructuredBuffer* Structured(uint32_t count, uint32_t size, const void* data)
    {
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        EXPECT_TRUE(buffer->Create(count, size, false, false, data));
        m_buffers.push_back(buffer);
        return buffer.Get();
    }

    // The beam's value v at a pixel for a segment, by the node's settings.
    float Value(const LightScatteringBeamNode& node, const LocalSegment& s, bool cone) const
    {
        LightScatteringBeamRules::Interval interval{0.0f, s.length};
        if (cone)
            interval = LightScatteringBeamRules::ConeInterval(s.o, s.u, s.length, node.GetConeSlope());
        return LightScatteringBeamRules::Brightness(LightScatteringBeamRules::Integral(s.o, s.u, interval),
                                                    node.m_brightness.m_currentValue,
                                                    node.m_maxBrightness.m_currentValue);
    }

    static Rgba Scaled(float v)
    {
        return {v * kColour.x, v * kColour.y, v * kColour.z, kClearAlpha};
    }

    std::unique_ptr<RenderManager> m_manager;
    RenderContext m_ctx;
    Core::Ref<D3D11::RenderTarget> m_target;
    bool m_pushed = false;
    bool m_linear = true;
    std::unique_ptr<LightScatteringBeamNode> m_node;
    Core::Ref<D3D11::DepthStencil> m_layerDepth;
    std::unique_ptr<RenderLayer> m_layer;
    std::vector<Core::Ref<D3D11::StructuredBuffer>> m_buffers;
};

TEST_F(LightScatteringBeamGLTest, OnlyABrightnessAboveTheThresholdSubmitsAnElement)
{
    if (NoDevice())
        GTEST_SKIP();
    const struct
    {
        float brightness;
        bool active;
        int32_t elements;
    } cases[] = {{0.0f, true, 0}, {1e-6f, true, 0}, {1e-5f, true, 1}, {-1e-5f, true, 1}, {1.0f, false, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.brightness);
        m_node->m_brightness.m_currentValue = c.brightness;
        m_node->SetActiveFlag(c.active);
        m_manager->ResetFrame();
        m_node->SubmitRenderJobs(m_ctx, m_manager.get());
        EXPECT_EQ(m_manager->m_effectElements.GetCount(), c.elements);
    }
}

// Each switch setting picks its technique and geometry; the element drops
// the depth target unless the beam is limited by the scene depth.
TEST_F(LightScatteringBeamGLTest, TheSwitchesPickTechniqueGeometryAndDepthTarget)
{
    if (NoDevice())
        GTEST_SKIP();
    const struct
    {
        int32_t bounds, mode, depth;
        const char* technique;
    } cases[] = {
        {0, 0, 0, "ScatterSphere"},         {0, 0, 1, "ScatterSphereDepth"},
        {0, 1, 0, "ScatterCone"},           {0, 1, 1, "ScatterConeDepth"},
        {1, 0, 0, "ScatterSphereGeometry"}, {1, 0, 1, "ScatterSphereGeometryDepth"},
        {1, 1, 0, "ScatterConeGeometry"},   {1, 1, 1, "ScatterConeGeometry"},
    };
    BaseGeometry* geometries[2][2] = {};
    m_node->m_sortBias.m_currentValue = 2.0f;
    m_node->m_dither = 1;
    m_node->m_coneAngle.m_currentValue = 60.0f;
    const Matrix world = Translation(1.0f, 2.0f, 3.0f);
    m_node->m_worldMatrix = world;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.technique);
        m_node->m_useGeometricBounds = c.bounds;
        m_node->m_mode = c.mode;
        m_node->m_depthTest = c.depth;
        EffectRenderElement* element = Submit(*m_node);
        ASSERT_NE(element, nullptr);
        EXPECT_STREQ(element->m_techniqueName, c.technique);
        EXPECT_EQ(element->m_noDepth, c.depth ? 0 : 1);
        EXPECT_EQ(element->m_frustumTest, c.bounds);
        EXPECT_EQ(element->m_node, m_node.get());
        EXPECT_EQ(element->m_callbackData, m_node.get());
        EXPECT_NE(element->m_callback, nullptr);
        EXPECT_FLOAT_EQ(element->m_sortLayer, 2.0f);
        EXPECT_EQ(element->m_effectShader, m_node->ResolveShader());
        ASSERT_NE(element->m_geometry, nullptr);
        BaseGeometry*& seen = geometries[c.bounds][c.mode];
        if (!seen)
            seen = element->m_geometry;
        EXPECT_EQ(element->m_geometry, seen);

        // The parameters in order, and the context left at the element's
        // world.
        ASSERT_EQ(element->m_parameters.GetCount(), 5);
        const char* semantics[] = {"GEOMETRYTRANSFORM", "WORLDTRANSFORM", "INVWORLDTRANSFORM", "USECLONES",
                                   "DITHERENABLED"};
        for (int32_t i = 0; i < 5; ++i)
            EXPECT_EQ(element->m_parameters[i].m_semantic, semantics[i]);
        EXPECT_EQ(element->m_parameters[1].m_matrix, world);
        EXPECT_FLOAT_EQ(element->m_parameters[2].m_matrix.m[3][2], -3.0f);
        EXPECT_EQ(element->m_parameters[3].m_int, 0);
        EXPECT_EQ(element->m_parameters[4].m_int, 1);
        const Matrix g = m_node->GetGeometryTransform();
        EXPECT_EQ(element->m_parameters[0].m_matrix, g);
        EXPECT_EQ(m_ctx.m_worldMatrix, c.bounds ? g * world : world);
    }
    // Three distinct shapes: the quad whatever the mode, a sphere and a cone.
    EXPECT_EQ(geometries[0][0], geometries[0][1]);
    EXPECT_NE(geometries[0][0], geometries[1][0]);
    EXPECT_NE(geometries[1][0], geometries[1][1]);
    EXPECT_NE(geometries[0][0], geometries[1][1]);
}

// The cone geometry is a 50-unit cone widened by the slope and turned to
// open along -z; the sphere's is a sphere of radius 50.
TEST_F(LightScatteringBeamGLTest, GeometryTransformScalesTheShapesAroundTheBeam)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_mode = LightScatteringBeamNode::kSphere;
    EXPECT_FLOAT_EQ(m_node->GetGeometryTransform().m[0][0], 50.0f);
    EXPECT_FLOAT_EQ(m_node->GetGeometryTransform().m[2][2], 50.0f);
    m_node->m_mode = LightScatteringBeamNode::kCone;
    m_node->m_coneAngle.m_currentValue = 90.0f;
    const Matrix g = m_node->GetGeometryTransform();
    // The apex (z = -1) goes to +25 on the axis, the rim (radius 1, z = +1)
    // to radius 50 at z = -25.
    const Vector3 apex = TransformPoint(Vector3(0.0f, 0.0f, -1.0f), g);
    const Vector3 rim = TransformPoint(Vector3(1.0f, 0.0f, 1.0f), g);
    EXPECT_NEAR(apex.z, 25.0f, 1e-4f);
    EXPECT_NEAR(rim.z, -25.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(rim.x), 50.0f, 1e-3f);
    // Near a half turn the slope is bounded, so the scale stays finite.
    m_node->m_coneAngle.m_currentValue = 180.0f;
    EXPECT_TRUE(std::isfinite(m_node->GetGeometryTransform().m[0][0]));
    EXPECT_LE(std::fabs(m_node->GetConeSlope()), LightScatteringBeamRules::kMaxConeSlope);
}

// The screen techniques against the CPU rules at every pixel: the sphere
// adds v times the colour, the cone v² times it, only inside the cone's
// lower nappe; without linear-space lighting both are gamma encoded. The
// image's alpha is kept.
TEST_F(LightScatteringBeamGLTest, ScreenTechniquesMatchTheCpuRulesAtEveryPixel)
{
    if (NoDevice())
        GTEST_SKIP();
    const struct
    {
        const char* what;
        int32_t mode;
        float coneAngle;
        Matrix world;
        bool linear;
        float brightness;
        float maxBrightness;
    } cases[] = {
        {"sphere", 0, 0.0f, Matrix(), true, 0.2f, 10.0f},
        {"sphere saturating", 0, 0.0f, Matrix(), true, 0.2f, 0.5f},
        {"sphere moved", 0, 0.0f, Translation(2.0f, -1.0f, 3.0f), true, 0.2f, 10.0f},
        {"sphere gamma", 0, 0.0f, Matrix(), false, 0.2f, 10.0f},
        // Opening along +x across the view.
        {"cone 60 sideways", 1, 60.0f, RotationY(-kHalfPi), true, 5.0f, 2.0f},
        {"cone 60 sideways gamma", 1, 60.0f, RotationY(-kHalfPi), false, 5.0f, 2.0f},
        // Opening along +z from behind the camera: every ray stays inside.
        {"cone 150 around the view", 1, 150.0f, RotationY(kPi) * Translation(0.0f, 0.0f, -20.0f), true, 5.0f,
         2.0f},
    };
    const Vector3 eye(0.0f, 0.0f, kEyeZ);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_node->m_mode = c.mode;
        m_node->m_coneAngle.m_currentValue = c.coneAngle;
        m_node->m_worldMatrix = c.world;
        m_node->m_brightness.m_currentValue = c.brightness;
        m_node->m_maxBrightness.m_currentValue = c.maxBrightness;
        m_linear = c.linear;
        const std::vector<Rgba> pixels = Render(*m_node);
        const bool cone = c.mode == 1;
        const int checked = Testing::ExpectPixels(
            pixels, kSize,
            [&](uint32_t x, uint32_t y) -> std::optional<Rgba> {
                const Vector3 d = PixelDirection(x, y);
                const LocalSegment s = ToLocal(eye, eye + d * kFar, c.world);
                const float v = Value(*m_node, s, cone);
                if (cone)
                {
                    // Rays that graze the cone's side are left out.
                    LightScatteringBeamNode wider;
                    wider.m_coneAngle.m_currentValue = c.coneAngle * 1.04f;
                    wider.m_brightness.m_currentValue = c.brightness;
                    wider.m_maxBrightness.m_currentValue = c.maxBrightness;
                    LightScatteringBeamNode narrower;
                    narrower.m_coneAngle.m_currentValue = c.coneAngle * 0.96f;
                    narrower.m_brightness.m_currentValue = c.brightness;
                    narrower.m_maxBrightness.m_currentValue = c.maxBrightness;
                    if (std::fabs(Value(wider, s, true) - Value(narrower, s, true)) > 1e-3f)
                        return std::nullopt;
                    if (c.linear)
                        return Scaled(v * v);
                    return Rgba{Gamma(v) * Gamma(v * kColour.x), Gamma(v) * Gamma(v * kColour.y),
                                Gamma(v) * Gamma(v * kColour.z), kClearAlpha};
                }
                if (c.linear)
                    return Scaled(v);
                return Rgba{Gamma(v) * Gamma(kColour.x), Gamma(v) * Gamma(kColour.y), Gamma(v) * Gamma(kColour.z),
                            kClearAlpha};
            },
            kTolerance);
        EXPECT_GT(checked, int(kSize * kSize) / 2);
    }
}

// Cone mode with a 60-degree cone that opens along +x: the left half of
// the view looks through the opposite nappe and stays black, and nothing
// lights up outside the cone.
TEST_F(LightScatteringBeamGLTest, ConeLightsNothingOutsideItsLowerNappe)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_mode = LightScatteringBeamNode::kCone;
    m_node->m_coneAngle.m_currentValue = 60.0f;
    m_node->m_worldMatrix = RotationY(-kHalfPi);
    const std::vector<Rgba> pixels = Render(*m_node);
    const Vector3 eye(0.0f, 0.0f, kEyeZ);
    LightScatteringBeamNode wider;
    wider.m_coneAngle.m_currentValue = 64.0f;
    wider.m_brightness.m_currentValue = 1.0f;
    int lit = 0, dark = 0;
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
        {
            const Rgba p = pixels[y * kSize + x];
            const LocalSegment s = ToLocal(eye, eye + PixelDirection(x, y) * kFar, m_node->m_worldMatrix);
            if (x < kSize / 2 || Value(wider, s, true) == 0.0f)
            {
                ++dark;
                EXPECT_EQ(p.r + p.g + p.b, 0.0f) << x << ", " << y;
            }
            else
                lit += p.b > 0.0f ? 1 : 0;
        }
    EXPECT_GE(dark, int(kSize * kSize) / 2);
    EXPECT_GT(lit, 20);
}

// Near a half turn the cone's slope is bounded: the picture stays finite
// and within the brightness limit, and is the same for every odd half turn
// (the slope's sign may differ, the cone test squares it). Which rays cross
// a cone that flat is down to rounding, so the pixels are not compared with
// the CPU.
TEST_F(LightScatteringBeamGLTest, HalfTurnConesStayFiniteAndRepeat)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_mode = LightScatteringBeamNode::kCone;
    m_node->m_worldMatrix = Translation(0.0f, 0.0f, 5.0f);
    m_node->m_maxBrightness.m_currentValue = 2.0f;
    std::vector<Rgba> first;
    for (float angle : {180.0f, 540.0f, -180.0f})
    {
        SCOPED_TRACE(angle);
        m_node->m_coneAngle.m_currentValue = angle;
        const std::vector<Rgba> pixels = Render(*m_node);
        int lit = 0;
        for (const Rgba& p : pixels)
        {
            ASSERT_TRUE(std::isfinite(p.r) && std::isfinite(p.g) && std::isfinite(p.b));
            EXPECT_LE(p.b, 4.0f * kColour.z + 1e-4f);
            EXPECT_GE(p.b, 0.0f);
            lit += p.b > 0.0f ? 1 : 0;
        }
        EXPECT_GT(lit, 0);
        if (first.empty())
            first = pixels;
        for (size_t i = 0; i < pixels.size(); ++i)
            EXPECT_EQ(pixels[i].b, first[i].b) << i;
    }
}

// For the same v, the cone adds v² times the colour where the sphere adds
// v times it: around the view from behind the camera both integrate the
// whole ray.
TEST_F(LightScatteringBeamGLTest, ForEqualValuesTheConeSquaresWhatTheSphereAdds)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_worldMatrix = RotationY(kPi) * Translation(0.0f, 0.0f, -20.0f);
    m_node->m_coneAngle.m_currentValue = 150.0f;
    m_node->m_brightness.m_currentValue = 5.0f;
    m_node->m_mode = LightScatteringBeamNode::kSphere;
    const std::vector<Rgba> sphere = Render(*m_node);
    m_node->m_mode = LightScatteringBeamNode::kCone;
    const std::vector<Rgba> cone = Render(*m_node);
    for (uint32_t i : {0u, kSize * kSize / 2 + kSize / 2, kSize * kSize - 1})
    {
        const float v = sphere[i].b / kColour.z;
        ASSERT_GT(v, 0.0f) << i;
        EXPECT_NEAR(sphere[i].r, v * kColour.x, 1e-4f) << i;
        EXPECT_NEAR(cone[i].b, v * v * kColour.z, 1e-3f) << i;
        EXPECT_NEAR(cone[i].r, v * v * kColour.x, 1e-3f) << i;
    }
}

// With "Depth Test Enabled" the ray ends at the scene: a scene at the
// light's distance keeps only the glow in front of it.
TEST_F(LightScatteringBeamGLTest, TheDepthFormsEndEachRayAtTheScene)
{
    if (NoDevice())
        GTEST_SKIP();
    const Vector3 eye(0.0f, 0.0f, kEyeZ);
    m_node->m_brightness.m_currentValue = 2.0f;
    const struct
    {
        int32_t mode;
        uint32_t samples;
    } cases[] = {{0, 1}, {1, 1}, {0, 4}};
    for (const auto& c : cases)
    {
        const int32_t mode = c.mode;
        SCOPED_TRACE(mode * 10 + int32_t(c.samples));
        GiveLayerDepthAt(10.0f, c.samples);
        m_node->m_mode = mode;
        // The camera looks along the cone's axis towards the light.
        m_node->m_coneAngle.m_currentValue = 150.0f;
        m_node->m_worldMatrix = Translation(0.0f, 0.0f, 5.0f);
        m_node->m_depthTest = 0;
        const std::vector<Rgba> unlimited = Render(*m_node);
        m_node->m_depthTest = 1;
        const std::vector<Rgba> limited = Render(*m_node);
        const int checked = Testing::ExpectPixels(
            limited, kSize,
            [&](uint32_t x, uint32_t y) -> std::optional<Rgba> {
                const LocalSegment s = ToLocal(eye, eye + PixelDirection(x, y) * 10.0f, m_node->m_worldMatrix);
                const float v = Value(*m_node, s, mode == 1);
                return Scaled(mode == 1 ? v * v : v);
            },
            kTolerance);
        EXPECT_EQ(checked, int(kSize * kSize));
        // The light at z = 5 sits behind the scene at z = 0: its glow behind
        // the scene is gone.
        const uint32_t centre = kSize * kSize / 2 + kSize / 2;
        EXPECT_LT(limited[centre].b, unlimited[centre].b * 0.5f);
    }
}

// The sphere mesh of radius 50 around the camera: every pixel integrates
// from the eye to the far side of the sphere; the depth form scales that
// length by the scene distance over 45.
TEST_F(LightScatteringBeamGLTest, TheSphereMeshEndsEachRayAtItsFarSide)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_mode = LightScatteringBeamNode::kSphere;
    m_node->m_useGeometricBounds = 1;
    GiveLayerDepthAt(20.0f);
    const Vector3 eye(0.0f, 0.0f, kEyeZ);
    const struct
    {
        int32_t depth;
        bool linear;
    } cases[] = {{0, true}, {0, false}, {1, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.depth * 2 + (c.linear ? 1 : 0));
        m_node->m_depthTest = c.depth;
        m_linear = c.linear;
        const std::vector<Rgba> pixels = Render(*m_node);
        const int checked = Testing::ExpectPixels(
            pixels, kSize,
            [&](uint32_t x, uint32_t y) -> std::optional<Rgba> {
                const Vector3 d = PixelDirection(x, y);
                float length = FarSphereCrossing(eye, d, LightScatteringBeamNode::kBoundsScale);
                if (c.depth)
                    length = 20.0f * length / 45.0f;
                const float v = Value(*m_node, {eye, d, length}, false);
                if (c.linear)
                    return Scaled(v);
                return Rgba{std::sqrt(v) * Gamma(kColour.x), std::sqrt(v) * Gamma(kColour.y),
                            std::sqrt(v) * Gamma(kColour.z), kClearAlpha};
            },
            // The mesh's facets lie up to 0.3 inside the sphere.
            2e-3f + kTolerance);
        EXPECT_EQ(checked, int(kSize * kSize));
    }
}

// The cone mesh draws "ScatterConeGeometry" whether the depth switch is on
// or off, and lights the same pixels either way.
TEST_F(LightScatteringBeamGLTest, TheConeMeshDrawsTheSameWithTheDepthSwitchOnOrOff)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_mode = LightScatteringBeamNode::kCone;
    m_node->m_useGeometricBounds = 1;
    m_node->m_coneAngle.m_currentValue = 60.0f;
    m_node->m_worldMatrix = RotationY(-kHalfPi);
    GiveLayerDepthAt(20.0f);
    m_node->m_depthTest = 0;
    const std::vector<Rgba> off = Render(*m_node);
    m_node->m_depthTest = 1;
    const std::vector<Rgba> on = Render(*m_node);
    int lit = 0;
    for (uint32_t i = 0; i < kSize * kSize; ++i)
    {
        EXPECT_EQ(on[i].b, off[i].b) << i;
        EXPECT_EQ(off[i].a, kClearAlpha) << i;
        lit += off[i].b > 0.0f ? 1 : 0;
    }
    EXPECT_GT(lit, 0);
}

// The dither moves each channel by less than one step of 1/256, as the
// CPU rule does at that pixel.
TEST_F(LightScatteringBeamGLTest, DitherMovesEachChannelByLessThanOneStep)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_maxBrightness.m_currentValue = 1.0f;
    m_node->m_dither = 0;
    const std::vector<Rgba> plain = Render(*m_node);
    m_node->m_dither = 1;
    const std::vector<Rgba> dithered = Render(*m_node);
    int moved = 0;
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
        {
            const Rgba a = plain[y * kSize + x], b = dithered[y * kSize + x];
            const float before[3] = {a.r, a.g, a.b};
            const float after[3] = {b.r, b.g, b.b};
            for (int k = 0; k < 3; ++k)
            {
                EXPECT_LE(std::fabs(after[k] - before[k]), 1.0f / 256.0f + 1e-6f) << x << ", " << y;
                // Away from a rounding tie, the step is the CPU rule's.
                const float scaled = before[k] * 256.0f + 0.5f;
                if (std::fabs(scaled - std::round(scaled)) > 0.01f)
                {
                    EXPECT_FLOAT_EQ(after[k], LightScatteringBeamRules::Dither(before[k], x, y)) << x << ", " << y;
                }
                moved += after[k] != before[k] ? 1 : 0;
            }
        }
    EXPECT_GT(moved, 0);
}

// Under a cloner the sphere mesh is drawn once per clone: two clones give
// the sum of two beams placed where the clones are.
TEST_F(LightScatteringBeamGLTest, UnderACloneTransformEachCloneDrawsItsOwnBeam)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_mode = LightScatteringBeamNode::kSphere;
    m_node->m_useGeometricBounds = 1;
    // A sphere of radius 2 about each clone.
    const Matrix world = Scaling(0.04f);
    const Matrix left = Translation(-3.0f, 0.0f, 0.0f), right = Translation(3.0f, 1.0f, 0.0f);

    std::vector<std::vector<Rgba>> singles;
    for (const Matrix& place : {left, right})
    {
        m_node->m_worldMatrix = world * place;
        singles.push_back(Render(*m_node));
    }
    m_node->m_worldMatrix = world;
    m_ctx.m_cloneInstance = Clones({left, right});
    EffectRenderElement* element = Submit(*m_node);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->m_parameters[3].m_int, 1);
    const std::vector<Rgba> cloned = Render(*m_node);
    m_ctx.m_cloneInstance.Reset();

    int lit = 0;
    for (uint32_t i = 0; i < kSize * kSize; ++i)
    {
        EXPECT_NEAR(cloned[i].b, singles[0][i].b + singles[1][i].b, kTolerance) << i;
        lit += cloned[i].b > 0.0f ? 1 : 0;
    }
    EXPECT_GT(lit, 8);
    // The two beams land apart: each lights its own side only.
    EXPECT_GT(singles[0][16 * kSize + 11].b, 0.0f);
    EXPECT_EQ(singles[0][14 * kSize + 20].b, 0.0f);
    EXPECT_GT(singles[1][14 * kSize + 20].b, 0.0f);
    EXPECT_EQ(singles[1][16 * kSize + 11].b, 0.0f);
}

// A replacement effect chosen with "Shader" is drawn instead of the
// built-in one and receives the per-draw values: the first linked colour
// ramp that is active gives its texture, the colour comes gamma encoded on a
// frame not lit in linear space, and the eye of a single view is the
// camera.
TEST_F(LightScatteringBeamGLTest, AReplacementEffectReceivesTheRampAndTheDrawValues)
{
    if (NoDevice())
        GTEST_SKIP();
    SharedRef<BaseShader> probe =
        RenderServices::CurrentBuiltInEffect("LightScatteringBeamGLTest/probe", EmbeddedEffectBlob::kLightScatteringBeamProbe,
                                             EmbeddedEffectBlob::kLightScatteringBeamProbeSize);
    ASSERT_NE(probe.Get(), nullptr);
    ColourRampNode inactive, ramp;
    for (ColourRampNode* node : {&inactive, &ramp})
    {
        for (uint32_t c = 0; c < 8; ++c)
            node->m_colourEnvelopes[c].m_currentValue = 1.0f;
        node->UpdateRampTextures();
        ASSERT_NE(node->m_rampTexture, nullptr);
    }
    inactive.m_endTime = 0;
    ramp.m_endTime = Scenegraph::Testing::kLongTime;
    m_ctx.m_time = 1.0f;
    m_node->m_shader = probe.Get();
    m_node->m_coneAngle.m_currentValue = 90.0f;
    m_node->m_brightness.m_currentValue = 3.0f;
    m_node->m_maxBrightness.m_currentValue = 7.0f;
    m_linear = false;
    const Vector4 encoded(Gamma(kColour.x), Gamma(kColour.y), Gamma(kColour.z), kColour.w);

    const struct
    {
        std::vector<ColourRampNode*> links;
        float amount;
    } cases[] = {{{}, 0.0f}, {{&inactive}, 0.0f}, {{&inactive, &ramp}, 1.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.links.size());
        m_node->m_colourRampInput.ClearNodes();
        for (ColourRampNode* link : c.links)
            m_node->m_colourRampInput.AddNode(link);
        const std::vector<Rgba> pixels = Render(*m_node);
        const Rgba ramps = pixels[0], colour = pixels[1], eye = pixels[2], values = pixels[3];
        EXPECT_FLOAT_EQ(ramps.r, c.amount);
        EXPECT_FLOAT_EQ(ramps.g, c.amount);
        EXPECT_NEAR(ramps.b, 1.0f, 1e-5f);
        EXPECT_FLOAT_EQ(ramps.a, 1.0f / float(kSize));
        EXPECT_NEAR(colour.r, encoded.x, 1e-5f);
        EXPECT_NEAR(colour.g, encoded.y, 1e-5f);
        EXPECT_NEAR(colour.b, encoded.z, 1e-5f);
        EXPECT_FLOAT_EQ(colour.a, kColour.w);
        EXPECT_FLOAT_EQ(eye.b, kEyeZ);
        EXPECT_FLOAT_EQ(eye.a, 1.0f);
        EXPECT_FLOAT_EQ(values.r, 3.0f);
        EXPECT_FLOAT_EQ(values.g, 7.0f);
        EXPECT_FLOAT_EQ(values.b, 0.0f);
        EXPECT_FLOAT_EQ(values.a, float(kSize));
    }
    m_node->m_colourRampInput.ClearNodes();
    m_node->m_shader = nullptr;
}

// A frame of a scene as the player renders it: the beam ten units in front
// of the camera glows brightest on the light and fades away from it, the
// same to the left and to the right.
TEST_F(LightScatteringBeamGLTest, AFrameOfASceneShowsTheGlowAroundTheLight)
{
    if (NoDevice())
        GTEST_SKIP();
    std::vector<Rgba> pixels;
    {
        Scene scene;
        PerspectiveCamera camera;
        LightScatteringBeamNode beam;
        beam.SetEndTime(Scenegraph::Testing::kLongTime);
        // The frame evaluates the envelopes: their values are what counts.
        beam.m_brightness.SetValue(0.2f);
        beam.m_maxBrightness.SetValue(10.0f);
        beam.m_transform[Scenegraph::Node::PositionZ].m_value = 10.0f;
        scene.m_root.SetEndTime(Scenegraph::Testing::kLongTime);
        scene.m_root.AddChild(&camera);
        scene.m_root.AddChild(&beam);
        scene.RebuildTransformPaths();
        scene.m_options.m_clearEnabled = true;
        RenderContext ctx;
        ctx.m_outputWidth = kSize;
        ctx.m_outputHeight = kSize;
        ctx.m_time = 0.5f;
        ctx.m_timeStep = 0.04f;
        scene.RenderScene(ctx, false);
        scene.EndFrame(ctx);
        pixels = Testing::ToPixels(Read(*m_target->m_texture), size_t(kSize) * kSize);
        scene.m_root.ClearChildren();
    }
    m_context->ClearState();
    // The frame is not lit in linear space, so each 8-bit channel holds the
    // gamma-encoded value of the white beam.
    const Matrix world = Translation(0.0f, 0.0f, 10.0f);
    LightScatteringBeamNode rule;
    rule.m_brightness.m_currentValue = 0.2f;
    rule.m_maxBrightness.m_currentValue = 10.0f;
    const int checked = Testing::ExpectPixels(
        pixels, kSize,
        [&](uint32_t x, uint32_t y) -> std::optional<Rgba> {
            const Vector3 eye(0.0f, 0.0f, 0.0f);
            const float v = Value(rule, ToLocal(eye, PixelDirection(x, y) * kFar, world), false);
            const float c = std::min(Gamma(v), 1.0f);
            return Rgba{c, c, c, pixels[y * kSize + x].a};
        },
        1.5f / 255.0f);
    EXPECT_EQ(checked, int(kSize * kSize));
}

} // namespace
} // namespace Halvenmark::Fwd
