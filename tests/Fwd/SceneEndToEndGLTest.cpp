// The engine scene's frame as a whole, in both paths: a test node submits a
// mesh drawn by the main material shader into a render layer that blends at
// half over the scene's background, and an overlay layer renders its own
// pass through a camera of its own. Frames are rendered with RenderScene
// into a bound 64 x 64 target and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Layers/OverlayLayerNode.h"
#include "Fwd/Layers/RenderLayerNode.h"
#include "Fwd/Objects/Mesh.h"
#include "Fwd/Objects/MeshGeometry.h"
#include "Fwd/Objects/SubdivisionLevel.h"
#include "Fwd/Render/DefaultShaderInstance.h"
#include "Fwd/Render/DeferredLightingReference.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Scene.h"
#include "Fwd/Shader.h"
#include "Resource/Material.h"
#include "Resource/MeshTestHandler.h"
#include "Resource/SubMaterial.h"
#include "Scenegraph/Objects/LightNode.h"
#include "Scenegraph/TestNodes.h"

namespace Halvenmark::Fwd {
namespace {

using HalvenmarkResource::Test::MeshTestHandler;
using Platform::Gpu::Format;
using Scenegraph::Testing::kLongTime;

constexpr uint32_t kFrameSize = 64;
// Exactly representable in eight bits a channel.
const Core::Vector4 kBackground(51.0f / 255.0f, 51.0f / 255.0f, 51.0f / 255.0f, 1.0f);
const Core::Vector4 kMaterialColour(51.0f / 255.0f, 153.0f / 255.0f, 255.0f / 255.0f, 1.0f);
// The lit plane's colour and roughness, exact in the eight-bit G-buffer
// channels.
const Core::Vector4 kPlaneColour(153.0f / 255.0f, 140.0f / 255.0f, 128.0f / 255.0f, 1.0f);
const float kRoughness = 128.0f / 255.0f;

// A camera whose view and projection are the identity: world x and y are the
// clip-space position, so the CPU knows every pixel's point.
class IdentityCamera : public Scenegraph::Testing::TestCamera
{
public:
    void BuildProjection(float) override
    {
        m_view = Core::Matrix();
        m_projection = Core::Matrix();
        ++m_buildCount;
    }
};

// A triangle over the left part of the frame: its corners in clip space.
const float kCorners[] = {-1, -1, 0.5f, 1, -1, 3, 0.5f, 1, 1, -1, 0.5f, 1};
const float kPoints[] = {-1, -1, 0.5f, -1, 3, 0.5f, 1, -1, 0.5f};
// The same points as the position buffers hold them, four floats each.
const float kPositions[] = {-1, -1, 0.5f, 0.005f, -1, 3, 0.5f, 0.005f, 1, -1, 0.5f, 0.005f};

// Whether the pixel's centre lies inside the triangle, or within a pixel of
// its slanted edge (where rasterisation may go either way).
enum class Cover
{
    Inside,
    Outside,
    Edge,
};

Cover Covered(uint32_t x, uint32_t y)
{
    const float cx = (float(x) + 0.5f) / kFrameSize * 2.0f - 1.0f;
    const float cy = 1.0f - (float(y) + 0.5f) / kFrameSize * 2.0f;
    // The edge from (-1, 3) to (1, -1): 2x + y = 1; inside where it is less.
    const float d = (2.0f * cx + cy - 1.0f) / std::sqrt(5.0f);
    const float pixel = 2.0f / kFrameSize;
    if (std::fabs(d) <= 1.5f * pixel)
        return Cover::Edge;
    return d < 0.0f ? Cover::Inside : Cover::Outside;
}

// Submits one mesh element drawn by the main material shader, from the
// corners above, into whatever layer is current.
class MeshNode : public Scenegraph::Node
{
public:
    MeshNode() { m_endTime = kLongTime; }

    void SubmitRenderJobs(Scenegraph::RenderContext& base, Scenegraph::BaseRenderManager* rm) override
    {
        auto& ctx = static_cast<RenderContext&>(base);
        ctx.m_objectDeformContext.m_deformedVertices = m_corners;
        ctx.m_objectDeformContext.m_undeformedVertices = m_points;
        ctx.m_objectDeformContext.m_normals = m_normals;
        ctx.m_objectDeformContext.m_indices = m_indices;
        // As the object layer does: the drawn surface is its first
        // sub-material's.
        const HalvenmarkResource::SurfaceProperties savedSurface = ctx.m_surface;
        if (m_surface)
            ctx.m_surface = *m_surface;
        else
            ctx.m_surface.m_colour = kMaterialColour;
        // Lit meshes cast shadows and take light as objects do by default.
        uint32_t& flags = ctx.m_objectRenderState.m_words[ElementObjectState::kFlagsWord0];
        const uint32_t saved = flags;
        if (m_normals)
            flags |= 0x0101u;
        if (m_mesh)
            m_elements += static_cast<RenderManager*>(rm)->AddMeshRenderElement(ctx, m_mesh) ? 1 : 0;
        flags = saved;
        if (m_surface)
            ctx.m_surface = savedSurface;
        ctx.m_objectDeformContext.Reset();
    }

