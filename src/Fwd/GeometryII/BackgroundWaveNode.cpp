/*
 * Builds a fixed wave mesh from compiled-in tables and draws it with the effect set in m_shader,
 * using one of five techniques of transparency. SubmitRenderJobs builds the mesh if it is not
 * there yet and queues an element whose callback runs DrawWave during rendering. DrawWave binds
 * the inputs shared by the modes and branches on m_mode. The sliced and grid modes share three
 * scratch leases, which they take from the render-target cache and give back before they end.
 * Passes are found by technique name, so an effect without one leaves out just that draw.
 */
#include "Fwd/GeometryII/BackgroundWaveNode.h"

#include <algorithm>
#include <cstring>

#include "Core/Math/BoundingBox.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/GeometryII/BackgroundWaveTables.h"
#include "Fwd/NodePlacement.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Fwd {

namespace {

using Platform::Gpu::Format;
namespace Tables = BackgroundWaveTables;

// These strides go to the cache when the buffers are leased and have to match the element sizes
// the effect declares for the same buffers.
constexpr uint32_t kWaveListEntryBytes = 12;
constexpr uint32_t kWaveGridEntryBytes = 8;
constexpr uint32_t kWaveHeadBytes = 4;
// Marks a pixel or cell whose list is empty. Zero could not do this, since it is a valid index
// into the entry buffer.
constexpr uint32_t kWaveEmptyHead = 0xFFFFFFFFu;

// Reads the word's bits as a float, so 0x3F800000 gives 1.0. Copying the bytes avoids the
// undefined behaviour of reading an integer through a float pointer.
float WaveFloat(uint32_t word)
{
    float f;
    std::memcpy(&f, &word, 4);
    return f;
}

// Describes one tightly packed float3 per vertex, 12 bytes apart. Positions and normals each get a
// buffer of their own, so both use this description and differ only in the semantic.
BaseGeometry::StreamDescription WaveStream(const char* semantic)
{
    BaseGeometry::StreamDescription description;
    description.element.semanticName = semantic;
    description.element.format = Format::R32G32B32_Float;
    description.stride = 12;
    return description;
}

// Returns an empty reference when creation fails; BuildWaveMesh tests for that before it uses
// either buffer.
Core::Ref<D3D11::VertexBuffer> WaveVertexBuffer(const std::vector<float>& values)
{
    auto buffer = Core::MakeRefAdopted(new D3D11::VertexBuffer);
    if (!buffer->Create(uint32_t(values.size() * sizeof(float)), false, values.data()))
        return {};
    return buffer;
}

// Limits drawing to columns x0 up to but not including x1, over the full height. It has an effect
// only while the bound rasterizer state enables the scissor test.
void SetWaveScissor(int32_t x0, int32_t x1, int32_t height)
{
    if (Platform::Gpu::DeviceContext* context = D3D11::GpuContext())
    {
        const Platform::Gpu::ScissorRect rect{x0, 0, x1, height};
        context->RSSetScissorRects(1, &rect);
    }
}

void SetWaveViewport(uint32_t width, uint32_t height)
{
    if (Platform::Gpu::DeviceContext* context = D3D11::GpuContext())
    {
        const Platform::Gpu::Viewport viewport{0.0f, 0.0f, float(width), float(height), 0.0f, 1.0f};
        context->RSSetViewports(1, &viewport);
    }
}

} // namespace

// The result is ignored on purpose: without a device nothing is built, and SubmitRenderJobs calls
// the builder again.
BackgroundWaveNode::BackgroundWaveNode()
{
    BuildWaveMesh();
}

BackgroundWaveNode::~BackgroundWaveNode()
{
    ReleaseScratch();
}

// Maps -1 to 0 and 1 to 255, dropping the fraction, so 0 becomes 127.5 and then 127. The clamp
// comes before the conversion because turning an out-of-range float into an unsigned integer is
// undefined.
uint32_t BackgroundWaveNode::PackNormalComponent(float n)
{
    const float byte = (n * 0.5f + 0.5f) * 255.0f;
    return uint32_t(std::clamp(byte, 0.0f, 255.0f));
}

