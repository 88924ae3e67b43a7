#include "Fwd/Cameras/ApplyBakedLightmapNode.h"
#include "Fwd/Cameras/PlanarReflectionNode.h"
#include "Fwd/Cameras/ProjectImageNode.h"
#include "Fwd/Geometry/DropShadowImageNode.h"
#include "Resource/TransformFromVertexNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Fwd/Cameras/LightNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Layers/RenderToTextureNode.h"
#include "Resource/Object.h"
#include "Resource/ObjectLayer.h"
#include "Scenegraph/Graph/TransformState.h"

namespace Halvenmark {
namespace {

using HalvenmarkResource::TransformFromVertexNode;

// ---- Drop shadow image ------------------------------------------------------------

struct PageCase
{
    const char* name;
    float loopEnd;
    float scaleX, scaleY, offsetX, offsetY;
};

TEST(DropShadowImageNodeTest, AnimationPagePicksTheFrameCell)
{
    // 0.5 s at 25 frames a second is frame 12.
    const PageCase cases[] = {
        {"eight cells: cell 4, the first of the second row", 1000.0f, 0.25f, 0.5f, 0.0f, 0.5f},
        {"three frames: 12 mod 3 is cell 0", 3.0f, 0.25f, 0.5f, 0.0f, 0.0f},
    };
    for (const PageCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Fwd::DropShadowImageNode node;
        node.m_isTextureAnimationPage = 1;
        node.m_numFramesX = 4;
        node.m_numFramesY = 2;
        node.m_loopEndFrame.m_currentValue = c.loopEnd;
        const auto uv = node.ComputeUvTransform(0.5f);
        EXPECT_FLOAT_EQ(uv.scale.x, c.scaleX);
        EXPECT_FLOAT_EQ(uv.scale.y, c.scaleY);
        EXPECT_FLOAT_EQ(uv.offset.x, c.offsetX);
        EXPECT_FLOAT_EQ(uv.offset.y, c.offsetY);
    }
}

TEST(DropShadowImageNodeTest, GridSizesBelowOneAreStoredBackOnlyWithThePageOn)
{
    Fwd::DropShadowImageNode node;
    node.m_numFramesX = 0;
    node.m_numFramesY = -3;
    (void)node.ComputeUvTransform(0.0f);
    EXPECT_EQ(node.m_numFramesX, 0);
    EXPECT_EQ(node.m_numFramesY, -3);
    node.m_isTextureAnimationPage = 1;
    const auto uv = node.ComputeUvTransform(0.0f);
    EXPECT_EQ(node.m_numFramesX, 1);
    EXPECT_EQ(node.m_numFramesY, 1);
    EXPECT_FLOAT_EQ(uv.scale.x, 1.0f);
}

TEST(DropShadowImageNodeTest, UvEnvelopesOffsetInCellUnitsThenScale)
{
    Fwd::DropShadowImageNode node;
    node.m_isTextureAnimationPage = 1;
    node.m_numFramesX = 2;
    node.m_uvOffsetX.m_currentValue = 0.5f;
    node.m_uvScaleY.m_currentValue = 2.0f;
    const auto uv = node.ComputeUvTransform(0.0f);
    EXPECT_FLOAT_EQ(uv.offset.x, 0.25f);
    EXPECT_FLOAT_EQ(uv.scale.x, 0.5f);
    EXPECT_FLOAT_EQ(uv.scale.y, 2.0f);
}

TEST(DropShadowImageNodeTest, ShadowPositionByLightType)
{
    Fwd::DropShadowImageNode node;
    node.m_worldMatrix.SetIdentity();
    node.m_worldMatrix.SetTranslation(5.0f, 1.0f, -2.0f);

    // A directional light whose z axis runs along +y, wherever it stands.
    Fwd::LightNode directional;
    directional.m_lightType = Scenegraph::LightNode::Directional;
    directional.m_worldMatrix.SetRotationX(-1.5707964f);
    directional.m_worldMatrix.m[3][0] = 40.0f;
    directional.m_worldMatrix.m[3][1] = 50.0f;
    directional.m_worldMatrix.m[3][2] = 60.0f;
    ASSERT_NEAR(directional.m_worldMatrix.m[2][1], 1.0f, 1e-6f);
    const Core::Vector3 p = node.ShadowPosition(directional);
    EXPECT_NEAR(p.x, 5.0f, 1e-4f);
    EXPECT_NEAR(p.y, 1.0f - 100.0f, 1e-4f);
    EXPECT_NEAR(p.z, -2.0f, 1e-4f);

    Fwd::LightNode spot;
    spot.m_lightType = Scenegraph::LightNode::Spot;
    spot.m_worldMatrix.SetIdentity();
    spot.m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
    const Core::Vector3 q = node.ShadowPosition(spot);
    EXPECT_FLOAT_EQ(q.x, 1.0f);
    EXPECT_FLOAT_EQ(q.y, 2.0f);
    EXPECT_FLOAT_EQ(q.z, 3.0f);
}

TEST(DropShadowImageNodeTest, OnlyALightLinkCounts)
{
    Fwd::DropShadowImageNode node;
    EXPECT_EQ(node.FindLight(), nullptr);
    Scenegraph::Node plain;
    EXPECT_FALSE(node.m_lightInput.AllowsNodeType(plain.GetNodeTypeId()));
    Fwd::LightNode light;
    EXPECT_TRUE(node.m_lightInput.AllowsNodeType(light.GetNodeTypeId()));
    EXPECT_EQ(node.GetNodeTypeId() % 509u, 0u);
}

// ---- Project image ----------------------------------------------------------------

TEST(ProjectImageNodeTest, BlendFunctionClampsToTheTwelveStates)
{
    Fwd::ProjectImageNode node;
    const int32_t cases[][2] = {{-4, 0}, {0, 0}, {4, 4}, {11, 11}, {12, 11}, {1000, 11}};
    for (const auto& c : cases)
    {
        node.m_blendFunction = c[0];
        EXPECT_EQ(node.BlendStateNumber(), c[1]) << c[0];
    }
}

TEST(ProjectImageNodeTest, ConnectedImageBeatsTheResource)
{
    Fwd::ProjectImageNode node;
    Fwd::RenderContext ctx;
    ctx.m_sceneTime = ctx.m_time = 1.0f;
    auto* resourceTexture = reinterpret_cast<D3D11::Texture*>(0x1000);
    auto* connectedTexture = reinterpret_cast<D3D11::Texture*>(0x2000);
    node.m_imageTexture = resourceTexture;
    EXPECT_EQ(node.CurrentImage(ctx), resourceTexture);
    Fwd::RenderToTextureNode source;
    source.SetEndTime(1000000);
    source.m_fallbackTexture = connectedTexture;
    node.m_videoNode.AddNode(&source);
    EXPECT_EQ(node.CurrentImage(ctx), connectedTexture);
    node.m_videoNode.ClearNodes();
    source.m_fallbackTexture = nullptr;
}

TEST(ProjectImageNodeTest, WorldPositionLayerPicksTheWorldTechnique)
{
    Fwd::RenderLayer layer;
    EXPECT_STREQ(Fwd::ProjectImageNode::TechniqueFor(layer), "ProjectImage");
    D3D11::RenderTarget* fake = reinterpret_cast<D3D11::RenderTarget*>(&layer);
    layer.m_worldPositionTarget = D3D11::RenderTargetLease::Unpooled(fake);
    EXPECT_STREQ(Fwd::ProjectImageNode::TechniqueFor(layer), "ProjectImageWorld");
    layer.m_worldPositionTarget.Reset();
}

TEST(ProjectImageNodeTest, JobRunsAfterPassMinusFiveOnce)
{
    Fwd::ProjectImageNode node;
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;
    manager.ResetFrame();
    Fwd::RenderPass* pass = manager.GetOrCreateRenderPass(Fwd::ProjectImageNode::kProjectionPass);
    ASSERT_NE(pass, nullptr);
    // Without a device there is no shader: nothing is queued.
    Fwd::BaseShader* none = nullptr;
    node.m_activeShader = none;
    node.SubmitRenderJobs(ctx, &manager);
    EXPECT_EQ(pass->m_postJobs.GetCount(), 0);
    // A shader given by the document is enough, and a node reached twice
    // queues its job once.
    node.m_activeShader = reinterpret_cast<Fwd::BaseShader*>(&node);
    node.SubmitRenderJobs(ctx, &manager);
    node.SubmitRenderJobs(ctx, &manager);
    ASSERT_EQ(pass->m_postJobs.GetCount(), 1);
    EXPECT_EQ(pass->m_postJobs[0], node.GetRenderJob());
    EXPECT_EQ(node.GetRenderJob()->GetOrder(), 45000);
    manager.ResetFrame();
    node.m_activeShader = nullptr;
}

// ---- Planar reflection ------------------------------------------------------------

TEST(PlanarReflectionNodeTest, TargetSidesStayWithinOneTo8192)
{
    const int64_t cases[][2] = {{-5, 1}, {0, 1}, {1, 1}, {2, 2}, {1024, 1024}, {8192, 8192}, {10000, 8192}};
    for (const auto& c : cases)
        EXPECT_EQ(Fwd::PlanarReflectionNode::ClampTargetSize(c[0]), uint32_t(c[1])) << c[0];
}

TEST(PlanarReflectionNodeTest, MirrorWithItsYAxisAlongXReflectsAcrossItsX)
{
    Core::Matrix world;
    world.SetRotationZ(-1.5707964f);
    world.m[3][0] = 3.0f;
    world.m[3][1] = 7.0f;
    world.m[3][2] = -1.0f;
    ASSERT_NEAR(world.m[1][0], 1.0f, 1e-6f);
    const Core::Matrix r = Fwd::PlanarReflectionNode::MirrorReflection(world);
    const Core::Vector3 points[] = {{0.0f, 0.0f, 0.0f}, {5.0f, -2.0f, 4.0f}, {3.0f, 1.0f, 1.0f}};
    for (const Core::Vector3& p : points)
    {
        const float x = p.x * r.m[0][0] + p.y * r.m[1][0] + p.z * r.m[2][0] + r.m[3][0];
        const float y = p.x * r.m[0][1] + p.y * r.m[1][1] + p.z * r.m[2][1] + r.m[3][1];
        const float z = p.x * r.m[0][2] + p.y * r.m[1][2] + p.z * r.m[2][2] + r.m[3][2];
        EXPECT_NEAR(x, 6.0f - p.x, 1e-4f);
        EXPECT_NEAR(y, p.y, 1e-4f);
        EXPECT_NEAR(z, p.z, 1e-4f);
    }
}

TEST(PlanarReflectionNodeTest, PlaneCallbackSkipsTheMirrorInItsOwnReflection)
{
    Fwd::PlanarReflectionNode node;
    Fwd::RenderContext ctx;
    EXPECT_EQ(node.GetNodeTypeId(), 3u * 1637u);
    EXPECT_EQ(node.GetRenderJob()->GetOrder(), 5000);
    // No target yet: the callback lets the draw go on without setting
    // anything.
    EXPECT_TRUE(Fwd::PlanarReflectionNode::DrawPlane(&node, nullptr, ctx, nullptr, 0, nullptr));
    EXPECT_FALSE(Fwd::PlanarReflectionNode::DrawPlane(nullptr, nullptr, ctx, nullptr, 0, nullptr));
}

// ---- Apply baked lightmap ---------------------------------------------------------

// A child that records the lightmap it renders with.
class LightmapProbe : public Scenegraph::BaseNode
{
public:
    void Render(Scenegraph::BaseNode*, Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager*) override
    {
        m_seen = static_cast<Fwd::RenderContext&>(ctx).m_lightmapTexture;
        ++m_renders;
    }
    D3D11::Texture* m_seen = nullptr;
    int32_t m_renders = 0;
};

TEST(ApplyBakedLightmapNodeTest, ApplyTypesGiveHideOrKeepTheLightmap)
{
    auto* parentMap = reinterpret_cast<D3D11::Texture*>(0x1000);
    auto* ownMap = reinterpret_cast<D3D11::Texture*>(0x2000);
    struct Case
    {
        const char* name;
        int32_t applyType;
        bool active;
        D3D11::Texture* expected;
    };
    const Case cases[] = {
        {"diffuse lightmap", 0, true, ownMap},
        {"projected lightmap hides it", 1, true, nullptr},
        {"unknown type keeps the parent's", 5, true, parentMap},
        {"inactive node keeps the parent's", 0, false, parentMap},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Fwd::ApplyBakedLightmapNode node;
        LightmapProbe probe;
        node.AddChild(&probe);
        node.SetActiveFlag(c.active);
        node.m_applyType = c.applyType;
        node.m_lightmapTexture = ownMap;
        Fwd::RenderContext ctx;
        ctx.m_lightmapTexture = parentMap;
        node.RenderChildren(nullptr, ctx, nullptr);
        EXPECT_EQ(probe.m_renders, 1);
        EXPECT_EQ(probe.m_seen, c.expected);
        EXPECT_EQ(ctx.m_lightmapTexture, parentMap);
        node.ClearChildren();
        node.m_lightmapTexture = nullptr;
    }
}

TEST(ApplyBakedLightmapNodeTest, WithoutSourcesTheLightmapIsNull)
{
    Fwd::ApplyBakedLightmapNode node;
    Fwd::RenderContext ctx;
    node.m_lightmapTexture = reinterpret_cast<D3D11::Texture*>(0x1000);
    node.SubmitRenderJobs(ctx, nullptr);
    EXPECT_EQ(node.GetLightmapTexture(), nullptr);
    Core::Envelope* envelopes[4] = {};
    EXPECT_EQ(node.GetEnvelopes(envelopes, 4), 2);
}

// ---- Transform from vertex --------------------------------------------------------

struct ObjectFixture
{
    ObjectFixture()
    {
        object = new HalvenmarkResource::Object();
        auto* layer = new HalvenmarkResource::ObjectLayer(object);
        layer->m_layerNumber = 0;
        const float points[4][3] = {{1.0f, 2.0f, 3.0f}, {1.0f, 2.0f, 5.0f}, {3.0f, 2.0f, 3.0f}, {1.0f, 9.0f, 3.0f}};
        for (const auto& p : points)
        {
            HalvenmarkResource::RetainedVertex v;
            v.position[0] = p[0];
            v.position[1] = p[1];
            v.position[2] = p[2];
            layer->m_retainedVertices.push_back(v);
        }
        layer->m_retainedVertexIndices = std::make_unique<HalvenmarkResource::RetainedVertexIndices>();
        // One triangle in the plane y = 2: corners 0, 1, 2.
        EXPECT_TRUE(layer->m_retainedVertexIndices->Assign({3}, {0, 1, 2}));
        object->AddLayer(layer);
        handle = &object;
    }
    ~ObjectFixture() { object->Release(); }