    Mesh* m_mesh = nullptr;
    D3D11::StructuredBuffer* m_corners = nullptr;
    D3D11::StructuredBuffer* m_points = nullptr;
    D3D11::StructuredBuffer* m_normals = nullptr;
    D3D11::StructuredBuffer* m_indices = nullptr;
    const HalvenmarkResource::SurfaceProperties* m_surface = nullptr;
    int m_elements = 0;
};

// Runs a check while the frame's pre-render jobs run.
class ManagerCheckJob : public RenderJob
{
public:
    void Execute(RenderContext& ctx, RenderManager* rm) override
    {
        if (m_check)
            m_check(ctx, *rm);
    }
    std::function<void(RenderContext&, RenderManager&)> m_check;
};

class CheckingNode : public Scenegraph::Node
{
public:
    CheckingNode() { m_endTime = kLongTime; }
    void SubmitRenderJobs(Scenegraph::RenderContext&, Scenegraph::BaseRenderManager* rm) override
    {
        static_cast<RenderManager*>(rm)->AddPreRenderJob(m_job.Get());
    }
    Core::Ref<ManagerCheckJob> m_job = Core::MakeRefAdopted(new ManagerCheckJob());
};

class SceneEndToEndGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_handler = Core::MakeRefAdopted(new MeshTestHandler);
        m_corners = Structured(3, 16, kCorners);
        m_points = Structured(3, 16, kPositions);
        m_frame = Cache().GetRenderTarget(kFrameSize, kFrameSize, Format::R8G8B8A8_Unorm, 1);
        ASSERT_NE(m_frame, nullptr);
        m_frame->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(&m_frame, 1, nullptr, false));
    }
    void TearDown() override
    {
        if (m_frame)
        {
            EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
            Cache().UnlockRenderTarget(m_frame);
            m_frame = nullptr;
        }
        for (auto& grid : m_grids)
        {
            grid->material->Release();
            grid->sub->Release();
        }
        m_grids.clear();
        if (m_material)
            m_material->Release();
        if (m_sub)
            m_sub->Release();
        m_mesh.reset();
        m_corners = nullptr;
        m_points = nullptr;
        m_handler = nullptr;
        D3D11GLTest::TearDown();
    }

    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    Core::Ref<D3D11::StructuredBuffer> Structured(uint32_t count, uint32_t size, const void* data)
    {
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        EXPECT_TRUE(buffer->Create(count, size, false, false, data));
        return buffer;
    }

    // One level, one triangle, a material of one unlit sub-material in the
    // material colour, drawn by the shader.
    Mesh* BuildMesh(Shader& shader)
    {
        m_mesh = std::make_unique<Mesh>();
        HalvenmarkResource::SubdivisionLevel* level = m_handler->CreateSubdivisionLevel(m_mesh.get());
        m_mesh->m_levels.Add(level);
        level->m_geometries.Add(
            m_handler->MakeTriangles(*m_mesh, *level, std::vector<float>(kPoints, kPoints + 9), {0, 1, 2}, 1));
        m_mesh->CreateGPUResources();
        m_mesh->BuildSourceIndexBuffers();
        for (int i = 0; i < 3; ++i)
        {
            m_mesh->m_boundsMin[i] = -1.0f;
            m_mesh->m_boundsMax[i] = 3.0f;
        }
        m_sub = new HalvenmarkResource::SubMaterial();
        m_sub->m_surface.m_colour = kMaterialColour;
        m_material = new HalvenmarkResource::Material();
        m_material->AddSubMaterial(m_sub);
        m_material->SetShader(&shader);
        m_mesh->m_material = m_material;
        return m_mesh.get();
    }

    std::vector<uint8_t> ReadFrame() { return Read(*m_frame->m_texture); }

    // A mesh of the grid's triangles in one sub-material drawn by the shader,
    // with the buffers its node binds: positions (w 1), one normal a corner
    // and the corners' points.
    struct GridMesh
    {
        std::unique_ptr<Mesh> mesh;
        HalvenmarkResource::Material* material = nullptr;
        HalvenmarkResource::SubMaterial* sub = nullptr;
        Core::Ref<D3D11::StructuredBuffer> positions;
        Core::Ref<D3D11::StructuredBuffer> normals;
        Core::Ref<D3D11::StructuredBuffer> indices;
    };

    GridMesh& BuildGridMesh(Shader& shader, const std::vector<float>& points, const std::vector<uint32_t>& indices,
                            const Core::Vector4& colour, bool lit, bool castsShadows)
    {
        auto grid = std::make_unique<GridMesh>();
        const uint32_t count = uint32_t(points.size() / 3);
        grid->mesh = std::make_unique<Mesh>();
        Mesh& mesh = *grid->mesh;
        HalvenmarkResource::SubdivisionLevel* level = m_handler->CreateSubdivisionLevel(&mesh);
        mesh.m_levels.Add(level);
        auto* geometry = static_cast<MeshGeometry*>(m_handler->CreateMeshGeometry(&mesh, level));
        std::vector<uint32_t> sources(count);
        for (uint32_t i = 0; i < count; ++i)
            sources[i] = i;
        Core::BaseVertexBuffer* positionStream = m_handler->MakeStream(points, 12);
        Core::BaseVertexBuffer* sourceStream = m_handler->MakeStream(sources, 4);
        geometry->SetStream(positionStream, HalvenmarkResource::StreamPosition);
        geometry->SetStream(sourceStream, HalvenmarkResource::StreamSourcePoint);
        positionStream->Release();
        sourceStream->Release();
        geometry->SetIndexBuffer(m_handler->MakeIndices(indices));
        geometry->m_triangleCount = uint32_t(indices.size() / 3);
        geometry->m_vertexCount = count;
        level->m_geometries.Add(geometry);
        mesh.CreateGPUResources();
        mesh.BuildSourceIndexBuffers();
        for (int i = 0; i < 3; ++i)
        {
            mesh.m_boundsMin[i] = -1.0f;
            mesh.m_boundsMax[i] = 1.0f;
        }
        std::vector<float> positions, normals;
        for (uint32_t i = 0; i < count; ++i)
            positions.insert(positions.end(), {points[i * 3], points[i * 3 + 1], points[i * 3 + 2], 1.0f});
        // Normals are the corners' own, as an object layer lays them out.
        for (size_t i = 0; i < indices.size(); ++i)
            normals.insert(normals.end(), {0.0f, 0.0f, -1.0f, 0.0f});
        grid->positions = Structured(count, 16, positions.data());
        grid->normals = Structured(uint32_t(indices.size()), 16, normals.data());
        grid->indices = Structured(uint32_t(indices.size()), 4, indices.data());
        grid->sub = new HalvenmarkResource::SubMaterial();
        grid->sub->m_surface.m_colour = colour;
        grid->sub->m_surface.m_lit = lit ? 1 : 0;
        grid->sub->m_surface.m_castsShadows = castsShadows ? 1 : 0;
        grid->sub->m_surface.m_specularity = 1.0f;
        grid->sub->m_surface.m_roughness = kRoughness;
        grid->material = new HalvenmarkResource::Material();
        grid->material->AddSubMaterial(grid->sub);
        grid->material->SetShader(&shader);
        mesh.m_material = grid->material;
        m_grids.push_back(std::move(grid));
        return *m_grids.back();
    }

    std::vector<std::unique_ptr<GridMesh>> m_grids;

    Core::Ref<MeshTestHandler> m_handler;
    Core::Ref<D3D11::StructuredBuffer> m_corners;
    Core::Ref<D3D11::StructuredBuffer> m_points;
    std::unique_ptr<Mesh> m_mesh;
    HalvenmarkResource::Material* m_material = nullptr;
    HalvenmarkResource::SubMaterial* m_sub = nullptr;
    D3D11::RenderTarget* m_frame = nullptr;
};

