#pragma once

// A one-quad object for the tests that draw or capture a real object layer.

#include <initializer_list>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Objects/Mesh.h"
#include "Fwd/Objects/MeshGeometry.h"
#include "Fwd/Objects/ObjectLayer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Scene.h"
#include "Resource/Material.h"
#include "Resource/MeshTestHandler.h"
#include "Resource/Object.h"
#include "Resource/SubMaterial.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/SceneFrameCamera.h"

namespace Halvenmark::Fwd::Test {

constexpr float kQuadHalf = 0.5f;
constexpr float kQuadDepth = 0.25f;
inline const Core::Vector4 kQuadColour(51.0f / 255.0f, 102.0f / 255.0f, 204.0f / 255.0f, 1.0f);

// An object of one layer holding one quad of half-size 0.5 around
// (0, 0, 0.25), facing -z, in one lit material. With `lightmapStreams` the
// mesh also carries packed normals and a second UV set that lays the quad
// over the whole unit square (corner (-1, -1) at (0, 1)).
struct QuadObject
{
    explicit QuadObject(HalvenmarkResource::Test::MeshTestHandler& handler, bool lightmapStreams = false)
    {
        object = Core::MakeRefAdopted(new HalvenmarkResource::Object());
        auto* layer = new ObjectLayer(object.Get());
        layer->m_layerNumber = 0;
        const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
        std::vector<float> positions;
        for (const auto& c : corners)
        {
            HalvenmarkResource::RetainedVertex v;
            v.position[0] = c[0] * kQuadHalf;
            v.position[1] = c[1] * kQuadHalf;
            v.position[2] = kQuadDepth;
            v.normal[2] = -1.0f;
            layer->m_retainedVertices.push_back(v);
            positions.insert(positions.end(), {v.position[0], v.position[1], v.position[2]});
        }
        auto indices = std::make_unique<HalvenmarkResource::RetainedVertexIndices>();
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
        if (lightmapStreams)
        {
            // 8-bit normals (0, 0, -1) in blue, green, red, alpha order: red and
            // green at the middle, blue at 0.
            Core::BaseVertexBuffer* normalStream =
                handler.MakeStream(std::vector<uint32_t>(4, 0x00808000u), 4);
            std::vector<float> uvs;
            for (const auto& c : corners)
                uvs.insert(uvs.end(), {(c[0] + 1.0f) * 0.5f, (1.0f - c[1]) * 0.5f});
            Core::BaseVertexBuffer* uvStream = handler.MakeStream(uvs, 8);
            geometry->SetStream(normalStream, HalvenmarkResource::StreamNormal);
            geometry->SetStream(uvStream, HalvenmarkResource::StreamUV1);
            normalStream->Release();
            uvStream->Release();
        }
        geometry->SetIndexBuffer(handler.MakeIndices({0, 1, 2, 0, 2, 3}));
        geometry->m_triangleCount = 2;
        geometry->m_vertexCount = 4;
        geometry->m_polygonSizes.Add(4);
        for (uint32_t corner : {0u, 1u, 2u, 3u})
            geometry->m_polygonCorners.Add(corner);
        level->m_geometries.Add(geometry);
        mesh->CreateGPUResources();
        for (int i = 0; i < 3; ++i)
        {
            mesh->m_boundsMin[i] = -kQuadHalf;
            mesh->m_boundsMax[i] = kQuadHalf;
        }
        sub = new HalvenmarkResource::SubMaterial();
        sub->m_name = "Quad.Paint";
        sub->m_importedSurface.m_colour = kQuadColour;
        sub->m_importedSurface.m_lit = 1;
        sub->m_importedSurface.m_backfaceCullMode = 0;
        sub->m_surface = sub->m_importedSurface;
        material = new HalvenmarkResource::Material();
        material->AddSubMaterial(sub);
        mesh->m_material = material;
        layer->AddMesh(mesh);
        layer->m_usedMaterials.Add(material);
        layer->m_subMaterials.Add(sub);
        sub->AddRef();
        object->AddLayer(layer);
        slot = object.Get();
    }
    ~QuadObject()
    {
        object = nullptr;
        material->Release();
        sub->Release();
    }

    Core::Ref<HalvenmarkResource::Object> object;
    HalvenmarkResource::Object* slot = nullptr;
    HalvenmarkResource::Material* material = nullptr;
    HalvenmarkResource::SubMaterial* sub = nullptr;
};

// The quad as a live object node of layer 1, with the camera of a scene
// frame: the nodes a scene holding it needs, meant to outlive that scene
// (its frame lists hold their jobs).
struct QuadObjectNode
{
    QuadObjectNode()
    {
        object.m_endTime = Scenegraph::Testing::kLongTime;
        object.SetObject(&quad.slot);
        object.SetLayerIndex(1);
    }

    Core::Ref<HalvenmarkResource::Test::MeshTestHandler> handler =
        Core::MakeRefAdopted(new HalvenmarkResource::Test::MeshTestHandler);
    QuadObject quad{*handler};
    FixedCamera camera;
    ObjectNode object;
};

// One frame of the scene at time 1 into a frame target of kFrameSize a
// side, bound as the player binds its frame: rendered and ended.
inline void RenderSceneFrame(D3D11::RenderDevice& device, Scene& scene)
{
    D3D11::RenderTargetCache& targets = *device.m_renderTargetCache;
    D3D11::RenderTarget* frame =
        targets.GetRenderTarget(kFrameSize, kFrameSize, Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(device.m_renderTargetStack.Push(&frame, 1, nullptr, false));
    RenderContext ctx;
    ctx.m_outputWidth = kFrameSize;
    ctx.m_outputHeight = kFrameSize;
    ctx.m_time = 1.0f;
    scene.RenderScene(ctx, false);
    scene.EndFrame(ctx);
    EXPECT_TRUE(device.m_renderTargetStack.Pop());
    targets.UnlockRenderTarget(frame);
}

// One frame at time 1 of the scene holding the quad's camera, the quad and
// the given nodes, drawn into a square target of the frame size; the
// scene's children are let go after it.
inline void RenderQuadSceneFrame(D3D11::RenderDevice& device, Scene& scene, QuadObjectNode& quad,
                                 std::initializer_list<Scenegraph::BaseNode*> nodes)
{
    scene.m_root.SetEndTime(Scenegraph::Testing::kLongTime);
    scene.m_root.AddChild(&quad.camera);
    scene.m_root.AddChild(&quad.object);
    for (Scenegraph::BaseNode* node : nodes)
        scene.m_root.AddChild(node);
    scene.RebuildTransformPaths();
    RenderSceneFrame(device, scene);
    scene.m_root.ClearChildren();
}

} // namespace Halvenmark::Fwd::Test