    HalvenmarkResource::Object* object = nullptr;
    HalvenmarkResource::BaseObjectLoaderHandler::ObjectHandle handle = nullptr;
};

Core::Vector3 Apply(const Core::Matrix& m, const Core::Vector3& p, float w)
{
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + w * m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + w * m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + w * m.m[3][2]};
}

void ExpectIdentity(const Core::Matrix& m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(m.m[r][c], r == c ? 1.0f : 0.0f) << r << "," << c;
}

void ExpectVector(const Core::Vector3& got, const Core::Vector3& want)
{
    EXPECT_NEAR(got.x, want.x, 1e-5f);
    EXPECT_NEAR(got.y, want.y, 1e-5f);
    EXPECT_NEAR(got.z, want.z, 1e-5f);
}

TEST(TransformFromVertexNodeTest, MissingObjectLayerOrVertexGivesTheIdentity)
{
    ObjectFixture f;
    TransformFromVertexNode node;
    EXPECT_EQ(node.GetNodeTypeId(), 687u);
    ExpectIdentity(node.ComputeVertexTransform(0));
    node.m_object = f.handle;
    node.m_layerIndex = 0;  // asks for layer number -1
    ExpectIdentity(node.ComputeVertexTransform(0));
    node.m_layerIndex = 1;
    ExpectIdentity(node.ComputeVertexTransform(4));
    node.m_mode = 7;
    ExpectIdentity(node.ComputeVertexTransform(0));
    node.m_mode = TransformFromVertexNode::kModePolygon;
    ExpectIdentity(node.ComputeVertexTransform(1));
}

TEST(TransformFromVertexNodeTest, VertexModeLooksAtTheTarget)
{
    ObjectFixture f;
    TransformFromVertexNode node;
    node.m_object = f.handle;
    node.m_layerIndex = 1;
    node.m_targetVertex = 1;
    Core::Matrix m = node.ComputeVertexTransform(0);
    ExpectVector(m.GetTranslation(), {1.0f, 2.0f, 3.0f});
    ExpectVector(Apply(m, {0.0f, 0.0f, 1.0f}, 0.0f), {0.0f, 0.0f, 1.0f});
    node.m_flip = 1;
    m = node.ComputeVertexTransform(0);
    ExpectVector(Apply(m, {0.0f, 0.0f, 1.0f}, 0.0f), {0.0f, 0.0f, -1.0f});
    // Straight up: the frame still turns local z onto the direction.
    node.m_flip = 0;
    node.m_targetVertex = 3;
    m = node.ComputeVertexTransform(0);
    ExpectVector(Apply(m, {0.0f, 0.0f, 1.0f}, 0.0f), {0.0f, 1.0f, 0.0f});
}

TEST(TransformFromVertexNodeTest, TargetOutOfRangeOrEqualGivesTheTranslation)
{
    ObjectFixture f;
    TransformFromVertexNode node;
    node.m_object = f.handle;
    node.m_layerIndex = 1;
    for (uint32_t target : {0u, 4u, 1000u})
    {
        SCOPED_TRACE(target);
        node.m_targetVertex = target;
        Core::Matrix want;
        want.SetIdentity();
        want.m[3][0] = 1.0f;
        want.m[3][1] = 2.0f;
        want.m[3][2] = 3.0f;
        const Core::Matrix m = node.ComputeVertexTransform(0);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_FLOAT_EQ(m.m[r][c], want.m[r][c]) << r << "," << c;
    }
}

TEST(TransformFromVertexNodeTest, PolygonModeGivesTheCentroidAndNormal)
{
    ObjectFixture f;
    TransformFromVertexNode node;
    node.m_object = f.handle;
    node.m_layerIndex = 1;
    node.m_mode = TransformFromVertexNode::kModePolygon;
    Core::Matrix m = node.ComputeVertexTransform(0);
    ExpectVector(m.GetTranslation(), {5.0f / 3.0f, 2.0f, 11.0f / 3.0f});
    // (p1 - p0) x (p2 - p0) = (0, 0, 2) x (2, 0, 0) = (0, 4, 0).
    ExpectVector(Apply(m, {0.0f, 0.0f, 1.0f}, 0.0f), {0.0f, 1.0f, 0.0f});
    node.m_flip = 1;
    m = node.ComputeVertexTransform(0);
    ExpectVector(Apply(m, {0.0f, 0.0f, 1.0f}, 0.0f), {0.0f, -1.0f, 0.0f});
}

TEST(TransformFromVertexNodeTest, WorldTransformRidesOnTheParent)
{
    ObjectFixture f;
    TransformFromVertexNode node;
    node.m_object = f.handle;
    node.m_layerIndex = 1;
    node.m_targetVertex = 9;
    Scenegraph::Node parent;
    parent.m_worldMatrix.SetIdentity();
    parent.m_worldMatrix.SetTranslation(10.0f, 0.0f, 0.0f);
    Scenegraph::TransformState state;
    node.UpdateWorldTransform(state, &parent);
    ExpectVector(node.m_worldMatrix.GetTranslation(), {11.0f, 2.0f, 3.0f});
    node.UpdateWorldTransform(state, nullptr);
    ExpectVector(node.m_worldMatrix.GetTranslation(), {1.0f, 2.0f, 3.0f});
    std::unique_ptr<Core::BaseNode> clone(node.CreateClone());
    auto* copy = dynamic_cast<TransformFromVertexNode*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->m_object, f.handle);
    EXPECT_EQ(copy->m_targetVertex, 9u);
}

} // namespace
} // namespace Halvenmark
