#include "Fwd/Geometry/ObjectNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/AnimationCaches/MDDFile.h"
#include "Fwd/AnimationCaches/MDDNode.h"
#include "Fwd/Deformers/BaseObjectDeformerNode.h"
#include "Fwd/Deformers/SplineDeformerNode.h"
#include "Fwd/Deformers/SubdivisionParticleDeformerNode.h"
#include "Fwd/Geometry/ClipBoxNode.h"
#include "Fwd/Materials/MaterialNode.h"
#include "Fwd/Materials/MultiMaterialSelectNode.h"
#include "Fwd/Objects/Mesh.h"
#include "Fwd/Objects/MeshGeometry.h"
#include "Fwd/Objects/ObjectLayer.h"
#include "Fwd/Particles/Core/ParticleBoneDeformerNode.h"
#include "Fwd/Particles/ParticleDeformerTestSupport.h"
#include "Fwd/Particles/Core/ParticleMeshDeformerNode.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/DefaultShaderInstance.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Scene.h"
#include "Resource/Material.h"
#include "Resource/MaterialNode.h"
#include "Resource/MeshTestHandler.h"
#include "Resource/Object.h"
#include "Resource/SubMaterial.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"
#include "Scenegraph/Objects/Bone.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/SceneFrameCamera.h"

// An object node in a scene's frame: its layer goes through the frame path
// of the render core and is drawn by the main material shader in the
// colour its material overlay gives it, where the camera projects it.

namespace Halvenmark::Fwd {
namespace {

using HalvenmarkResource::RetainedVertex;
using HalvenmarkResource::RetainedVertexIndices;
using HalvenmarkResource::Test::MeshTestHandler;
using Platform::Gpu::Format;
using Scenegraph::Testing::kLongTime;

constexpr uint32_t kFrameSize = 32;
// Exactly representable in eight bits a channel.
const Core::Vector4 kQuadColour(51.0f / 255.0f, 102.0f / 255.0f, 204.0f / 255.0f, 1.0f);
const uint8_t kQuadRgb[3] = {51, 102, 204};
const uint8_t kBackgroundRgb[3] = {0, 0, 0};
// The camera's projection: x and y halved, depth 0.5 z + 0.25.
constexpr float kProjectionScale = 0.5f;

using Test::FixedCamera;

// A quad of half-size 0.5 around the origin at z 1 as two layers of one
// object: layer number 0 a quad, layer number 1 the same quad moved right.
struct QuadObject
{
    explicit QuadObject(MeshTestHandler& handler)
    {
        object = Core::MakeRefAdopted(new HalvenmarkResource::Object());
        for (int32_t number = 0; number < 2; ++number)
            AddQuadLayer(handler, number, number == 0 ? 0.0f : 0.75f);
        slot = object.Get();
    }
    ~QuadObject()
    {
        object = nullptr;
        for (auto* material : materials)
            material->Release();
        for (auto* sub : subMaterials)
            sub->Release();
    }

    void AddQuadLayer(MeshTestHandler& handler, int32_t number, float shiftX)
    {
        auto* layer = new ObjectLayer(object.Get());
        layer->m_layerNumber = number;
        const float corners[4][2] = {{-0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}};
        std::vector<float> positions;
        for (const auto& c : corners)
        {
            RetainedVertex v;
            v.position[0] = c[0] + shiftX;
            v.position[1] = c[1];
            v.position[2] = 1.0f;
            v.normal[2] = -1.0f;
            layer->m_retainedVertices.push_back(v);
            positions.insert(positions.end(), {v.position[0], v.position[1], v.position[2]});
        }
        auto indices = std::make_unique<RetainedVertexIndices>();
        EXPECT_TRUE(indices->Assign({4}, {0, 1, 2, 3}));
        EXPECT_TRUE(indices->LinkPolygons());
        layer->m_retainedVertexIndices = std::move(indices);

        auto* mesh = new Mesh(layer);
        HalvenmarkResource::SubdivisionLevel* level = handler.CreateSubdivisionLevel(mesh);
        mesh->m_levels.Add(level);
        auto* geometry = static_cast<MeshGeometry*>(handler.CreateMeshGeometry(mesh, level));
        Core::BaseVertexBuffer* positionStream = handler.MakeStream(positions, 12);
        Core::BaseVertexBuffer* sourceStream = handler.MakeStream(std::vector<uint32_t>{0, 1, 2, 3}, 4);
        geometry->SetStream(positionStream, HalvenmarkResource::StreamPosition);
        geometry->SetStream(sourceStream, HalvenmarkResource::StreamSourcePoint);
        positionStream->Release();
        sourceStream->Release();
        geometry->SetIndexBuffer(handler.MakeIndices({0, 1, 2, 0, 2, 3}));
        geometry->m_triangleCount = 2;
        geometry->m_vertexCount = 4;
        // The polygon the layer's topology and subdivision are built from.
        geometry->m_polygonSizes.Add(4);
        for (uint32_t corner : {0u, 1u, 2u, 3u})
            geometry->m_polygonCorners.Add(corner);
        level->m_geometries.Add(geometry);
        mesh->CreateGPUResources();
        for (int i = 0; i < 3; ++i)
        {
            mesh->m_boundsMin[i] = -1.0f + (i == 0 ? shiftX : 0.0f);
            mesh->m_boundsMax[i] = 1.0f + (i == 0 ? shiftX : 0.0f);
        }

        // The imported surface: unlit, double sided, in the quad's colour;
        // the node's overlay starts from it.
        auto* sub = new HalvenmarkResource::SubMaterial();
        sub->m_name = "Quad.Paint";
        // An unlit surface shows its colour times its luminosity, which
        // importers start at 1.
        sub->m_importedSurface.m_emissiveness = 1.0f;
        sub->m_importedSurface.m_colour = kQuadColour;
        sub->m_importedSurface.m_lit = 0;
        sub->m_importedSurface.m_backfaceCullMode = 0;
        sub->m_surface = sub->m_importedSurface;
        subMaterials.push_back(sub);
        auto* material = new HalvenmarkResource::Material();
        material->AddSubMaterial(sub);
        materials.push_back(material);
        mesh->m_material = material;
        layer->AddMesh(mesh);
        layer->m_usedMaterials.Add(material);
        layer->m_subMaterials.Add(sub);
        sub->AddRef();
        object->AddLayer(layer);
    }

    Core::Ref<HalvenmarkResource::Object> object;
    HalvenmarkResource::Object* slot = nullptr;
    std::vector<HalvenmarkResource::Material*> materials;
    std::vector<HalvenmarkResource::SubMaterial*> subMaterials;
};

// The scene most of these tests draw: the quad object, the fixed camera and
// an object node showing the object's first layer; Build puts the camera,
// the node and any further nodes under the root.
struct QuadScene
{
    QuadScene()
        : quad(*handler)
    {
        node.m_endTime = kLongTime;
        node.SetObject(&quad.slot);
        node.SetLayerIndex(1);
    }