// A render layer at blend mode 1 ("Blend") and alpha 0.5 holding the mesh,
// over the scene's main layer, which clears to the background; an overlay
// layer with a camera and a null node of its own beside it.
TEST_F(SceneEndToEndGLTest, ARenderLayerBlendsAtHalfAndAnOverlayRendersThroughItsCamera)
{
    if (NoDevice())
        GTEST_SKIP();
    DefaultShaderInstance instance;
    Mesh* mesh = BuildMesh(instance.Get());

    for (const bool deferred : {false, true})
    {
        SCOPED_TRACE(deferred ? "deferred" : "forward");
        Scene scene;
        IdentityCamera camera;
        RenderLayerNode layerNode;
        MeshNode meshNode;
        OverlayLayerNode overlay;
        IdentityCamera overlayCamera;
        Scenegraph::Node overlayChild;
        overlayChild.SetEndTime(kLongTime);
        CheckingNode checker;
        meshNode.m_mesh = mesh;
        meshNode.m_corners = m_corners.Get();
        meshNode.m_points = m_points.Get();
        for (Scenegraph::BaseNode* node : std::initializer_list<Scenegraph::BaseNode*>{&layerNode, &overlay})
            node->SetEndTime(kLongTime);
        layerNode.m_blendMode = 1;
        layerNode.m_alpha.SetValue(0.5f);
        layerNode.AddChild(&meshNode);
        overlay.AddChild(&overlayCamera);
        overlay.AddChild(&overlayChild);
        scene.m_root.SetEndTime(kLongTime);
        for (Scenegraph::BaseNode* node : std::initializer_list<Scenegraph::BaseNode*>{
                 &camera, &layerNode, &overlay, &checker})
            scene.m_root.AddChild(node);
        scene.RebuildTransformPaths();
        scene.m_options.m_deferredRendering = deferred;
        scene.m_options.m_clearEnabled = true;
        scene.m_options.m_clearColour = kBackground;

        // While the frame runs: the main layer and the render layer take part
        // in composition, the overlay's pass is the first above 15 and looks
        // through the overlay's camera.
        int checks = 0;
        checker.m_job->m_check = [&](RenderContext&, RenderManager& rm) {
            ++checks;
            RenderPass* pass = rm.FindRenderPass(RenderPassId::kFirstOverlay);
            ASSERT_NE(pass, nullptr);
            EXPECT_EQ(pass->m_camera, &overlayCamera);
            EXPECT_FALSE(pass->m_allLayers);
            int composed = 0;
            for (RenderLayer* layer : rm.m_renderLayers)
                composed += layer->m_allLayers ? 1 : 0;
            EXPECT_EQ(composed, 2);
        };

        RenderContext ctx;
        ctx.m_outputWidth = kFrameSize;
        ctx.m_outputHeight = kFrameSize;
        ctx.m_time = 1.0f;
        m_frame->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        scene.RenderScene(ctx, false);
        scene.EndFrame(ctx);
        EXPECT_EQ(checks, 1);
        EXPECT_EQ(meshNode.m_elements, 1);

        const std::vector<uint8_t> pixels = ReadFrame();
        ASSERT_EQ(pixels.size(), size_t(kFrameSize) * kFrameSize * 4);
        // Blend at half: c * 0.5 + what lies under * 0.5.
        uint8_t half[3];
        for (int c = 0; c < 3; ++c)
            half[c] = uint8_t(std::lround((kMaterialColour[c] * 0.5f + kBackground[c] * 0.5f) * 255.0f));
        const uint8_t background = 51;
        size_t inside = 0, outside = 0, wrong = 0;
        for (uint32_t y = 0; y < kFrameSize; ++y)
            for (uint32_t x = 0; x < kFrameSize; ++x)
            {
                const Cover cover = Covered(x, y);
                if (cover == Cover::Edge)
                    continue;
                const uint8_t* p = &pixels[(size_t(y) * kFrameSize + x) * 4];
                for (int c = 0; c < 3; ++c)
                {
                    const int expected = cover == Cover::Inside ? half[c] : background;
                    if (std::abs(int(p[c]) - expected) > 3 && ++wrong <= 4)
                        ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << c << " is " << int(p[c])
                                      << ", expected " << expected;
                }
                (cover == Cover::Inside ? inside : outside) += 1;
            }
        EXPECT_EQ(wrong, 0u);
        EXPECT_GT(inside, 500u);
        EXPECT_GT(outside, 500u);
        scene.m_root.ClearChildren();
        layerNode.ClearChildren();
        overlay.ClearChildren();
    }
}

