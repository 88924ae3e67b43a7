#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/System/Array.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"
#include "Platform/Gpu/GpuTypes.h"
#include "Resource/MeshGeometry.h"

namespace Halvenmark::Fwd {

// The drawable side of a mesh geometry: a geometry with the vertex streams
// bound as an input layout, a geometry without streams whose shaders pull
// their vertices through the source-point buffers, those buffers, and the
// levels that GPU subdivision appends. Render thread only.
class MeshGeometry : public HalvenmarkResource::MeshGeometry
{
public:
    // Threads of one per-triangle dispatch group.
    static constexpr uint32_t kTrianglesPerGroup = 64;
    // The topology of tessellated draws: three-control-point patches.
    static constexpr uint32_t kPatchListTopology = 35;

    // One level of GPU subdivision: sequential corner indices, the source
    // point of every corner and the geometry that draws them.
    struct GPUSubdivisionLevel
    {
        GPUSubdivisionLevel();
        ~GPUSubdivisionLevel();

        Core::Ref<D3D11::IndexBuffer> m_indexBuffer;
        Core::Ref<D3D11::StructuredBuffer> m_sourceIndexBuffer;
        uint32_t m_pointCount = 0;
        uint32_t m_triangleCount = 0;
        Core::Ref<BaseGeometry> m_geometry;
    };

    // Takes the next unique id of the process.
    MeshGeometry();
    ~MeshGeometry() override;

    // Rebuilds the stream and pull geometries from the slots and counts; does
    // nothing without a render device.
    void CreateGPUResources() override;

    // The input binding of a kind; Unknown, "" and 0 with the report
    // "unknown stream" for kinds that have none.
    static Platform::Gpu::Format GetStreamFormat(uint32_t kind);
    static const char* GetStreamSemanticName(uint32_t kind);
    static uint32_t GetStreamSemanticIndex(uint32_t kind);
    // Thread groups of a per-triangle dispatch over the triangles.
    static uint32_t GetDispatchGroupCount(uint32_t triangles)
    {
        return triangles / kTrianglesPerGroup + (triangles % kTrianglesPerGroup != 0 ? 1 : 0);
    }

    // Triangles drawn at a level: 0 is the geometry itself, n the GPU level
    // n - 1; past the GPU levels "Invalid subdivision level" and level 0's.
    uint32_t GetElementCount(uint32_t level) const;

    // Decoded normals from the normal stream, the source point of every
    // vertex and of every index position, and sequential indices for the
    // pull geometry. Each is built only from the CPU copies it needs.
    void BuildSourceIndexBuffers();
    // Appends a GPU level over this geometry's range of the step's polygons
    // (corner lists one after the other, with their sizes).
    void BuildGPUSubdivisionLevel(const uint32_t* corners, const uint32_t* sizes, uint32_t polygonCount,
                                  uint32_t step, uint32_t pointCount);
    int32_t GetNumGPULevels() const { return m_gpuLevels.GetCount(); }
    const GPUSubdivisionLevel* GetGPULevel(int32_t index) const { return m_gpuLevels[index]; }

    // The four draw paths. Each sets the per-geometry variables first; the
    // context's GPU subdivision level picks what is drawn. The three below
    // add the triangles drawn to the context's triangle counter.
    void DispatchPerTriangle(BaseShader* shader, RenderContext& ctx);
    void Render(BaseShader* shader, RenderContext& ctx);
    void RenderIndirect(BaseShader* shader, RenderContext& ctx, D3D11::StructuredBuffer* instanceCount);
    // Draws the stream geometry; no GPU level, no counting.
    void RenderVertexStreams(BaseShader* shader, RenderContext& ctx);
    // MESHGEOMETRYUNIQUEID, VERTEXBASEINDEX, SOURCEVERTEXINDEXBUFFER and
    // SOURCEVERTEXINDEXBUFFERACTIVE, each when the shader has it.
    void SetGeometryVariables(BaseShader* shader, const RenderContext& ctx) const;

    BaseGeometry* GetPullGeometry() const { return m_pullGeometry.Get(); }
    BaseGeometry* GetStreamGeometry() const { return m_streamGeometry.Get(); }

    Core::Ref<D3D11::StructuredBuffer> m_vertexSourceIndexBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_cornerSourceIndexBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_normalBuffer;
    Core::Ref<D3D11::IndexBuffer> m_sequentialIndexBuffer;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_drawArguments;
    Core::Ref<D3D11::GenerateDrawCall> m_drawCallGenerator;
    Core::Array<GPUSubdivisionLevel*> m_gpuLevels;
    uint32_t m_polygonBase = 0;
    Core::Ref<BaseGeometry> m_pullGeometry;
    Core::Ref<BaseGeometry> m_streamGeometry;

private:
    // The geometry and corner-source buffer of the context's GPU level, or
    // false with "Invalid subdivision level".
    bool ChooseLevel(const RenderContext& ctx, BaseGeometry*& geometry, D3D11::StructuredBuffer*& cornerSource,
                     uint32_t& triangles) const;
    // Draws with the tessellation topology while the context asks for it.
    static void DrawGeometry(BaseGeometry* geometry, BaseShader* shader, RenderContext& ctx);
};

} // namespace Halvenmark::Fwd