    void Build(std::initializer_list<Scenegraph::BaseNode*> more = {})
    {
        scene.m_root.SetEndTime(kLongTime);
        scene.m_root.AddChild(&camera);
        scene.m_root.AddChild(&node);
        for (Scenegraph::BaseNode* child : more)
            scene.m_root.AddChild(child);
        scene.RebuildTransformPaths();
        scene.m_options.m_clearEnabled = true;
    }

    Core::Ref<MeshTestHandler> handler = Core::MakeRefAdopted(new MeshTestHandler);
    QuadObject quad;
    Scene scene;
    FixedCamera camera;
    ObjectNode node;
};

class ObjectNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    // One frame of the scene into a bound target cleared to the background;
    // the target's bytes.
    std::vector<uint8_t> RenderFrame(Scene& scene)
    {
        D3D11::RenderTarget* frame = Cache().GetRenderTarget(kFrameSize, kFrameSize, Format::R8G8B8A8_Unorm, 1);
        EXPECT_NE(frame, nullptr);
        if (!frame)
            return {};
        frame->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Push(&frame, 1, nullptr, false));
        RenderContext ctx;
        ctx.m_outputWidth = kFrameSize;
        ctx.m_outputHeight = kFrameSize;
        ctx.m_time = 1.0f;
        scene.RenderScene(ctx, false);
        scene.EndFrame(ctx);
        std::vector<uint8_t> pixels = Read(*frame->m_texture);
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
        Cache().UnlockRenderTarget(frame);
        return pixels;
    }

    // The pixel columns and rows a world-space box [x0, x1] x [y0, y1]
    // covers through the camera, as the rasteriser fills them (pixel
    // centres inside), with a one-pixel band at the edges left out.
    struct PixelBox
    {
        int x0, x1, y0, y1;
    };
    static PixelBox Project(float x0, float x1, float y0, float y1)
    {
        const auto column = [](float x) { return (x * kProjectionScale + 1.0f) * 0.5f * kFrameSize; };
        const auto row = [](float y) { return (1.0f - y * kProjectionScale) * 0.5f * kFrameSize; };
        return {static_cast<int>(column(x0)), static_cast<int>(column(x1)), static_cast<int>(row(y1)),
                static_cast<int>(row(y0))};
    }

    // Inside the box (less its band) the quad's colour, outside (beyond the
    // band) the background.
    static void ExpectQuadAt(const std::vector<uint8_t>& pixels, const PixelBox& box)
    {
        ASSERT_EQ(pixels.size(), size_t(kFrameSize) * kFrameSize * 4);
        int inside = 0;
        for (int y = 0; y < int(kFrameSize); ++y)
            for (int x = 0; x < int(kFrameSize); ++x)
            {
                const bool in = x > box.x0 && x < box.x1 - 1 && y > box.y0 && y < box.y1 - 1;
                const bool out = x < box.x0 - 1 || x > box.x1 || y < box.y0 - 1 || y > box.y1;
                if (!in && !out)
                    continue;
                const uint8_t* rgb = in ? kQuadRgb : kBackgroundRgb;
                inside += in ? 1 : 0;
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(pixels[(size_t(y) * kFrameSize + x) * 4 + c], rgb[c], 1)
                        << "pixel " << x << ", " << y << " channel " << c << (in ? " inside" : " outside");
            }
        if (box.x1 > box.x0 + 2 && box.y1 > box.y0 + 2)
        {
            EXPECT_GT(inside, 0);
        }
    }
};

TEST_F(ObjectNodeGLTest, TheLayerIsDrawnInItsMaterialColourWhereTheCameraProjectsIt)
{
    if (NoDevice())
        GTEST_SKIP();
    {
        QuadScene quadScene;
        auto& [handler, quad, scene, camera, node] = quadScene;
        ASSERT_EQ(node.GetMaterialOverlayCount(), 1);
        quadScene.Build();

        ExpectQuadAt(RenderFrame(scene), Project(-0.5f, 0.5f, -0.5f, 0.5f));

        // "Layer Index" 2 shows the second layer, moved right.
        node.SetLayerIndex(2);
        ExpectQuadAt(RenderFrame(scene), Project(0.25f, 1.25f, -0.5f, 0.5f));
        scene.m_root.ClearChildren();
    }
}

