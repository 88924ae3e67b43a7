#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Base/RefCounter.h"
#include "Core/System/Array.h"
#include "Platform/Gpu/GpuDescs.h"

namespace Halvenmark::D3D11 {
class DrawIndirectArgumentBuffer;
class IndexBuffer;
class VertexBuffer;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

class BaseShader;
class RenderContext;

// The engine's drawable geometry: vertex streams (one buffer and one input
// element each), optional indices, counts, a topology and a bounding box.
// Its creator fills it; effect elements and render jobs draw it through an
// engine effect, plain, instanced with a second geometry's streams as
// per-instance data, or with arguments the GPU wrote. Render thread only.
class BaseGeometry : public Core::RefCounter
{
public:
    // The input-assembler limit: every draw binds at most this many streams.
    static constexpr uint32_t kMaxStreams = 32;

    // One vertex stream. The input slot of `m_element` is the stream's
    // number; the buffer is held by reference.
    struct VertexStream
    {
        Core::Ref<D3D11::VertexBuffer> m_vertexBuffer;
        Platform::Gpu::InputElementDesc m_element;
        uint32_t m_stride = 0;
        uint32_t m_offset = 0; // bytes from the buffer's start to the stream's data
    };

    // What a creator says about a stream. The input slot it gives is not
    // used: streams are numbered in the order they are added.
    struct StreamDescription
    {
        Platform::Gpu::InputElementDesc element;
        uint32_t stride = 0;
        uint32_t offset = 0;
    };

    BaseGeometry();
    ~BaseGeometry() override;

    // Unbinds every geometry from the immediate context: input layout,
    // vertex streams and indices. The context keeps what the last draw
    // bound, so an owner releasing shared geometry or layouts it expects to
    // be the last holder of unbinds them first.
    static void UnbindAll();

    // Appends a stream over `vertexBuffer` and takes a reference to it.
    void AddVertexStream(D3D11::VertexBuffer* vertexBuffer, const StreamDescription& description);

    // Sets the index buffer. An owned buffer's reference passes to the
    // geometry (released with it); an unowned one stays its caller's. A
    // previous owned buffer is released.
    void SetIndexBuffer(D3D11::IndexBuffer* indexBuffer, bool owns);

    // Indices one primitive of the topology takes: 1 for points, 2 for
    // lines, 3 for triangles and three-point patches, 0 for anything else.
    static uint32_t IndicesPerPrimitive(uint32_t topology);

    // Binds the indices, the topology and the vertex buffers: this
    // geometry's streams from slot 0, then the instance geometry's. False,
    // with a report and nothing bound, when that is more than kMaxStreams.
    bool BindStreams(const BaseGeometry* instanceGeometry);

    // Each draw binds the streams and the shader's context parameters, then
    // runs every pass of the shader's current technique; a pass whose vertex
    // input the streams cannot feed is skipped with a report. False when
    // there is nothing to draw or the draw needs more than kMaxStreams.
    virtual bool Draw(RenderContext& ctx, BaseShader* shader);
    // Indexed only: the instance geometry supplies the per-instance streams.
    virtual bool DrawIndexedIndirect(RenderContext& ctx, BaseShader* shader, BaseGeometry* instanceGeometry,
                                     D3D11::DrawIndirectArgumentBuffer* arguments);
    virtual bool DrawIndirect(RenderContext& ctx, BaseShader* shader, BaseGeometry* instanceGeometry,
                              D3D11::DrawIndirectArgumentBuffer* arguments);
    // An instance count of 0 takes the instance geometry's primitive count.
    virtual bool DrawInstanced(RenderContext& ctx, BaseShader* shader, BaseGeometry* instanceGeometry,
                               uint32_t instanceCount);

    // Minimum x, y, z, then maximum x, y, z; by default everything is inside.
    float m_bounds[6] = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f,
                         3.4028235e38f,  3.4028235e38f,  3.4028235e38f};
    Core::Array<VertexStream> m_streams;
    D3D11::IndexBuffer* m_indexBuffer = nullptr; // drawing is indexed when set
    uint32_t m_startVertex = 0;                  // of non-indexed plain draws
    uint32_t m_vertexCount = 0;                  // of non-indexed draws
    uint32_t m_primitiveCount = 0;               // a geometry with none never draws
    uint32_t m_topology = 4;                     // a primitive topology; triangle list
    bool m_ownsIndexBuffer = true;

private:
    enum class DrawCall : uint8_t
    {
        Plain,
        Instanced,
        Indirect,
        IndexedIndirect,
    };
    struct DrawRequest
    {
        DrawCall call = DrawCall::Plain;
        const BaseGeometry* instanceGeometry = nullptr;
        uint32_t instanceCount = 0;
        D3D11::DrawIndirectArgumentBuffer* arguments = nullptr;
        int reportLine = 0; // where a pass without a layout is reported
    };

    // The element descriptions of a draw: own streams, then the instance
    // geometry's as per-instance data in the slots after them. The count, or
    // 0 with a report when more than kMaxStreams are needed.
    uint32_t DescribeElements(const BaseGeometry* instanceGeometry,
                              Platform::Gpu::InputElementDesc (&elements)[kMaxStreams]) const;
    bool RefuseTooManyStreams(uint32_t needed) const;
    // The common pass loop.
    bool RunPasses(RenderContext& ctx, BaseShader* shader, const DrawRequest& request);
    void IssueDrawCall(const DrawRequest& request);
    void ReleaseIndexBuffer();
};

} // namespace Halvenmark::Fwd