// ---- Lights and shadows ---------------------------------------------------------

// The tiled lighting's formulas written again on the CPU.
namespace Formula = Fwd::Test;

// The lit scene: a plane at depth 0.5 over the whole frame, facing the
// camera, cut into a grid of quads; an occluder quad nearer the camera; an
// omni light and a shadowing spot between them and the camera.
constexpr float kPlaneZ = 0.5f;
constexpr float kOccluderZ = 0.1f;
constexpr float kOccluderMin[2] = {0.0f, -0.15f};
constexpr float kOccluderMax[2] = {0.3f, 0.15f};
// The render layer's unlit quad over the top right corner.
constexpr float kQuadMin[2] = {0.5f, 0.5f};
constexpr float kQuadMax[2] = {1.0f, 1.0f};

struct Grid
{
    std::vector<float> points; // three floats each
    std::vector<uint32_t> indices;
};

Grid MakeGrid(float x0, float y0, float x1, float y1, float z, int cells)
{
    Grid g;
    for (int j = 0; j <= cells; ++j)
        for (int i = 0; i <= cells; ++i)
            g.points.insert(g.points.end(), {x0 + (x1 - x0) * float(i) / float(cells),
                                             y0 + (y1 - y0) * float(j) / float(cells), z});
    const auto at = [cells](int i, int j) { return uint32_t(j * (cells + 1) + i); };
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i)
        {
            // Clockwise seen from the camera (y up): the front faces.
            const uint32_t a = at(i, j), b = at(i, j + 1), c = at(i + 1, j), d = at(i + 1, j + 1);
            g.indices.insert(g.indices.end(), {a, b, c, b, d, c});
        }
    return g;
}