// Looks at the frame's queued elements while its pre-render jobs run.
class ElementCheckJob : public RenderJob
{
public:
    void Execute(RenderContext& ctx, RenderManager* manager) override
    {
        if (m_check && manager)
            m_check(ctx, *manager);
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
    Core::Ref<ElementCheckJob> m_job = Core::MakeRefAdopted(new ElementCheckJob());
};

// Through the scene's frame, the node's layer reaches the render manager as
// one mesh element per mesh, drawn by the main material shader with the
// surface its overlay filled; "Layer Index" picks whose meshes they are.
TEST_F(ObjectNodeGLTest, TheFrameQueuesTheChosenLayersMeshesWithTheirOverlaysSurface)
{
    if (NoDevice())
        GTEST_SKIP();
    {
        QuadScene quadScene;
        auto& [handler, quad, scene, camera, node] = quadScene;
        CheckingNode checker;
        quadScene.Build({&checker});
        for (int32_t layerIndex : {1, 2})
        {
            SCOPED_TRACE(layerIndex);
            node.SetLayerIndex(layerIndex);
            ASSERT_EQ(node.GetMaterialOverlayCount(), 1);
            // The overlay, not the imported surface, decides the colour.
            node.GetMaterialOverlay(0)->m_parameters.m_colourG.SetValue(0.6f);
            const HalvenmarkResource::Mesh* expected = quad.object->FindLayer(layerIndex - 1)->GetMesh(0);
            int checks = 0;
            checker.m_job->m_check = [&](RenderContext&, RenderManager& manager) {
                ++checks;
                ASSERT_EQ(manager.m_meshElements.GetCount(), 1);
                auto* element = dynamic_cast<MeshRenderElement*>(manager.m_meshElements[0]);
                ASSERT_NE(element, nullptr);
                EXPECT_EQ(element->m_mesh, expected);
                EXPECT_EQ(element->m_node, &node);
                EXPECT_EQ(element->m_shader, DefaultShaderInstance::GetShared());
                EXPECT_FLOAT_EQ(element->m_state.m_surface.m_colour.x, kQuadColour.x);
                EXPECT_FLOAT_EQ(element->m_state.m_surface.m_colour.y, 0.6f);
                EXPECT_EQ(element->m_state.m_surface.m_lit, 0);
                EXPECT_EQ(element->m_enabled, 1);
                // The layer's own buffers stand in for a deformer's.
                const auto* layer = dynamic_cast<const ObjectLayer*>(quad.object->FindLayer(layerIndex - 1));
                EXPECT_EQ(element->m_state.m_deformContext.m_deformedVertices, layer->m_positionBuffer.Get());
                EXPECT_FLOAT_EQ(element->m_state.m_objectState.GetGrowTime(), 1.0f);
                EXPECT_EQ(element->m_state.m_objectState.GetLit(), 1);
            };
            RenderFrame(scene);
            EXPECT_EQ(checks, 1);
        }
        // A hidden node's elements are queued switched off.
        node.m_visible.SetValue(0.0f);
        checker.m_job->m_check = [&](RenderContext&, RenderManager& manager) {
            ASSERT_EQ(manager.m_meshElements.GetCount(), 1);
            EXPECT_EQ(static_cast<MeshRenderElement*>(manager.m_meshElements[0])->m_enabled, 0);
        };
        RenderFrame(scene);
        scene.m_root.ClearChildren();
    }
}

// An overlay linked to a multi-material select node draws both materials
// through the frame: the select texture, black on its left texel and white
// on its right, lies over the quad (world x and y plus 0.5 with no falloff
// node), so the left half shows material A and the right half material B.
TEST_F(ObjectNodeGLTest, AnOverlayLinkedToAMultiMaterialShowsEachMaterialWhereItsSelected)
{
    if (NoDevice())
        GTEST_SKIP();
    const uint8_t rgbA[3] = {51, 102, 204};
    const uint8_t rgbB[3] = {204, 51, 102};
    auto handler = Core::MakeRefAdopted(new MeshTestHandler);
    auto selectTexture = Core::MakeRefAdopted(new D3D11::Texture());
    const uint8_t texels[8] = {0, 0, 0, 255, 255, 255, 255, 255};
    ASSERT_TRUE(selectTexture->Create(2, 1, 1, Format::R8G8B8A8_Unorm, false, texels, 8));
    {
        QuadObject quad(*handler);
        Scene scene;
        FixedCamera camera;
        HalvenmarkResource::MaterialNode materials[2];
        for (int m = 0; m < 2; ++m)
        {
            HalvenmarkResource::MaterialParameters& block = materials[m].m_parameters;
            const uint8_t* rgb = m == 0 ? rgbA : rgbB;
            materials[m].m_endTime = kLongTime;
            block.m_colourR.SetValue(rgb[0] / 255.0f);
            block.m_colourG.SetValue(rgb[1] / 255.0f);
            block.m_colourB.SetValue(rgb[2] / 255.0f);
            block.m_emissiveness.SetValue(1.0f);
            block.m_backfaceCullMode = 0;
        }
        MultiMaterialSelectNode select;
        select.m_endTime = kLongTime;
        select.m_selectImageTexture = selectTexture.Get();
        select.m_materialsInput.AddNode(&materials[0]);
        select.m_materialsInput.AddNode(&materials[1]);
        ObjectNode node;
        node.m_endTime = kLongTime;
        node.SetObject(&quad.slot);
        node.SetLayerIndex(1);
        ASSERT_EQ(node.GetMaterialOverlayCount(), 1);
        node.GetMaterialOverlay(0)->m_input.AddNode(&select);
        scene.m_root.SetEndTime(kLongTime);
        for (Scenegraph::BaseNode* child : {static_cast<Scenegraph::BaseNode*>(&camera),
                                            static_cast<Scenegraph::BaseNode*>(&materials[0]),
                                            static_cast<Scenegraph::BaseNode*>(&materials[1]),
                                            static_cast<Scenegraph::BaseNode*>(&select),
                                            static_cast<Scenegraph::BaseNode*>(&node)})
            scene.m_root.AddChild(child);
        scene.RebuildTransformPaths();
        scene.m_options.m_clearEnabled = true;

        const std::vector<uint8_t> pixels = RenderFrame(scene);
        ASSERT_EQ(pixels.size(), size_t(kFrameSize) * kFrameSize * 4);
        const PixelBox box = Project(-0.5f, 0.5f, -0.5f, 0.5f);
        const int middle = (box.x0 + box.x1) / 2;
        int checked = 0;
        for (int y = box.y0 + 1; y < box.y1 - 1; ++y)
            for (int x = box.x0 + 1; x < box.x1 - 1; ++x)
            {
                const uint8_t* rgb = x < middle ? rgbA : rgbB;
                ++checked;
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(pixels[(size_t(y) * kFrameSize + x) * 4 + c], rgb[c], 1)
                        << "pixel " << x << ", " << y << " channel " << c;
            }
        EXPECT_GT(checked, 0);
        scene.m_root.ClearChildren();
    }
}

TEST_F(ObjectNodeGLTest, ANodeWithoutObjectOrWithoutThatLayerQueuesNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    auto handler = Core::MakeRefAdopted(new MeshTestHandler);
    {
        QuadObject quad(*handler);
        Scene scene;
        FixedCamera camera;
        ObjectNode node;
        CheckingNode checker;
        node.m_endTime = kLongTime;
        scene.m_root.SetEndTime(kLongTime);
        scene.m_root.AddChild(&camera);
        scene.m_root.AddChild(&node);
        scene.m_root.AddChild(&checker);
        scene.RebuildTransformPaths();
        int checks = 0;
        checker.m_job->m_check = [&](RenderContext&, RenderManager& manager) {
            ++checks;
            EXPECT_EQ(manager.m_meshElements.GetCount(), 0);
        };
        RenderFrame(scene);
        node.SetObject(&quad.slot);
        node.SetLayerIndex(7);
        RenderFrame(scene);
        EXPECT_EQ(checks, 2);
        scene.m_root.ClearChildren();
    }
}

// A material node linked to the overlay decides the colour: the overlay's
// own block is green, the material is the quad's colour, unlit and double
// sided, and the material node is evaluated from the scene's node list.
TEST_F(ObjectNodeGLTest, ALinkedMaterialNodeGivesTheLayerItsColour)
{
    if (NoDevice())
        GTEST_SKIP();
    {
        QuadScene quadScene;
        auto& [handler, quad, scene, camera, node] = quadScene;
        MaterialNode material;
        ASSERT_EQ(node.GetMaterialOverlayCount(), 1);
        HalvenmarkResource::MaterialParameters& overlay = node.GetMaterialOverlay(0)->m_parameters;
        overlay.m_colourR.SetValue(0.0f);
        overlay.m_colourG.SetValue(1.0f);
        overlay.m_colourB.SetValue(0.0f);
        material.m_endTime = kLongTime;
        HalvenmarkResource::MaterialParameters& block = material.m_parameters;
        block.m_colourR.SetValue(kQuadColour.x);
        block.m_colourG.SetValue(kQuadColour.y);
        block.m_colourB.SetValue(kQuadColour.z);
        block.m_emissiveness.SetValue(1.0f);
        block.m_lit = 0;
        block.m_backfaceCullMode = 0;
        node.GetMaterialOverlay(0)->m_input.AddNode(&material);
        scene.AddNode(&material);
        quadScene.Build();

        ExpectQuadAt(RenderFrame(scene), Project(-0.5f, 0.5f, -0.5f, 0.5f));
        node.GetMaterialOverlay(0)->m_input.ClearNodes();
        scene.ClearNodes();
        scene.m_root.ClearChildren();
    }
}

// ---- The deform pipeline ----------------------------------------------------

// A point cache of one frame: the quad of layer number 0 moved by dx.
std::unique_ptr<MDDFile> MovedQuadCache(float dx, int32_t points = 4)
{
    auto file = std::make_unique<MDDFile>();
    const float corners[4][2] = {{-0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}};
    file->m_numPoints = points;
    file->m_numFrames = 1;
    file->m_frames.resize(1);
    for (int32_t i = 0; i < points; ++i)
        file->m_points.insert(file->m_points.end(), {corners[i % 4][0] + dx, corners[i % 4][1], 1.0f});
    file->CreateGPUResources();
    return file;
}

// Records the deform context's subdivision level each time it runs.
class RecordingDeformer : public BaseObjectDeformerNode
{
public:
    RecordingDeformer() { m_endTime = kLongTime; }
    DeformBufferSet DeformObject(RenderContext& ctx, const DeformBufferSet& buffers) override
    {
        m_levels.push_back(ctx.m_objectDeformContext.m_subdivisionLevel);
        return buffers;
    }
    std::vector<int32_t> m_levels;
};

int32_t LockedStructuredBuffers(D3D11::RenderTargetCache& cache)
{
    int32_t locked = 0;
    for (int32_t i = 0; i < cache.m_structuredBuffers.GetCount(); ++i)
        locked += cache.m_structuredBuffers[i]->IsLocked() ? 1 : 0;
    return locked;
}

TEST(ObjectNodePipelineTest, SubdivisionLevelsStopAtThePolygonCap)
{
    struct Case
    {
        uint64_t polygons;
        uint32_t requested;
        uint32_t levels;
    };
    for (const Case& c : {Case{200000, 3, 1}, Case{0, 2, 2}, Case{1, 2, 2}, Case{131072, 3, 1}, Case{131071, 3, 2},
                          Case{524288, 2, 0}, Case{10, 0, 0}})
    {
        SCOPED_TRACE(testing::Message() << c.polygons << " polygons asking " << c.requested);
        EXPECT_EQ(ObjectNode::LimitSubdivisionLevels(c.polygons, c.requested), c.levels);
    }
}

TEST(ObjectNodePipelineTest, SmoothingAndTemporalAmountsFollowTheirRules)
{
    EXPECT_FLOAT_EQ(ObjectNode::SmoothingAmount(20.0f, true, 0), 16.0f);
    EXPECT_FLOAT_EQ(ObjectNode::SmoothingAmount(20.0f, false, 3), 8.0f);
    EXPECT_FLOAT_EQ(ObjectNode::SmoothingAmount(20.0f, false, 0), 16.0f);
    EXPECT_FLOAT_EQ(ObjectNode::SmoothingAmount(-2.0f, true, 0), 0.0f);
    EXPECT_LE(ObjectNode::SmoothingAmount(0.0005f, true, 0), ObjectNode::kSmoothingThreshold);
    EXPECT_FLOAT_EQ(ObjectNode::TemporalInterpolation(0.5f, 1.0f / 30.0f), 0.5f);
    EXPECT_FLOAT_EQ(ObjectNode::TemporalInterpolation(0.5f, 1.0f / 60.0f), 0.75f);
    EXPECT_FLOAT_EQ(ObjectNode::TemporalInterpolation(1.0f, 1.0f / 60.0f), 1.0f);
    EXPECT_FLOAT_EQ(ObjectNode::TemporalInterpolation(0.0f, 1.0f / 30.0f), 0.0f);
}

// A point cache child moves the drawn quad; a cache of another vertex count
// warns on every frame and leaves the rest of the pipeline running; after
// the frame every scratch buffer is back in the cache.
TEST_F(ObjectNodeGLTest, APointCacheMovesTheDrawnLayerAndAMismatchedOneWarnsEachFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    {
        QuadScene quadScene;
        auto& [handler, quad, scene, camera, node] = quadScene;
        std::unique_ptr<MDDFile> moved = MovedQuadCache(0.5f);
        std::unique_ptr<MDDFile> mismatched = MovedQuadCache(-0.75f, 3);
        HalvenmarkResource::MDDFile* mismatchedSlot = mismatched.get();
        HalvenmarkResource::MDDFile* movedSlot = moved.get();
        MDDNode wrong;
        wrong.m_endTime = kLongTime;
        wrong.SetMDDFile(&mismatchedSlot);
        MDDNode cache;
        cache.m_endTime = kLongTime;
        cache.SetMDDFile(&movedSlot);
        node.AddChild(&wrong);
        node.AddChild(&cache);
        quadScene.Build();

        for (int frame = 0; frame < 2; ++frame)
        {
            SCOPED_TRACE(frame);
            TestSupport::ReportCapture reports;
            ExpectQuadAt(RenderFrame(scene), Project(0.0f, 1.0f, -0.5f, 0.5f));
            int warnings = 0;
            for (const auto& report : reports.Take())
                warnings += report.text.find("Mismatched vertex count between MDD file and object layer.") !=
                                    std::string::npos
                                ? 1
                                : 0;
            EXPECT_EQ(warnings, 1);
            EXPECT_EQ(LockedStructuredBuffers(Cache()), 0);
            EXPECT_EQ(node.m_previousPositions, nullptr);
        }
        node.ClearChildren();
        scene.m_root.ClearChildren();
    }
}

// With temporal smoothing the first frame has nothing to blend with and
// keeps its positions: after it exactly one scratch buffer stays locked, the
// node's previous positions, and the next frame replaces it.
TEST_F(ObjectNodeGLTest, TemporalSmoothingKeepsOnlyThePreviousPositions)
{
    if (NoDevice())
        GTEST_SKIP();
    {
        QuadScene quadScene;
        auto& [handler, quad, scene, camera, node] = quadScene;
        node.m_temporalSmoothing.SetValue(0.5f);
        std::unique_ptr<MDDFile> moved = MovedQuadCache(0.5f);
        HalvenmarkResource::MDDFile* movedSlot = moved.get();
        MDDNode cache;
        cache.m_endTime = kLongTime;
        cache.SetMDDFile(&movedSlot);
        node.AddChild(&cache);
        quadScene.Build();

        ExpectQuadAt(RenderFrame(scene), Project(0.0f, 1.0f, -0.5f, 0.5f));
        EXPECT_EQ(LockedStructuredBuffers(Cache()), 1);
        D3D11::StructuredBuffer* first = node.m_previousPositions;
        ASSERT_NE(first, nullptr);
        ExpectQuadAt(RenderFrame(scene), Project(0.0f, 1.0f, -0.5f, 0.5f));
        EXPECT_EQ(LockedStructuredBuffers(Cache()), 1);
        EXPECT_NE(node.m_previousPositions, nullptr);
        node.ClearChildren();
        scene.m_root.ClearChildren();
    }
    EXPECT_EQ(LockedStructuredBuffers(Cache()), 0);
}

// "Object Dissolve" at 0.99 hides the object unless everything renders; at
// 0.98 it shows.
TEST_F(ObjectNodeGLTest, DissolvedObjectsDrawOnlyWhenEverythingRenders)
{
    if (NoDevice())
        GTEST_SKIP();
    {
        QuadScene quadScene;
        auto& [handler, quad, scene, camera, node] = quadScene;
        quadScene.Build();

        node.m_objectDissolve.SetValue(0.99f);
        ExpectQuadAt(RenderFrame(scene), Project(0.0f, 0.0f, 0.0f, 0.0f));
        node.m_objectDissolve.SetValue(0.98f);
        ExpectQuadAt(RenderFrame(scene), Project(-0.5f, 0.5f, -0.5f, 0.5f));
        scene.m_root.ClearChildren();
    }
}

// A deformer assigned to a subdivision level runs after that level, one
// assigned beyond the last level after the last, an unassigned one before
// subdivision; the request of two levels on a one-polygon layer stays.
TEST_F(ObjectNodeGLTest, AssignedDeformersRunAfterTheirSubdivisionLevel)
{
    if (NoDevice())
        GTEST_SKIP();
    {
        QuadScene quadScene;
        auto& [handler, quad, scene, camera, node] = quadScene;
        node.m_subdivisionLevels = 2;
        RecordingDeformer beyond, first, before;
        beyond.m_subdivisionOrder = first.m_subdivisionOrder = 1;
        beyond.m_subdivisionLevel = 5;
        first.m_subdivisionLevel = 1;
        for (RecordingDeformer* deformer : {&beyond, &first, &before})
            node.AddChild(deformer);
        quadScene.Build();

        RenderFrame(scene);
        ASSERT_NE(node.GetRenderLayer(), nullptr);
        EXPECT_EQ(node.GetRenderLayer()->m_subdivisionLevels.GetCount(), 2);
        EXPECT_EQ(node.m_subdivisionLevels, 2);
        EXPECT_EQ(beyond.m_levels, std::vector<int32_t>{2});
        EXPECT_EQ(first.m_levels, std::vector<int32_t>{1});
        EXPECT_EQ(before.m_levels, std::vector<int32_t>{0});
        EXPECT_EQ(LockedStructuredBuffers(Cache()), 0);
        node.ClearChildren();
        scene.m_root.ClearChildren();
    }
}

// The editor outline is the shown layer's bounds under the node's world
// matrix; picking hits within 0.03 of its projected edges only.
TEST_F(ObjectNodeGLTest, TheBoundsOutlineAndPickingFollowTheShownLayer)
{
    if (NoDevice())
        GTEST_SKIP();
    auto handler = Core::MakeRefAdopted(new MeshTestHandler);
    {
        QuadObject quad(*handler);
        ObjectNode node;
        RenderContext ctx;
        ctx.UpdateViewProjection();
        Scenegraph::BaseNode* hit = nullptr;
        EXPECT_EQ(node.HitTest(ctx, Core::Vector2(0.5f, 0.0f), hit), 0);
        node.RenderBoundingBox(ctx);
        EXPECT_EQ(node.m_boundingBoxRenderer.GetDraws().GetCount(), 0);

        node.SetObject(&quad.slot);
        node.SetLayerIndex(2);
        ASSERT_NE(node.GetRenderLayer(), nullptr);
        // Layer number 1 reaches from x -0.25 to 1.75 and -1 to 1 in y and z.
        node.GetRenderLayer()->UpdateBounds();
        node.m_worldMatrix.SetScaling(0.5f, 0.5f, 0.5f);
        node.RenderBoundingBox(ctx);
        ASSERT_EQ(node.m_boundingBoxRenderer.GetDraws().GetCount(), 1);
        const BoundingBoxRenderer::DrawRecord& draw = node.m_boundingBoxRenderer.GetDraws()[0];
        EXPECT_EQ(draw.m_geometry, BoundingBoxRenderer::kBoxLines);
        EXPECT_FLOAT_EQ(draw.m_colour.w, 0.8f);
        EXPECT_NEAR(draw.m_world.m[0][0], 0.5f, 1e-6f);
        EXPECT_NEAR(draw.m_world.m[3][0], 0.375f, 1e-6f);
        EXPECT_NEAR(draw.m_world.m[3][1], 0.0f, 1e-6f);

        // On screen the outline spans x -0.125 .. 0.875, y -0.5 .. 0.5.
        struct Case
        {
            Core::Vector2 point;
            int32_t answer;
        };
        const Case cases[] = {
            {{0.875f, 0.0f}, 1}, {{0.9f, 0.2f}, 1},  {{0.3f, -0.52f}, 1},
            {{0.375f, 0.0f}, 0}, {{0.95f, 0.0f}, 0}, {{0.3f, 0.6f}, 0},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.point.x << ", " << c.point.y);
            hit = nullptr;
            EXPECT_EQ(node.HitTest(ctx, c.point, hit), c.answer);
            EXPECT_EQ(hit, c.answer ? &node : nullptr);
        }
    }
}