// Puts x in the lowest byte and leaves the top byte zero: (0, 0, 1) packs to 0x00FF7F7F.
uint32_t BackgroundWaveNode::PackNormal(float x, float y, float z)
{
    return PackNormalComponent(x) | PackNormalComponent(y) << 8 | PackNormalComponent(z) << 16;
}

void BackgroundWaveNode::DepthSlabs(float zmin, float zmax, std::vector<float>& nears)
{
    nears.clear();
    // A box without extent (or an unbounded one) peels nothing; the cap
    // keeps a runaway extent from drawing without end.
    constexpr size_t kMaxSlabs = 4096;
    // Going one slab past zmax adds a slab that starts at or near the far bound, so a surface
    // exactly on it is still covered. An extent of 0 to 1 gives near ends 0, 0.5 and 1.
    const float end = zmax + kSlabDepth;
    for (float z = zmin; z < end && nears.size() < kMaxSlabs; z += kSlabDepth)
        nears.push_back(z);
}

// Works in locals and fills the members only at the end. A failed step therefore leaves
// m_waveGeometry empty, and the next call starts over; once it is set, later calls return at once.
bool BackgroundWaveNode::BuildWaveMesh()
{
    if (m_waveGeometry)
        return true;
    if (!D3D11::GpuDevice())
        return false;
    std::vector<float> positions(size_t(Tables::kVertexCount) * 3), normals(size_t(Tables::kVertexCount) * 3);
    Core::BoundingBox bounds;
    for (uint32_t v = 0; v < Tables::kVertexCount; ++v)
    {
        const uint32_t* record = &Tables::kVertexWords[size_t(v) * Tables::kFloatsPerVertex];
        for (int a = 0; a < 3; ++a)
        {
            // Only positions are scaled, so a stored 250 becomes 2.5. Normals are directions and
            // keep their unit length.
            const float p = WaveFloat(record[a]) * kPositionScale;
            positions[size_t(v) * 3 + a] = p;
            normals[size_t(v) * 3 + a] = WaveFloat(record[3 + a]);
            bounds.min[a] = std::min(bounds.min[a], p);
            bounds.max[a] = std::max(bounds.max[a], p);
        }
    }
    Core::Ref<D3D11::VertexBuffer> positionBuffer = WaveVertexBuffer(positions);
    Core::Ref<D3D11::VertexBuffer> normalBuffer = WaveVertexBuffer(normals);
    auto indices = Core::MakeRefAdopted(new D3D11::IndexBuffer);
    if (!positionBuffer || !normalBuffer ||
        !indices->Create(uint32_t(sizeof Tables::kTriangleIndices), false, Tables::kTriangleIndices))
        return false;

    // Repeats the mesh with its indices resolved, so a shader can fetch a whole triangle by
    // number. At 48 bytes each, the 38400 triangles take 1,843,200 bytes.
    std::vector<WaveTriangle> triangles(Tables::kTriangleCount);
    for (uint32_t t = 0; t < Tables::kTriangleCount; ++t)
        for (int c = 0; c < 3; ++c)
        {
            const uint32_t v = Tables::kTriangleIndices[size_t(t) * 3 + c];
            WaveTriangle::Corner& corner = triangles[t].m_corners[c];
            std::memcpy(corner.m_position, &positions[size_t(v) * 3], sizeof corner.m_position);
            corner.m_packedNormal =
                PackNormal(normals[size_t(v) * 3], normals[size_t(v) * 3 + 1], normals[size_t(v) * 3 + 2]);
        }
    auto triangleBuffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    if (!triangleBuffer->Create(Tables::kTriangleCount, sizeof(WaveTriangle), false, false, triangles.data()))
        return false;

    auto geometry = Core::MakeRefAdopted(new BaseGeometry);
    geometry->AddVertexStream(positionBuffer.Get(), WaveStream("POSITION"));
    geometry->AddVertexStream(normalBuffer.Get(), WaveStream("NORMAL"));
    // Detach hands the local reference over to the geometry, so this function no longer releases
    // the index buffer.
    geometry->SetIndexBuffer(indices.Detach(), true);
    geometry->m_vertexCount = Tables::kVertexCount;
    geometry->m_primitiveCount = Tables::kTriangleCount;
    for (int a = 0; a < 3; ++a)
    {
        geometry->m_bounds[a] = bounds.min[a];
        geometry->m_bounds[a + 3] = bounds.max[a];
    }
    m_waveGeometry = std::move(geometry);
    m_triangleBuffer = std::move(triangleBuffer);
    m_fullScreenTriangle = Core::Ref<BaseGeometry>(CreateFullScreenTriangleGeometry(), Core::AdoptRef);
    // Has no vertex streams; DrawTriangleGrid sets its counts before each use.
    m_triangleGeometry = CreateStreamlessGeometry(4);
    return true;
}

void BackgroundWaveNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    auto* manager = static_cast<RenderManager*>(rm);
    if (!m_shader || !manager || !BuildWaveMesh())
        return;
    PlaceNodeInContext(ctx, *this);
    EffectRenderElement* element = manager->AddEffectRenderElement(ctx, m_waveGeometry.Get(), m_shader);
    if (!element)
        return;
    element->m_node = this;
    element->m_frustumTest = 0;
    element->m_transparent = 1;
    element->m_callback = &BackgroundWaveNode::DrawCallback;
    // The element holds a plain pointer to this node, so the node has to stay alive until the
    // queued element has been drawn.
    element->m_callbackData = this;
}

bool BackgroundWaveNode::DrawCallback(void* data, EffectRenderElement*, RenderContext& ctx, RenderManager*, int32_t,
                                      BaseShader*)
{
    if (data)
        static_cast<BackgroundWaveNode*>(data)->DrawWave(ctx);
    // The modes draw everything; the element's own draw of the mesh is
    // skipped.
    return false;
}

// Gives the leases back to the cache. Calling it with none held does no harm, which lets the modes
// use it at the start, on failure and at the end.
void BackgroundWaveNode::ReleaseScratch()
{
    m_scratchTarget.Reset();
    m_linkedListBuffer.Reset();
    m_headBuffer.Reset();
}

// Relies on DrawWave having checked m_shader. The modes ignore the result, so a missing technique
// does not stop the passes after it.
bool BackgroundWaveNode::DrawWith(RenderContext& ctx, const char* technique, BaseGeometry* geometry)
{
    D3D11::ShaderTechnique* found = m_shader->GetTechniqueByName(technique);
    if (!found || !geometry)
        return false;
    m_shader->SetTechnique(found);
    return geometry->Draw(ctx, m_shader);
}

void BackgroundWaveNode::DrawWave(RenderContext& ctx)
{
    // m_triangleBuffer is set together with m_waveGeometry, so this one test covers both.
    if (!m_shader || !m_waveGeometry)
        return;
    D3D11::Texture* background = m_backgroundTexture;
    m_shader->SetTextureParam("BACKGROUNDTEXTURE", &background);
    m_shader->SetStructuredBufferParam("TRIANGLEBUFFER", m_triangleBuffer.Get());
    switch (m_mode)
    {
    case 0: DrawSlicedTransparency(ctx); break;
    case 1: DrawDepthBackFront(ctx); break;
    case 2: DrawTriangleGrid(ctx); break;
    case 3: DrawDepthPeeled(ctx); break;
    case 4: DrawPlain(ctx); break;
    default: break;
    }
}