// A light node whose record is the one the test states.
class RecordLight : public Scenegraph::LightNode
{
public:
    RecordLight() { m_endTime = kLongTime; }
    void FillLightRecord(Scenegraph::RenderContext&, Scenegraph::BaseRenderManager*,
                         Scenegraph::LightDescription& record) override
    {
        record = m_record;
        record.m_lightNode = this;
        record.m_owner = this;
    }
    Scenegraph::LightDescription m_record;
};

Scenegraph::LightDescription OmniRecord()
{
    Scenegraph::LightDescription light;
    light.m_lightType = 1;
    light.m_position = Core::Vector3(-0.5f, 0.4f, -0.1f);
    light.m_transform.SetTranslation(light.m_position.x, light.m_position.y, light.m_position.z);
    const float colour[4] = {0.5f, 0.45f, 0.4f, 1.0f};
    // Ambient light that a light reaching every object adds to the deferred
    // composition (the forward buffer takes ambient from omni-ambient
    // lights only).
    const float ambient[4] = {0.1f, 0.05f, 0.02f, 1.0f};
    std::copy(colour, colour + 4, light.m_colour);
    std::copy(ambient, ambient + 4, light.m_ambientColour);
    light.m_innerAttenuation = 0.2f;
    light.m_attenuation = 2.5f;
    light.m_falloffPower = 2.0f;
    light.m_farDistance = light.m_attenuation * 1.1f + 10.0f;
    return light;
}

Scenegraph::LightDescription SpotRecord()
{
    Scenegraph::LightDescription light;
    light.m_lightType = 2;
    light.m_shadowed = 1;
    light.m_shadowMapSize = 256;
    light.m_position = Core::Vector3(0.6f, 0.0f, -0.6f);
    light.m_direction = Core::Vector3(-0.5f, 0.0f, 1.1f);
    light.m_direction.Normalise();
    const float colour[4] = {0.6f, 0.6f, 0.6f, 1.0f};
    std::copy(colour, colour + 4, light.m_colour);
    light.m_innerAttenuation = 0.5f;
    light.m_attenuation = 3.0f;
    light.m_falloffPower = 1.0f;
    light.m_coneAngle = 1.6f;
    light.m_innerConeAngle = 1.0f;
    light.m_penumbraFalloffPower = 1.0f;
    light.m_zBias = 0.01f;
    light.m_farDistance = light.m_attenuation * 1.1f + 10.0f;
    light.m_view.LookAt(light.m_position + light.m_direction, light.m_position, Core::Vector3(0.0f, 1.0f, 0.0f));
    Core::MatrixInverse(light.m_transform, nullptr, light.m_view);
    Core::MatrixPerspectiveFov(light.m_projection, light.m_coneAngle, 1.0f, 0.01f, light.m_farDistance);
    light.m_viewProjection = light.m_view * light.m_projection;
    return light;
}