// Records the level and the buffers each time the spline bends them.
class RecordingSplineDeformer : public SplineDeformerNode
{
public:
    RecordingSplineDeformer() { m_endTime = kLongTime; }
    void Deform(RenderContext& ctx, D3D11::StructuredBuffer* positions, D3D11::StructuredBuffer* normals) override
    {
        m_levels.push_back(ctx.m_objectDeformContext.m_subdivisionLevel);
        m_gotBuffers.push_back(positions != nullptr && normals != nullptr);
    }
    std::vector<int32_t> m_levels;
    std::vector<bool> m_gotBuffers;
};

// A spline deformer child makes the object deform: unassigned it bends the
// positions before subdivision, assigned to a level after that level (one
// beyond the last after the last), always with positions and normals.
TEST_F(ObjectNodeGLTest, SplineDeformersRunBeforeOrAfterTheirSubdivisionLevel)
{
    if (NoDevice())
        GTEST_SKIP();
    {
        QuadScene quadScene;
        auto& [handler, quad, scene, camera, node] = quadScene;
        node.m_subdivisionLevels = 2;
        RecordingSplineDeformer before, first, beyond, off;
        first.m_subdivisionOrder = beyond.m_subdivisionOrder = 1;
        first.m_subdivisionLevel = 1;
        beyond.m_subdivisionLevel = 7;
        off.m_enabled = false;
        for (RecordingSplineDeformer* deformer : {&before, &first, &beyond, &off})
            node.AddChild(deformer);
        quadScene.Build();

        RenderFrame(scene);
        EXPECT_EQ(before.m_levels, std::vector<int32_t>{0});
        EXPECT_EQ(first.m_levels, std::vector<int32_t>{1});
        EXPECT_EQ(beyond.m_levels, std::vector<int32_t>{2});
        EXPECT_TRUE(off.m_levels.empty());
        for (RecordingSplineDeformer* deformer : {&before, &first, &beyond})
            EXPECT_EQ(deformer->m_gotBuffers, std::vector<bool>{true});
        EXPECT_EQ(LockedStructuredBuffers(Cache()), 0);
        node.ClearChildren();
        scene.m_root.ClearChildren();
    }
}

