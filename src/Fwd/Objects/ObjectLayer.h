#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/System/Array.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Objects/LayerTopology.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/NodeInterfaces.h"
#include "Resource/ObjectLayer.h"

namespace Halvenmark::HalvenmarkResource {
class BoundingVolumeHierarchy;
}

namespace Halvenmark::Fwd {

class BoundingBoxHierarchy;
class ObjectSDFVolume;
class ShaderVariant;

// The render-side form of an object layer: next to the resource data, the
// GPU structured buffers made from it (per vertex, per triangle corner,
// counts, curves, topology), its GPU subdivision levels and growth data. It
// binds its streams as the defaults of the context's deform context, draws
// its meshes with their materials' uber-shader variants, and draws its edges
// as lines. Main (render) thread only.
class ObjectLayer : public HalvenmarkResource::ObjectLayer, public LayerTopology, public ShaderDrawnLayer
{
public:
    // Chooses the uber-shader variant of a mesh draw. The arguments after the
    // shader are those of Shader::SelectVariant, in its order.
    using VariantSelector = ShaderVariant* (*)(Shader& shader, const RenderContext& ctx, const RenderManager& manager,
                                               bool deformed, bool fertilizer, bool lit, int normalMapMode,
                                               int alphaMode, int instancing, uint32_t value, bool tessellation,
                                               bool specularMap, bool diffuseMap, bool displacementMap,
                                               bool roughnessMap, bool renderToVoxels);
    // Told when a layer is destroyed, so caches built from it drop their
    // entries; `owner` is what the hook was registered with.
    using RemovalHook = void (*)(void* owner, ObjectLayer* layer);

    explicit ObjectLayer(HalvenmarkResource::Object* object = nullptr);
    ~ObjectLayer() override;

    // Registers a hook every later layer destruction calls; the answer is the
    // id RemoveRemovalHook takes. The same (hook, owner) pair twice is kept
    // once.
    static int32_t AddRemovalHook(RemovalHook hook, void* owner);
    static void RemoveRemovalHook(int32_t id);

    // Makes the layer's GPU data current and its streams the deform
    // context's defaults, without adding render elements (per-triangle work
    // of a mesh reads them this way).
    void BindToRenderContext(RenderContext* context) override;
    // The world matrix becomes the context's, the streams become the deform
    // context's defaults (slots already set are kept) and each mesh whose
    // material has an uber shader gets a mesh render element.
    void BindToRenderContext(RenderContext& ctx, const Core::Matrix& world, RenderManager* manager);
    // The resource layer's finishing work, then the curve buffers and the GPU
    // data.
    void Finalise() override;

    // Once per layer: source index buffers of every mesh, the per-vertex and
    // per-corner buffers, the topology.
    void CreateGPUData();
    // The per-vertex, per-corner and count buffers from the retained data.
    // Empty data makes no buffer. A later call after the retained polygons
    // changed rewrites the triangle count in the buffer already made.
    void CreateStructuredBuffers();
    void CreateCurveBuffers();

    // Draws every mesh with its material's variant for the pass: pass 1 only
    // the non-opaque meshes, 0 and -15 the opaque ones; -15 dispatches per
    // triangle, every other pass draws the vertex streams.
    void Draw(RenderContext& ctx, const Core::Matrix& world, int32_t passKind);
    // Draws the opaque meshes with one given shader.
    void DrawWithShader(RenderContext& ctx, const Core::Matrix& world, BaseShader* shader) override;
    // Registers the material record of every mesh that has a material.
    void RegisterMaterials(RenderContext& ctx);
    // Adds one material render element that draws the edges (of the deform
    // context's subdivision level) as lines with the uber shader.
    void RenderLines(RenderContext& ctx, const Core::Matrix& world, Shader* uberShader, bool expanded);

    // The topology passes over this layer's data and streams.
    void CreateGeometryBuffers() { LayerTopology::CreateGeometryBuffers(*this); }
    void EnsureSubdivisionLevels(int32_t levels) { LayerTopology::EnsureSubdivisionLevels(*this, levels); }
    void CreateGrowthData() { LayerTopology::CreateGrowthData(*this); }
    void Subdivide(RenderContext& ctx, BaseShader* shader) { LayerTopology::Subdivide(*this, ctx, shader, Streams()); }
    void SmoothVertices(RenderContext& ctx, BaseShader* shader, float amount)
    {
        LayerTopology::SmoothVertices(ctx, shader, amount, Streams());
    }
    void GenerateNormals(RenderContext& ctx, BaseShader* shader) { LayerTopology::GenerateNormals(ctx, shader, Streams()); }
    void GenerateFlatNormals(RenderContext& ctx, BaseShader* shader)
    {
        LayerTopology::GenerateFlatNormals(ctx, shader, Streams());
    }
    void GenerateIndexedNormals(RenderContext& ctx, float smoothingAngle, BaseShader* shader)
    {
        LayerTopology::GenerateIndexedNormals(ctx, smoothingAngle, shader, Streams());
    }
    void GenerateIndexedTangents(RenderContext& ctx, BaseShader* shader)
    {
        LayerTopology::GenerateIndexedTangents(ctx, shader, Streams());
    }
    // The layer's own streams, which the passes read where the deform
    // context has none.
    LayerStreams Streams() const
    {
        return {m_positionBuffer.Get(), m_colourBuffer.Get(), m_vertexUvBuffer.Get(), m_cornerUvBuffers[0].Get()};
    }

    // Owned; made on demand by the ray-tracing code.
    HalvenmarkResource::BoundingVolumeHierarchy* m_boundingVolumeHierarchy = nullptr;
    // The GPU-layout hierarchy the ray tracers walk; made on demand by its
    // user and destroyed with the layer.
    std::unique_ptr<BoundingBoxHierarchy> m_boundingBoxHierarchy;
    Core::Ref<D3D11::StructuredBuffer> m_vertexCountBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_triangleCountBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_cornerIndexBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_cornerUvBuffers[HalvenmarkResource::RetainedVertexIndices::kNumUvSets];
    Core::Ref<D3D11::StructuredBuffer> m_cornerNormalBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_cornerTangentBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_positionBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_normalBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_boneIndexBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_boneWeightBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_vertexUvBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_colourBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_weightMapListBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_weightMapValueBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_curveListBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_curvePointBuffer;
    bool m_gpuDataCreated = false;

    // A signed-distance field stored with the layer, which callers prefer to
    // the field cache; null when the layer stores none. Not owned.
    ObjectSDFVolume* m_storedSDF = nullptr;
    // The uber-shader variant choice of Draw; tests put a recording one here.
    VariantSelector m_variantSelector;

    // A deform context's empty slots from the layer's streams, as a draw
    // whose deformers gave none reads them.
    void FillDefaultStreams(ObjectDeformContext& deform) const;

private:
    // The world matrix and the draw's default streams (set-0 coordinates
    // and colours of a deformed draw, the rest positions).
    void PrepareDraw(RenderContext& ctx, const Core::Matrix& world) const;
    void ReleaseGPUData();

    // The count m_triangleCountBuffer holds.
    uint32_t m_triangleCountValue = 0;
};

} // namespace Halvenmark::Fwd