// Handles the output in vertical strips so that the per-pixel lists need memory for one strip
// only. At 1920 x 1080 a strip is 240 columns wide, which takes 259,200 heads and 1,036,800
// entries, or 12,441,600 bytes of entries, reused eight times.
void BackgroundWaveNode::DrawSlicedTransparency(RenderContext& ctx)
{
    ReleaseScratch();
    RenderServices* services = ctx.Services();
    if (!services || !services->Cache())
        return;
    D3D11::RenderDevice& device = services->Device();
    const uint32_t w = uint32_t(device.m_viewport.width), h = uint32_t(device.m_viewport.height);
    const uint32_t slice = SliceWidth(w);
    D3D11::RenderTargetCache& cache = *services->Cache();
    // Nothing the cache cannot supply is drawn with: the mode skips this
    // frame and gives back what it took.
    if (slice == 0 || h == 0)
        return;
    // Gives the list-building pass a surface of the full output size to rasterize into. Its colour
    // is not read afterwards; the composite works from the two buffers.
    m_scratchTarget = cache.LeaseRenderTarget(w, h, Format::R8G8B8A8_Unorm, 1);
    if (m_scratchTarget)
        m_linkedListBuffer = cache.LeaseStructuredBuffer(slice * h * kSliceListEntriesPerPixel, kWaveListEntryBytes,
                                                         false, true);
    if (m_linkedListBuffer)
        m_headBuffer = cache.LeaseStructuredBuffer(slice * h, kWaveHeadBytes, false, false);
    if (!m_scratchTarget || !m_linkedListBuffer || !m_headBuffer)
    {
        ReleaseScratch();
        return;
    }
    m_shader->SetStructuredBufferParam("RWOITSAMPLEBUFFER", m_linkedListBuffer.Get());
    m_shader->SetStructuredBufferParam("RWOITLISTBUFFER", m_headBuffer.Get());
    D3D11::RenderTarget* scratch = m_scratchTarget.Get();
    for (uint32_t k = 0; k < kSlices; ++k)
    {
        const int32_t x0 = int32_t(k * slice), x1 = x0 + int32_t(slice);
        // The same buffers serve each strip. Without both resets, pixels would still link to
        // entries of the strip before, and the entry buffer would fill up.
        m_headBuffer->ClearUAVUint(kWaveEmptyHead);
        m_linkedListBuffer->ResetCounter();
        m_shader->SetIntParam("SLICEWIDTH", int32_t(slice));
        // The buffers cover one strip while pixels carry full-output coordinates, so the effect
        // needs the strip's start and width to find its head. With 240 columns, strip 3 covers 720
        // up to 960.
        m_shader->SetIntParam("SLICEX", x0);
        scratch->ClearARGB(0);
        device.PushRenderTargets(&scratch, 1, nullptr, false);
        SetWaveScissor(x0, x1, int32_t(h));
        DrawWith(ctx, "RenderOIT", m_waveGeometry.Get());
        device.PopRenderTargets();
        // The lists just written are now bound under their read names and composited into the
        // target that was current before the push.
        m_shader->SetStructuredBufferParam("OITSAMPLEBUFFER", m_linkedListBuffer.Get());
        m_shader->SetStructuredBufferParam("OITLISTBUFFER", m_headBuffer.Get());
        // Set again after the target change, so the full-screen triangle touches this strip only.
        SetWaveScissor(x0, x1, int32_t(h));
        DrawWith(ctx, "CompositeOIT", m_fullScreenTriangle.Get());
        SetWaveViewport(w, h);
    }
    ReleaseScratch();
}

// The order matters because later draws land on earlier ones: the background first, then depth,
// then back faces, with front faces last.
void BackgroundWaveNode::DrawDepthBackFront(RenderContext& ctx)
{
    DrawWith(ctx, "RenderBackground", m_fullScreenTriangle.Get());
    DrawWith(ctx, "RenderDepthGeometry", m_waveGeometry.Get());
    DrawWith(ctx, "RenderBackGeometry", m_waveGeometry.Get());
    DrawWith(ctx, "RenderFrontGeometry", m_waveGeometry.Get());
}