// A clip box keeps the children's pixels inside it (the children, which
// inherit the box's transform, are scaled back to their own size); nested
// boxes clip by the inner box alone.
TEST_F(ObjectNodeGLTest, ClipBoxesKeepOnlyTheirInsideAndNestByReplacement)
{
    if (NoDevice())
        GTEST_SKIP();
    {
        QuadScene quadScene;
        auto& [handler, quad, scene, camera, node] = quadScene;
        ClipBoxNode outer, inner;
        outer.m_endTime = inner.m_endTime = kLongTime;
        auto scale = [](Scenegraph::Node& n, float x, float y, float z) {
            n.m_transform[Scenegraph::Node::ScaleX].SetValue(x);
            n.m_transform[Scenegraph::Node::ScaleY].SetValue(y);
            n.m_transform[Scenegraph::Node::ScaleZ].SetValue(z);
        };
        scene.m_root.SetEndTime(kLongTime);
        scene.m_root.AddChild(&camera);
        scene.m_root.AddChild(&outer);
        outer.AddChild(&node);
        scene.RebuildTransformPaths();
        scene.m_options.m_clearEnabled = true;

        // The box reaches far enough in z to hold the quad at depth 1.
        for (float boxX : {0.25f, 2.0f})
        {
            SCOPED_TRACE(boxX);
            scale(outer, boxX, 1.0f, 4.0f);
            scale(node, 1.0f / boxX, 1.0f, 0.25f);
            const float kept = std::min(boxX, 0.5f);
            ExpectQuadAt(RenderFrame(scene), Project(-kept, kept, -0.5f, 0.5f));
        }

        // The inner box alone clips its children, though the outer one is
        // narrower: world box x and y within 0.25.
        scale(outer, 0.1f, 1.0f, 4.0f);
        scale(inner, 2.5f, 0.25f, 1.0f);
        scale(node, 4.0f, 4.0f, 0.25f);
        outer.ClearChildren();
        outer.AddChild(&inner);
        inner.AddChild(&node);
        scene.RebuildTransformPaths();
        ExpectQuadAt(RenderFrame(scene), Project(-0.25f, 0.25f, -0.25f, 0.25f));
        inner.ClearChildren();
        outer.ClearChildren();
        scene.m_root.ClearChildren();
    }
}