// A single-sided rectangle light in front of the plane, facing it along its
// local +z, or turned away from it (then it lights nothing there).
Scenegraph::LightDescription AreaRecord(bool facingPlane)
{
    Scenegraph::LightDescription light;
    light.m_lightType = 3;
    light.m_singleSided = 1;
    Core::Matrix turn, place;
    if (!facingPlane)
        turn.SetRotationY(3.14159265f);
    light.m_position = facingPlane ? Core::Vector3(0.3f, 0.5f, -0.2f) : Core::Vector3(-0.4f, -0.5f, -0.1f);
    place.SetTranslation(light.m_position.x, light.m_position.y, light.m_position.z);
    light.m_transform = turn * place;
    light.m_scale = Core::Vector3(0.2f, 0.15f, 1.0f);
    const float colour[4] = {0.3f, 0.35f, 0.4f, 1.0f};
    std::copy(colour, colour + 4, light.m_colour);
    light.m_innerAttenuation = 0.1f;
    light.m_attenuation = 2.0f;
    light.m_falloffPower = 1.0f;
    light.m_farDistance = light.m_attenuation * 1.1f + 10.0f;
    return light;
}

ShaderStructures::DeferredLight FormulaAreaLight(const Scenegraph::LightDescription& light)
{
    ShaderStructures::DeferredLight out{};
    out.m_worldTransform.SetTranspose(light.m_transform);
    Core::Matrix inverse;
    Core::MatrixInverse(inverse, nullptr, light.m_transform);
    out.m_viewToLocalTransform.SetTranspose(inverse);
    out.m_areaLightScale = light.m_scale;
    out.m_colour = Core::Vector4(light.m_colour[0], light.m_colour[1], light.m_colour[2], light.m_colour[3]);
    out.m_attenuationInner = light.m_innerAttenuation;
    out.m_attenuationOuter = light.m_attenuation;
    out.m_falloffPower = light.m_falloffPower;
    out.m_flags = ShaderStructures::LIGHTFLAGS_AREALIGHT_SINGLESIDED;
    return out;
}

// The light record both paths evaluate, in the form the CPU formula reads.
ShaderStructures::DeferredLight FormulaLight(const Scenegraph::LightDescription& light)
{
    ShaderStructures::DeferredLight out{};
    out.m_position = light.m_position;
    out.m_direction = light.m_direction;
    out.m_colour = Core::Vector4(light.m_colour[0], light.m_colour[1], light.m_colour[2], light.m_colour[3]);
    out.m_attenuationInner = light.m_innerAttenuation;
    out.m_attenuationOuter = light.m_attenuation;
    out.m_falloffPower = light.m_falloffPower;
    out.m_penumbraFalloffPower = light.m_penumbraFalloffPower;
    out.m_lightType = uint32_t(light.m_lightType - 1);
    out.m_coneAngleCosInner = std::cos(light.m_innerConeAngle * 0.5f);
    out.m_coneAngleCosOuter = std::cos(light.m_coneAngle * 0.5f);
    return out;
}

// The plane's point under a pixel's centre (the camera is the identity).
Formula::F3 PlanePoint(int x, int y)
{
    return {(float(x) + 0.5f) / kFrameSize * 2.0f - 1.0f, 1.0f - (float(y) + 0.5f) / kFrameSize * 2.0f, kPlaneZ};
}

// Whether the segment from the light to the plane point crosses the
// occluder.
bool Occluded(const Core::Vector3& light, Formula::F3 p)
{
    const float t = (kOccluderZ - light.z) / (p.z - light.z);
    const float x = light.x + (p.x - light.x) * t;
    const float y = light.y + (p.y - light.y) * t;
    return x > kOccluderMin[0] && x < kOccluderMax[0] && y > kOccluderMin[1] && y < kOccluderMax[1];
}

// Whether every pixel within `reach` pixels agrees on the shadow: the tile
// shadow is blurred and filtered over a few pixels of its edge.
bool ClearOfShadowEdge(const Core::Vector3& light, int x, int y, int reach, bool& occluded)
{
    occluded = Occluded(light, PlanePoint(x, y));
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx)
            if (Occluded(light, PlanePoint(x + dx, y + dy)) != occluded)
                return false;
    return true;
}

// Whether a pixel's centre lies within 1.5 pixels of the rectangle, or in it.
bool NearRectangle(int x, int y, const float min[2], const float max[2])
{
    const Formula::F3 p = PlanePoint(x, y);
    const float margin = 1.5f * 2.0f / kFrameSize;
    return p.x > min[0] - margin && p.x < max[0] + margin && p.y > min[1] - margin && p.y < max[1] + margin;
}

bool InsideRectangle(int x, int y, const float min[2], const float max[2])
{
    const Formula::F3 p = PlanePoint(x, y);
    const float margin = 1.5f * 2.0f / kFrameSize;
    return p.x > min[0] + margin && p.x < max[0] - margin && p.y > min[1] + margin && p.y < max[1] - margin;
}