void BackgroundWaveNode::DrawTriangleGrid(RenderContext& ctx)
{
    ReleaseScratch();
    RenderServices* services = ctx.Services();
    if (!services || !services->Cache())
        return;
    D3D11::RenderDevice& device = services->Device();
    // The grid has one cell per 8 x 8 pixels: 1920 x 1080 gives 240 x 135 cells. A viewport side
    // under 8 pixels truncates to zero, and the mode then draws nothing.
    const uint32_t gw = uint32_t(device.m_viewport.width * kGridScale);
    const uint32_t gh = uint32_t(device.m_viewport.height * kGridScale);
    const uint32_t triangles = m_triangleBuffer->m_elementCount;
    // With no vertex streams, the vertex count alone drives the draw: 38400 triangles make 115,200
    // vertices, whose data comes from TRIANGLEBUFFER.
    m_triangleGeometry->m_vertexCount = 3 * triangles;
    m_triangleGeometry->m_primitiveCount = triangles;
    D3D11::RenderTargetCache& cache = *services->Cache();
    if (gw == 0 || gh == 0)
        return;
    m_scratchTarget = cache.LeaseRenderTarget(gw, gh, Format::R8G8B8A8_Unorm, 1);
    // The capacity is fixed whatever the output size: 8,388,608 entries of 8 bytes, 64 MiB.
    if (m_scratchTarget)
        m_linkedListBuffer = cache.LeaseStructuredBuffer(kTriangleListEntries, kWaveGridEntryBytes, false, true);
    if (m_linkedListBuffer)
        m_headBuffer = cache.LeaseStructuredBuffer(gw * gh, kWaveHeadBytes, false, false);
    if (!m_scratchTarget || !m_linkedListBuffer || !m_headBuffer)
    {
        ReleaseScratch();
        return;
    }
    m_linkedListBuffer->ClearUAVUint(0);
    m_linkedListBuffer->ResetCounter();
    m_headBuffer->ClearUAVUint(kWaveEmptyHead);
    m_shader->SetStructuredBufferParam("RWTRIANGLELINKEDLISTBUFFER", m_linkedListBuffer.Get());
    m_shader->SetStructuredBufferParam("RWTRIANGLEGRIDBUFFER", m_headBuffer.Get());
    m_shader->SetUIntParam("TRIANGLEGRIDWIDTH", gw);
    m_shader->SetUIntParam("TRIANGLEGRIDHEIGHT", gh);
    D3D11::RenderTarget* scratch = m_scratchTarget.Get();
    scratch->ClearARGB(0);
    // This target has as many pixels as the grid has cells, so rasterizing a triangle here visits
    // the cells it covers.
    device.PushRenderTargets(&scratch, 1, nullptr, false);
    DrawWith(ctx, "RenderTriangles", m_triangleGeometry.Get());
    device.PopRenderTargets();
    m_shader->SetStructuredBufferParam("TRIANGLELINKEDLISTBUFFER", m_linkedListBuffer.Get());
    m_shader->SetStructuredBufferParam("TRIANGLEGRIDBUFFER", m_headBuffer.Get());
    // Runs after the pop, so tracing happens at the resolution of the outer target while the lists
    // stay coarse.
    DrawWith(ctx, "TraceTriangles", m_fullScreenTriangle.Get());
    ReleaseScratch();
}

void BackgroundWaveNode::DrawDepthPeeled(RenderContext& ctx)
{
    const Core::BoundingBox box(
        Core::Vector3(m_waveGeometry->m_bounds[0], m_waveGeometry->m_bounds[1], m_waveGeometry->m_bounds[2]),
        Core::Vector3(m_waveGeometry->m_bounds[3], m_waveGeometry->m_bounds[4], m_waveGeometry->m_bounds[5]));
    Core::BoundingBox view;
    // The result is the axis-aligned box around the transformed corners. It can be deeper than the
    // mesh itself, in which case some slabs draw nothing.
    Core::TransformBoundingBox(view, box, ctx.m_worldView);
    DrawWith(ctx, "RenderBackground", m_fullScreenTriangle.Get());
    D3D11::ShaderTechnique* peel = m_shader->GetTechniqueByName("RenderDepthPeelGeometry");
    if (!peel)
        return;
    // Selected once before the loop, because the slabs differ only in ZBOUNDS.
    m_shader->SetTechnique(peel);
    DepthSlabs(view.min.z, view.max.z, m_slabs);
    for (float z : m_slabs)
    {
        // The whole mesh is submitted for each slab, and the bounds tell the effect which depths
        // to keep. One slab's far end is the next one's near end, so no gap opens between them.
        m_shader->SetParam("ZBOUNDS", Core::Vector4(z, z + kSlabDepth, 0.0f, 0.0f));
        m_waveGeometry->Draw(ctx, m_shader);
    }
}

// Draws the mesh alone, without the background pass that modes 1 and 3 begin with.
void BackgroundWaveNode::DrawPlain(RenderContext& ctx)
{
    DrawWith(ctx, "RenderGeometry", m_waveGeometry.Get());
}

} // namespace Halvenmark::Fwd