TEST(ClipBoxNodeTest, ABoxScaledToNothingPutsEveryPointOutside)
{
    Core::Matrix flat;
    flat.SetScaling(0.0f, 1.0f, 1.0f);
    const Core::Matrix clip = ClipBoxNode::ClipTransformOf(flat);
    for (const auto& row : clip.m)
        for (float value : row)
            EXPECT_TRUE(std::isfinite(value));
    // The origin, the box's own centre, lands outside the unit cube.
    EXPECT_GT(std::fabs(clip.m[3][0]), 1.0f);
    Core::Matrix box;
    box.SetScaling(2.0f, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(ClipBoxNode::ClipTransformOf(box).m[0][0], 0.5f);
}

// The skinning records as the GPU reads them: a skin bone is switched off
// in element [3][3] when it is inactive, weight-map only or has no bone
// node; a falloff bone of type 5 has the falloff power 16, its strength
// scaled by its rest length when asked, and the index of its weight map in
// the layer's list (all bits set when the layer has no such map).
TEST_F(ObjectNodeGLTest, SkinningRecordsCarryTheBoneSwitchesAndFalloffSettings)
{
    if (NoDevice())
        GTEST_SKIP();
    auto handler = Core::MakeRefAdopted(new MeshTestHandler);
    {
        QuadObject quad(*handler);
        ObjectNode node;
        node.m_endTime = kLongTime;
        node.SetObject(&quad.slot);
        node.SetLayerIndex(1);
        ASSERT_NE(node.GetRenderLayer(), nullptr);
        node.GetRenderLayer()->m_boneNames = {"Arm", "Leg"};

        Scenegraph::Bone active, inactive, falloff, unmapped;
        active.m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
        inactive.m_active = 0;
        for (Scenegraph::Bone* bone : {&active, &inactive})
        {
            HalvenmarkResource::ObjectNode::BoneBinding binding;
            binding.m_boneNode = bone;
            node.m_boneBindings.Add(binding);
        }
        node.m_boneBindings.Add(HalvenmarkResource::ObjectNode::BoneBinding());
        falloff.m_falloffType = 5;
        falloff.m_restLength = 2.0f;
        falloff.m_strength = 3.0f;
        falloff.m_scaleStrength = 1;
        falloff.m_weightMapName = "Leg";
        unmapped.m_falloffType = 1;
        unmapped.m_weightMapName = "Tail";
        node.m_nonImportedBoneNodes.Add(&falloff);
        node.m_nonImportedBoneNodes.Add(&unmapped);
        node.UpdateSkinningBuffers();

        ASSERT_NE(node.m_skinBoneBuffer, nullptr);
        ASSERT_NE(node.m_falloffBoneBuffer, nullptr);
        ASSERT_NE(node.m_bonePositionBuffer, nullptr);
        EXPECT_EQ(node.m_falloffBoneBuffer->m_elementCount, 2u);
        EXPECT_EQ(node.m_falloffBoneBuffer->m_elementSize, ObjectNode::kFalloffBoneRecordSize);
        const std::vector<float> skin =
            Platform::Gpu::Test::ReadBufferAs<float>(m_device, m_context, node.m_skinBoneBuffer->m_buffer.Get());
        ASSERT_EQ(skin.size(), 48u);
        EXPECT_FLOAT_EQ(skin[15], 1.0f);
        EXPECT_FLOAT_EQ(skin[16 + 15], 0.0f);
        EXPECT_FLOAT_EQ(skin[32 + 15], 0.0f);
        // Transposed: the translation sits in the last column.
        EXPECT_FLOAT_EQ(skin[3], 1.0f);
        EXPECT_FLOAT_EQ(skin[7], 2.0f);
        const std::vector<float> positions =
            Platform::Gpu::Test::ReadBufferAs<float>(m_device, m_context, node.m_bonePositionBuffer->m_buffer.Get());
        ASSERT_EQ(positions.size(), 12u);
        EXPECT_FLOAT_EQ(positions[2], 3.0f);
        EXPECT_FLOAT_EQ(positions[3], 1.0f);
        EXPECT_FLOAT_EQ(positions[8 + 3], 0.0f);

        const std::vector<uint32_t> words =
            Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, node.m_falloffBoneBuffer->m_buffer.Get());
        ASSERT_EQ(words.size(), 96u);
        float properties[4];
        std::memcpy(properties, &words[40], sizeof(properties));
        EXPECT_FLOAT_EQ(properties[0], 16.0f);
        EXPECT_FLOAT_EQ(properties[1], 2.0f);
        EXPECT_FLOAT_EQ(properties[2], 6.0f);
        EXPECT_EQ(words[44], 1u);
        std::memcpy(properties, &words[48 + 40], sizeof(properties));
        EXPECT_FLOAT_EQ(properties[0], 1.0f);
        EXPECT_EQ(words[48 + 44], 0xFFFFFFFFu);
    }
}