// The light leaving the plane at a pixel towards the camera, in the frame's
// eight-bit scale. Both paths light with one formula; they differ where the
// frame defines them apart: the forward path has no spot shadow (the
// forward spot-shadow slices are filled only by the deferred path's shadow
// maps), and only the deferred composition adds the ambient colour of
// lights that reach every object.
// The lit surfaces: reflectance at normal incidence (grey, exact in eight
// bits) and metalness.
struct SurfaceCase
{
    const char* name;
    float specular;
    float metallic;
};

const SurfaceCase kSurfaceCases[] = {
    {"dielectric", 10.0f / 255.0f, 0.0f},
    {"strong specular", 128.0f / 255.0f, 0.0f},
    {"metal", 10.0f / 255.0f, 1.0f},
};

Formula::F3 PlaneLighting(Formula::F3 p, bool deferred, bool shadowed, const SurfaceCase& material)
{
    // Metals have no diffuse part and reflect their own colour.
    const Formula::F3 albedo = Formula::FromVector(kPlaneColour);
    const Formula::F3 grey{material.specular, material.specular, material.specular};
    Formula::Surface surface;
    surface.position = p;
    surface.normal = {0.0f, 0.0f, -1.0f};
    surface.albedo = albedo * (1.0f - material.metallic);
    surface.specular = grey * (1.0f - material.metallic) + albedo * material.metallic;
    surface.roughness = kRoughness;
    const Formula::F3 eye{0.0f, 0.0f, 0.0f};
    const Scenegraph::LightDescription omni = OmniRecord();
    Formula::F3 sum = Formula::PointSpotLight(FormulaLight(omni), surface, eye);
    if (!(deferred && shadowed))
        sum = sum + Formula::PointSpotLight(FormulaLight(SpotRecord()), surface, eye);
    for (const bool facing : {true, false})
        sum = sum + Formula::AreaLight(FormulaAreaLight(AreaRecord(facing)), surface, eye);
    if (deferred)
    {
        const Formula::F3 ambient{omni.m_ambientColour[0], omni.m_ambientColour[1], omni.m_ambientColour[2]};
        sum = sum + surface.albedo * ambient;
    }
    return sum;
}