// Skinning needs two skin bones: with one nothing is deformed; with two the
// skinned positions (identity bones, unweighted vertices kept at rest) are
// the layer's own.
TEST_F(ObjectNodeGLTest, OneSkinBoneDoesNotSkinAndTwoDo)
{
    if (NoDevice())
        GTEST_SKIP();
    auto handler = Core::MakeRefAdopted(new MeshTestHandler);
    {
        QuadObject quad(*handler);
        ObjectNode node;
        node.m_endTime = kLongTime;
        node.SetObject(&quad.slot);
        node.SetLayerIndex(1);
        Scenegraph::Bone bones[2];
        RenderManager manager;
        RenderContext ctx;
        ctx.m_renderManager = &manager;
        for (int count = 1; count <= 2; ++count)
        {
            SCOPED_TRACE(count);
            HalvenmarkResource::ObjectNode::BoneBinding binding;
            binding.m_boneNode = &bones[count - 1];
            node.m_boneBindings.Add(binding);
            node.PrepareForRender(ctx, &manager, true);
            D3D11::StructuredBuffer* skinned = ctx.m_objectDeformContext.m_deformedVertices;
            if (count == 1)
            {
                EXPECT_EQ(skinned, nullptr);
            }
            else
            {
                ASSERT_NE(skinned, nullptr);
                EXPECT_EQ(ctx.m_objectDeformContext.m_gpuDeformed, 1);
                const std::vector<float> positions =
                    Platform::Gpu::Test::ReadBufferAs<float>(m_device, m_context, skinned->m_buffer.Get());
                ASSERT_GE(positions.size(), 16u);
                EXPECT_NEAR(positions[0], -0.5f, 1e-5f);
                EXPECT_NEAR(positions[5], 0.5f, 1e-5f);
                EXPECT_NEAR(positions[10], 1.0f, 1e-5f);
            }
            ctx.m_objectDeformContext.Reset();
            manager.RenderPostRenderOperations(ctx);
            manager.ResetFrame();
        }
        EXPECT_EQ(LockedStructuredBuffers(Cache()), 0);

        // A pass without a render manager keeps its buffers until the next
        // pass returns them, so they do not pile up.
        node.PrepareForRender(ctx, nullptr, false);
        ctx.m_objectDeformContext.Reset();
        const int32_t held = LockedStructuredBuffers(Cache());
        EXPECT_GT(held, 0);
        node.PrepareForRender(ctx, nullptr, false);
        ctx.m_objectDeformContext.Reset();
        EXPECT_EQ(LockedStructuredBuffers(Cache()), held);
        node.PrepareForRender(ctx, &manager, true);
        ctx.m_objectDeformContext.Reset();
        manager.RenderPostRenderOperations(ctx);
        manager.ResetFrame();
        EXPECT_EQ(LockedStructuredBuffers(Cache()), 0);
    }
}


// What a particle-driven deformer was handed at each call: the subdivision
// level of the deform context, whether the vertices it may write are this
// frame's copy, and whether the normals and the buffers of its kind came.
struct DeformerCall
{
    int32_t level;
    bool frameCopy;
    bool normals;
    bool extras;
    uint32_t indexSize;
    bool operator==(const DeformerCall&) const = default;
};

bool IsFrameCopy(ObjectNode& node, D3D11::StructuredBuffer* positions)
{
    ObjectLayer* layer = node.GetRenderLayer();
    return positions && layer && positions != layer->m_positionBuffer.Get() && positions->m_unorderedAccessView;
}

class RecordingParticleMeshDeformer : public ParticleMeshDeformerNode
{
public:
    explicit RecordingParticleMeshDeformer(ObjectNode& node)
        : m_node(node)
    {
        m_endTime = kLongTime;
    }
    void ApplyDisplacement(RenderContext& ctx, D3D11::StructuredBuffer* positions, D3D11::StructuredBuffer* normals,
                           D3D11::StructuredBuffer* offsetCounts, D3D11::StructuredBuffer* indices) override
    {
        m_calls.push_back({ctx.m_objectDeformContext.m_subdivisionLevel, IsFrameCopy(m_node, positions),
                           normals != nullptr, offsetCounts && indices, 0});
    }
    ObjectNode& m_node;
    std::vector<DeformerCall> m_calls;
};

class RecordingParticleBoneDeformer : public ParticleBoneDeformerNode
{
public:
    explicit RecordingParticleBoneDeformer(ObjectNode& node)
        : m_node(node)
    {
        m_endTime = kLongTime;
    }
    void UpdateBones(RenderContext& ctx, D3D11::StructuredBuffer* restPositions, D3D11::StructuredBuffer* positions,
                     D3D11::StructuredBuffer* indices, D3D11::StructuredBuffer* normals) override
    {
        m_calls.push_back({ctx.m_objectDeformContext.m_subdivisionLevel, IsFrameCopy(m_node, positions),
                           normals != nullptr, restPositions && restPositions->m_elementCount > 0,
                           indices ? indices->m_elementSize : 0});
        m_restCount = restPositions ? restPositions->m_elementCount : 0;
    }
    ObjectNode& m_node;
    std::vector<DeformerCall> m_calls;
    uint32_t m_restCount = 0;
};

class RecordingSubdivisionParticleDeformer : public SubdivisionParticleDeformerNode
{
public:
    explicit RecordingSubdivisionParticleDeformer(ObjectNode& node)
        : m_node(node)
    {
        m_endTime = kLongTime;
    }
    void DeformSubdivision(RenderContext& ctx, D3D11::StructuredBuffer* positions, D3D11::StructuredBuffer* normals,
                           ObjectLayer* layer, int32_t step) override
    {
        m_calls.push_back({ctx.m_objectDeformContext.m_subdivisionLevel, IsFrameCopy(m_node, positions),
                           normals != nullptr, layer == m_node.GetRenderLayer(), uint32_t(step)});
    }
    ObjectNode& m_node;
    std::vector<DeformerCall> m_calls;
};

// Each particle-driven deformer alone makes the object deform (the child
// scan knows it) and runs at its step: mesh deformers before subdivision,
// or after their level when set to apply after subdivision from level 1
// (beyond the last after the last), with the connection buffers of the
// layer or of that level; bone deformers before subdivision on the
// object's bones (two or more) or the layer's chunks; subdivision-particle
// deformers only when enabled for subdivision, after their level. All of
// them get this frame's copy of the vertices, never the layer's own.
TEST_F(ObjectNodeGLTest, ParticleDeformersRunAtTheirPipelineSteps)
{
    if (NoDevice())
        GTEST_SKIP();
    using Calls = std::vector<DeformerCall>;
    {
        QuadScene quadScene;
        auto& [handler, quad, scene, camera, node] = quadScene;
        node.m_subdivisionLevels = 2;
        RecordingParticleMeshDeformer meshBefore(node), meshLevelZero(node), meshFirst(node), meshBeyond(node);
        meshLevelZero.m_applyAfterSubdivision = meshFirst.m_applyAfterSubdivision = 1;
        meshBeyond.m_applyAfterSubdivision = 1;
        meshFirst.m_subdivisionLevel = 1;
        meshBeyond.m_subdivisionLevel = 100;
        node.AddChild(&meshBefore);
        quadScene.Build();
        // Alone, with nothing else asking for a deformation.
        RenderFrame(scene);
        EXPECT_EQ(meshBefore.m_calls, (Calls{{0, true, true, true, 0}}));
        EXPECT_EQ(LockedStructuredBuffers(Cache()), 0);

        for (RecordingParticleMeshDeformer* deformer : {&meshLevelZero, &meshFirst, &meshBeyond})
            node.AddChild(deformer);
        RecordingSubdivisionParticleDeformer subdivisionOff(node), subdivisionSecond(node);
        subdivisionSecond.m_enabledForSubdivision = 1;
        subdivisionSecond.m_subdivisionLevel = 2;
        node.AddChild(&subdivisionOff);
        node.AddChild(&subdivisionSecond);
        scene.RebuildTransformPaths();
        meshBefore.m_calls.clear();
        RenderFrame(scene);
        EXPECT_EQ(meshBefore.m_calls, (Calls{{0, true, true, true, 0}}));
        EXPECT_EQ(meshLevelZero.m_calls, (Calls{{0, true, true, true, 0}}));
        EXPECT_EQ(meshFirst.m_calls, (Calls{{1, true, true, true, 0}}));
        EXPECT_EQ(meshBeyond.m_calls, (Calls{{2, true, true, true, 0}}));
        EXPECT_TRUE(subdivisionOff.m_calls.empty());
        // After the second level, told the step that made it.
        EXPECT_EQ(subdivisionSecond.m_calls, (Calls{{2, true, true, true, 1}}));
        EXPECT_EQ(LockedStructuredBuffers(Cache()), 0);
        node.ClearChildren();
        scene.m_root.ClearChildren();
    }
    {
        QuadScene quadScene;
        auto& [handler, quad, scene, camera, node] = quadScene;
        RecordingParticleBoneDeformer bones(node), chunks(node);
        chunks.m_sourceMode = ParticleBoneDeformerNode::kMeshChunks;
        node.AddChild(&bones);
        node.AddChild(&chunks);
        quadScene.Build();
        RenderFrame(scene);
        // No bones: the bone deformer waits; the quad is one chunk.
        EXPECT_TRUE(bones.m_calls.empty());
        EXPECT_EQ(chunks.m_calls, (Calls{{0, true, true, true, 4}}));
        EXPECT_EQ(chunks.m_restCount, 1u);

        // One bone is not enough; two are, with the layer's bone indices.
        for (uint32_t count : {1u, 2u})
        {
            node.m_bonePositionBuffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
            ASSERT_TRUE(node.m_bonePositionBuffer->Create(count, 16, true, false, nullptr));
            bones.m_calls.clear();
            RenderFrame(scene);
            EXPECT_EQ(bones.m_calls.size(), count == 2 ? 1u : 0u) << count;
        }
        ASSERT_EQ(bones.m_calls.size(), 1u);
        EXPECT_TRUE(bones.m_calls[0].frameCopy);
        EXPECT_EQ(bones.m_restCount, 2u);
        EXPECT_EQ(LockedStructuredBuffers(Cache()), 0);
        node.m_bonePositionBuffer = nullptr;
        node.ClearChildren();
        scene.m_root.ClearChildren();
    }
}

} // namespace
} // namespace Halvenmark::Fwd

namespace Halvenmark::Fwd {
namespace {

// Frames as the player renders them, time moving on.
class ObjectNodeParticleDeformerGLTest : public ObjectNodeGLTest
{
protected:
    std::vector<uint8_t> RenderFrameAt(Scene& scene, float time)
    {
        D3D11::RenderTarget* frame = Cache().GetRenderTarget(kFrameSize, kFrameSize, Format::R8G8B8A8_Unorm, 1);
        EXPECT_NE(frame, nullptr);
        if (!frame)
            return {};
        frame->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Push(&frame, 1, nullptr, false));
        RenderContext ctx;
        ctx.m_outputWidth = kFrameSize;
        ctx.m_outputHeight = kFrameSize;
        ctx.m_time = time;
        ctx.m_timeStep = 0.04f;
        scene.RenderScene(ctx, false);
        scene.EndFrame(ctx);
        std::vector<uint8_t> pixels = Read(*frame->m_texture);
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
        Cache().UnlockRenderTarget(frame);
        return pixels;
    }
};

// The real particle mesh deformer in the object's pipeline: the first frame
// sizes its system and draws the quad where it is; its particles are born
// on the vertices in the next frame's step, moved by the test affector, and
// the quad is drawn where they went.
TEST_F(ObjectNodeParticleDeformerGLTest, AParticleMeshDeformerDrawsTheQuadWhereItsParticlesWent)
{
    if (NoDevice())
        GTEST_SKIP();
    QuadScene quadScene;
    auto& [handler, quad, scene, camera, node] = quadScene;
    ParticleMeshDeformerNode deformer;
    deformer.m_endTime = kLongTime;
    deformer.m_deformerAmount.m_value = deformer.m_deformerAmount.m_currentValue = 1.0f;
    Fwd::Test::OffsetAffector affector(Core::Vector3(0.5f, 0.0f, 0.0f), kLongTime);
    deformer.AddChild(&affector);
    node.AddChild(&deformer);
    quadScene.Build();
    ExpectQuadAt(RenderFrameAt(scene, 1.0f), Project(-0.5f, 0.5f, -0.5f, 0.5f));
    EXPECT_EQ(deformer.GetRequestedSlots(), 64u);
    ExpectQuadAt(RenderFrameAt(scene, 1.04f), Project(0.0f, 1.0f, -0.5f, 0.5f));
    EXPECT_GE(affector.m_calls, 1);
    ExpectQuadAt(RenderFrameAt(scene, 1.08f), Project(0.0f, 1.0f, -0.5f, 0.5f));
    node.ClearChildren();
    deformer.RemoveChild(&affector);
    scene.m_root.ClearChildren();
}

// The real bone deformer on the quad's one chunk: its particle sits on the
// chunk centre from the second frame, moved by the test affector, and
// carries the whole quad with it.
TEST_F(ObjectNodeParticleDeformerGLTest, AParticleBoneDeformerCarriesTheQuadsChunkWithItsParticle)
{
    if (NoDevice())
        GTEST_SKIP();
    QuadScene quadScene;
    auto& [handler, quad, scene, camera, node] = quadScene;
    ParticleBoneDeformerNode deformer;
    deformer.m_endTime = kLongTime;
    deformer.m_sourceMode = ParticleBoneDeformerNode::kMeshChunks;
    deformer.m_deformerAmount.m_value = deformer.m_deformerAmount.m_currentValue = 1.0f;
    Fwd::Test::OffsetAffector affector(Core::Vector3(0.0f, -0.25f, 0.0f), kLongTime);
    deformer.AddChild(&affector);
    node.AddChild(&deformer);
    quadScene.Build();
    ExpectQuadAt(RenderFrameAt(scene, 1.0f), Project(-0.5f, 0.5f, -0.5f, 0.5f));
    EXPECT_EQ(deformer.GetRequestedSlots(), 64u);
    ExpectQuadAt(RenderFrameAt(scene, 1.04f), Project(-0.5f, 0.5f, -0.75f, 0.25f));
    ASSERT_NE(deformer.GetRotationBuffer(), nullptr);
    EXPECT_EQ(deformer.GetRotationBuffer()->m_elementCount, 1u);
    node.ClearChildren();
    deformer.RemoveChild(&affector);
    scene.m_root.ClearChildren();
}

} // namespace
} // namespace Halvenmark::Fwd