int ToByte(float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// The whole frame in both paths: a lit plane grid under an omni light, a
// spot whose shadow map the occluder darkens and two single-sided area
// lights, one facing the plane and one turned away; a render layer at
// blend 1 and alpha 0.5 holding an unlit quad, and an overlay layer with its
// own camera.
TEST_F(SceneEndToEndGLTest, LitPixelsFollowTheLightFormulaAndTheSpotShadowFallsBehindTheOccluder)
{
    if (NoDevice())
        GTEST_SKIP();
    DefaultShaderInstance instance;
    const Grid plane = MakeGrid(-1.0f, -1.0f, 1.0f, 1.0f, kPlaneZ, 4);
    const Grid occluder = MakeGrid(kOccluderMin[0], kOccluderMin[1], kOccluderMax[0], kOccluderMax[1], kOccluderZ, 1);
    const Grid quad = MakeGrid(kQuadMin[0], kQuadMin[1], 1.0f, 1.0f, 0.3f, 1);
    // Only the occluder casts: the plane would shadow itself at grazing bias.
    GridMesh& planeMesh = BuildGridMesh(instance.Get(), plane.points, plane.indices, kPlaneColour, true, false);
    GridMesh& occluderMesh = BuildGridMesh(instance.Get(), occluder.points, occluder.indices, kPlaneColour, true, true);
    GridMesh& quadMesh = BuildGridMesh(instance.Get(), quad.points, quad.indices, kMaterialColour, false, false);
    const Core::Vector3 spotPosition = SpotRecord().m_position;

    for (const SurfaceCase& material : kSurfaceCases)
    {
        for (const bool deferred : {false, true})
        {
            SCOPED_TRACE(std::string(material.name) + (deferred ? ", deferred" : ", forward"));
            for (GridMesh* grid : {&planeMesh, &occluderMesh})
            {
                HalvenmarkResource::SurfaceProperties& surface = grid->sub->m_surface;
                surface.m_specularColour = Core::Vector4(material.specular, material.specular, material.specular, 1.0f);
                surface.m_metallicness = material.metallic;
            }
            Scene scene;
            IdentityCamera camera;
            MeshNode planeNode, occluderNode, quadNode;
            const std::pair<MeshNode*, GridMesh*> meshes[] = {
                {&planeNode, &planeMesh}, {&occluderNode, &occluderMesh}, {&quadNode, &quadMesh}};
            for (const auto& [node, grid] : meshes)
            {
                node->m_mesh = grid->mesh.get();
                node->m_corners = grid->positions.Get();
                node->m_points = grid->positions.Get();
                node->m_normals = grid->normals.Get();
                node->m_indices = grid->indices.Get();
                node->m_surface = &grid->sub->m_surface;
            }
            RecordLight omni, spot, area, turnedArea;
            omni.m_record = OmniRecord();
            spot.m_record = SpotRecord();
            area.m_record = AreaRecord(true);
            turnedArea.m_record = AreaRecord(false);
            // Depth-map shadows filtered by percentage closer, for the spot.
            spot.m_shadowMapKind = 0;
            spot.m_zBias.SetValue(0.01f);
            RenderLayerNode layerNode;
            OverlayLayerNode overlay;
            IdentityCamera overlayCamera;
            Scenegraph::Node overlayChild;
            overlayChild.SetEndTime(kLongTime);
            layerNode.SetEndTime(kLongTime);
            overlay.SetEndTime(kLongTime);
            layerNode.m_blendMode = 1;
            layerNode.m_alpha.SetValue(0.5f);
            layerNode.AddChild(&quadNode);
            overlay.AddChild(&overlayCamera);
            overlay.AddChild(&overlayChild);
            scene.m_root.SetEndTime(kLongTime);
            for (Scenegraph::BaseNode* node : std::initializer_list<Scenegraph::BaseNode*>{
                     &camera, &omni, &spot, &area, &turnedArea, &planeNode, &occluderNode, &layerNode, &overlay})
                scene.m_root.AddChild(node);
            scene.RebuildTransformPaths();
            scene.m_options.m_deferredRendering = deferred;
            scene.m_options.m_clearEnabled = true;
            scene.m_options.m_clearColour = kBackground;

            RenderContext ctx;
            ctx.m_outputWidth = kFrameSize;
            ctx.m_outputHeight = kFrameSize;
            ctx.m_time = 1.0f;
            m_frame->Clear(0.0f, 0.0f, 0.0f, 0.0f);
            scene.RenderScene(ctx, false);
            scene.EndFrame(ctx);
            EXPECT_EQ(planeNode.m_elements, 1);
            EXPECT_EQ(occluderNode.m_elements, 1);
            EXPECT_EQ(quadNode.m_elements, 1);

            const std::vector<uint8_t> pixels = ReadFrame();
            ASSERT_EQ(pixels.size(), size_t(kFrameSize) * kFrameSize * 4);
            size_t lit = 0, shadowed = 0, blended = 0, wrong = 0;
            for (int y = 0; y < int(kFrameSize); ++y)
                for (int x = 0; x < int(kFrameSize); ++x)
                {
                    if (NearRectangle(x, y, kOccluderMin, kOccluderMax))
                        continue;
                    bool occluded = false;
                    if (!ClearOfShadowEdge(spotPosition, x, y, 4, occluded))
                        continue;
                    const bool inQuad = InsideRectangle(x, y, kQuadMin, kQuadMax);
                    if (!inQuad && NearRectangle(x, y, kQuadMin, kQuadMax))
                        continue;
                    const Formula::F3 light = PlaneLighting(PlanePoint(x, y), deferred, occluded, material);
                    const float expected[3] = {light.x, light.y, light.z};
                    const uint8_t* p = &pixels[(size_t(y) * kFrameSize + size_t(x)) * 4];
                    for (int c = 0; c < 3; ++c)
                    {
                        // The layer blends at half over what lies under it,
                        // everywhere: where it draws nothing it holds the
                        // scene's clear colour, which it takes from the main
                        // layer.
                        const float layer = inQuad ? kMaterialColour[c] : kBackground[c];
                        const float value = layer * 0.5f + expected[c] * 0.5f;
                        if (std::abs(int(p[c]) - ToByte(value)) > 3 && ++wrong <= 6)
                            ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << c << " is " << int(p[c])
                                          << ", expected " << ToByte(value)
                                          << (occluded ? " (behind the occluder)" : "")
                                          << (inQuad ? " (under the layer)" : "");
                    }
                    inQuad ? ++blended : occluded ? ++shadowed : ++lit;
                }
            EXPECT_EQ(wrong, 0u);
            EXPECT_GT(lit, 1500u);
            EXPECT_GT(shadowed, 40u);
            EXPECT_GT(blended, 120u);
            scene.m_root.ClearChildren();
            layerNode.ClearChildren();
            overlay.ClearChildren();
        }
    }
}

} // namespace
} // namespace Halvenmark::Fwd
