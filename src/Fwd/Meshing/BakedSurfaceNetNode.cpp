/*
 * Plays a baked surface-net animation by rebuilding its mesh from the current frame's words and
 * drawing it with an effect. SetAnimation sizes all buffers once for the largest frame;
 * SubmitRenderJobs then picks a frame, generates and uploads the mesh, and queues an element whose
 * callback leads to Draw. The mesh is held twice, as vertex and index streams for ordinary passes
 * and as structured buffers bound to the effect. A null m_geometry is the shared sign that nothing
 * can be played. RenderForCapture draws whatever mesh was uploaded last, so a submit has to come
 * before it.
 */
#include "Fwd/Meshing/BakedSurfaceNetNode.h"

#include <algorithm>
#include <cstring>

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/Shader.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderMaterialRecord.h"
#include "Resource/SurfaceNet.h"
#include "Resource/SurfaceProperties.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kRenderBakedSurfaceNet;
extern const size_t kRenderBakedSurfaceNetSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {


// Sizes in bytes per element. Vertex streams pack positions and normals as three floats,
// structured buffers hold them as four, and a triangle is three 4-byte indices. They have to agree
// with the stream formats and with the copies made below.
constexpr uint32_t kSurfaceNetFloat3 = 12;
constexpr uint32_t kSurfaceNetFloat4 = 16;
constexpr uint32_t kSurfaceNetColour = 4;
constexpr uint32_t kSurfaceNetTriangle = 12;
constexpr uint8_t kSurfaceNetWhite = 255;

// The technique a pass draws with, or null for a pass the node is not in.
const char* SurfaceNetTechniqueFor(int32_t passId)
{
    switch (passId)
    {
    case 0:
    case 1:
        return "RenderVoxels";
    case 3:
        return "RenderVoxelsShadow";
    case -5:
        return "RenderVoxelsGBuffer";
    case BakedSurfaceNetNode::kCapturePass:
        return "CaptureTriangles";
    default:
        return nullptr;
    }
}

// Each attribute gets a buffer of its own, hence the element offset of 0. When creation fails the
// geometry gains no stream and the empty result makes CreateBuffers give up.
Core::Ref<D3D11::VertexBuffer> MakeSurfaceNetStream(BaseGeometry& geometry, const char* semantic, Platform::Gpu::Format format,
                                                    uint32_t stride, uint32_t capacity)
{
    auto buffer = Core::MakeRefAdopted(new D3D11::VertexBuffer);
    if (!buffer->Create(capacity * stride, true, nullptr))
        return {};
    BaseGeometry::StreamDescription description;
    description.element.semanticName = semantic;
    description.element.format = format;
    description.element.alignedByteOffset = 0;
    description.stride = stride;
    geometry.AddVertexStream(buffer.Get(), description);
    return buffer;
}

Core::Ref<D3D11::StructuredBuffer> MakeSurfaceNetBuffer(uint32_t count, uint32_t size)
{
    auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    if (!buffer->Create(count, size, false, false, nullptr))
        return {};
    return buffer;
}

// Overwrites the first `bytes` bytes and leaves the rest of the buffer as it was. For a buffer,
// the box is measured in bytes from left to right.
void UpdateSurfaceNetBuffer(D3D11::StructuredBuffer* buffer, const void* data, uint32_t bytes)
{
    if (!buffer || !buffer->m_buffer || bytes == 0 || !D3D11::GpuContext())
        return;
    Platform::Gpu::Box box;
    box.left = 0;
    box.right = bytes;
    box.bottom = 1;
    D3D11::GpuContext()->UpdateSubresource(buffer->m_buffer.Get(), 0, &box, data, bytes, 0);
}

} // namespace

BakedSurfaceNetNode::BakedSurfaceNetNode()
    : m_defaultShader(RenderServices::CurrentBuiltInEffect(kEffectName, EmbeddedEffectBlob::kRenderBakedSurfaceNet,
                                                           EmbeddedEffectBlob::kRenderBakedSurfaceNetSize))
{
}

BakedSurfaceNetNode::~BakedSurfaceNetNode()
{
    // Buffers go first because ReleaseBuffers unbinds them from the context while they still
    // exist. m_shader may point at the default effect, so it is cleared before that reference is
    // dropped.
    ReleaseBuffers();
    m_surfaceNet.reset();
    m_shader = nullptr;
    if (m_defaultShader)
        BaseGeometry::UnbindAll();
    m_defaultShader.Reset();
}

void BakedSurfaceNetNode::SetAnimation(const HalvenmarkResource::BakedSurfaceNet* animation)
{
    // Setting the same animation again is a no-op, so neither a change made to it in place nor an
    // earlier failure is picked up by a second call. On the failing paths below m_animation stays
    // set, but without m_geometry nothing is submitted.
    if (animation == m_animation)
        return;
    m_animation = animation;
    m_currentFrame = nullptr;
    m_badFrameReported = false;
    m_surfaceNet.reset();
    ReleaseBuffers();
    if (!animation)
        return;
    auto surfaceNet = std::make_unique<HalvenmarkResource::SurfaceNet>();
    if (!surfaceNet->Allocate(*animation))
        return;
    // A frame never holds more surface cells than the grid has; a larger
    // figure is a damaged record, not a reason to allocate without bound.
    const uint64_t cells = uint64_t(animation->m_sizeX) * animation->m_sizeY * animation->m_sizeZ;
    // The product is widened before multiplying: a 2048 x 2048 x 2048 grid has 8589934592 cells,
    // which would wrap to 0 in 32 bits and refuse every animation with words.
    if (uint64_t(animation->m_maxCellsPerFrame) > cells)
    {
        HM_WARNING() << "baked meshing animation not played: " << animation->m_maxCellsPerFrame
                     << " words in one frame of a grid of " << cells << " cells";
        return;
    }
    m_surfaceNet = std::move(surfaceNet);
    // The result can be ignored, since on failure m_geometry stays null and SubmitRenderJobs tests
    // that.
    CreateBuffers(uint32_t(animation->m_maxCellsPerFrame));
}

bool BakedSurfaceNetNode::CreateBuffers(uint32_t capacity)
{
    // The two vector arrays are staging memory for UploadStructuredBuffers, which writes them by
    // vertex index without a check of its own; their size is therefore the upper limit for a
    // frame's vertices.
    m_positions.assign(capacity, Core::Vector4(0.0f, 0.0f, 0.0f, 0.0f));
    m_normals.assign(capacity, Core::Vector4(0.0f, 0.0f, 0.0f, 0.0f));
    m_vertexFlags.assign(capacity, kSurfaceNetWhite);
    if (capacity == 0 || !D3D11::GpuDevice())
        return false;
    auto geometry = Core::MakeRefAdopted(new BaseGeometry);
    m_positionStream = MakeSurfaceNetStream(*geometry, "POSITION", Platform::Gpu::Format::R32G32B32_Float, kSurfaceNetFloat3, capacity);
    m_normalStream = MakeSurfaceNetStream(*geometry, "NORMAL", Platform::Gpu::Format::R32G32B32_Float, kSurfaceNetFloat3, capacity);
    m_colourStream = MakeSurfaceNetStream(*geometry, "COLOR", Platform::Gpu::Format::R8G8B8A8_Unorm, kSurfaceNetColour, capacity);
    m_triangleIndices = Core::MakeRefAdopted(new D3D11::IndexBuffer);
    // Room for the worst case, in which every cell yields its full number of indices at 4 bytes
    // each.
    if (!m_triangleIndices->Create(capacity * HalvenmarkResource::SurfaceNet::kMaxIndicesPerCell * 4, true, nullptr))
        m_triangleIndices.Reset();
    m_positionBuffer = MakeSurfaceNetBuffer(capacity, kSurfaceNetFloat4);
    m_normalBuffer = MakeSurfaceNetBuffer(capacity, kSurfaceNetFloat4);
    m_indexBuffer = MakeSurfaceNetBuffer(capacity * HalvenmarkResource::SurfaceNet::kMaxTrianglesPerCell, kSurfaceNetTriangle);
    // All or nothing: a single missing buffer drops the others too, so later code tests m_geometry
    // alone and may use every buffer without a null check.
    if (!m_positionStream || !m_normalStream || !m_colourStream || !m_triangleIndices || !m_positionBuffer ||
        !m_normalBuffer || !m_indexBuffer)
    {
        HM_WARNING() << "baked meshing animation not played: its buffers for " << capacity
                     << " vertices could not be made";
        ReleaseBuffers();
        return false;
    }
    geometry->SetIndexBuffer(m_triangleIndices.Get(), false);
    geometry->m_primitiveCount = capacity * HalvenmarkResource::SurfaceNet::kMaxTrianglesPerCell;
    geometry->m_vertexCount = capacity;
    geometry->m_topology = 4;
    for (int axis = 0; axis < 3; ++axis)
    {
        geometry->m_bounds[axis] = 0.0f;
        geometry->m_bounds[axis + 3] = 1.0f;
    }
    // Published last, once everything has succeeded, so a half-built geometry never reaches the
    // submit path.
    m_geometry = geometry;
    m_capacity = capacity;
    return true;
}

void BakedSurfaceNetNode::ReleaseBuffers()
{
    // The context keeps the last draw's streams and indices; this node may
    // hold the last reference to them.
    if (m_geometry)
        BaseGeometry::UnbindAll();
    m_geometry.Reset();
    m_positionStream.Reset();
    m_normalStream.Reset();
    m_colourStream.Reset();
    m_triangleIndices.Reset();
    m_positionBuffer.Reset();
    m_normalBuffer.Reset();
    m_indexBuffer.Reset();
    m_capacity = 0;
}

uint32_t BakedSurfaceNetNode::FrameAt(float time, uint32_t rate, uint32_t frameCount)
{
    // A negative, zero or NaN time plays frame 0. The frame count must be at least 1, because the
    // subtraction below is unsigned.
    const double t = time > 0.0f ? double(time) : 0.0;
    // Truncated, not rounded: a frame plays for the whole of its interval.
    const double frame = double(rate) * t;
    const double last = double(frameCount - 1);
    // The last frame is held rather than looped. At rate 30 with 10 frames, time 0.25 gives 7.5
    // and so frame 7, while time 2 gives 60 and so frame 9. Comparing before the cast also keeps
    // values too large for uint32_t out of the conversion.
    return frame >= last ? frameCount - 1 : uint32_t(frame);
}

const HalvenmarkResource::BakedSurfaceNet::Frame* BakedSurfaceNetNode::ChooseFrame(float time)
{
    const HalvenmarkResource::BakedSurfaceNet& animation = *m_animation;
    const int32_t frame = animation.FrameAt(time);
    // A negative index means no frame for this time and is not reported as an error.
    if (frame < 0)
        return nullptr;
    // Validity is tested first because the second test already indexes m_frames. The capacity test
    // keeps a frame from holding more words than the buffers were sized for.
    if (!animation.IsFrameValid(frame) || uint32_t(animation.m_frames[size_t(frame)].m_count) > m_capacity)
    {
        if (!m_badFrameReported)
            HM_WARNING() << "baked meshing animation: frame " << frame
                         << " lies outside the animation's words and is not drawn";
        // One warning per animation instead of one per drawn frame; SetAnimation resets the flag.
        m_badFrameReported = true;
        return nullptr;
    }
    return &animation.m_frames[size_t(frame)];
}

void BakedSurfaceNetNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    if (!m_shader)
        m_shader = m_defaultShader.Get();
    // Cleared before the early exits, so a submit that draws nothing leaves no frame from an
    // earlier one behind.
    m_currentFrame = nullptr;
    if (!m_geometry || !m_surfaceNet || !m_animation)
        return;
    m_currentFrame = ChooseFrame(ctx.m_time);
    if (!m_currentFrame)
        return;
    // The upload comes before the element is added, so the buffers and counts already belong to
    // this frame when the draw callback runs. It happens even when there is no shader or render
    // manager.
    UploadFrame(*m_currentFrame);
    auto* renderManager = static_cast<RenderManager*>(rm);
    if (m_shader && renderManager)
        AddElement(ctx, *renderManager);
}

void BakedSurfaceNetNode::UploadFrame(const HalvenmarkResource::BakedSurfaceNet::Frame& frame)
{
    // The frame must have come through ChooseFrame, as m_first is used here without a range check.
    const uint32_t* cells = m_animation->m_cells.data() + frame.m_first;
    m_surfaceNet->Generate(frame.m_count > 0 ? cells : nullptr, frame.m_count);
    UploadVertexStreams(frame);
    UploadStructuredBuffers();
    // The counts come from the generated mesh, not from the word count, and they replace the
    // full-capacity values set in CreateBuffers. Draw hands the same two numbers to the effect.
    m_geometry->m_primitiveCount = uint32_t(m_surfaceNet->GetTriangleCount());
    m_geometry->m_vertexCount = uint32_t(m_surfaceNet->GetVertexCount());
}

void BakedSurfaceNetNode::UploadVertexStreams(const HalvenmarkResource::BakedSurfaceNet::Frame& frame)
{
    const uint32_t n = uint32_t(m_surfaceNet->GetVertexCount());
    const uint32_t triangles = uint32_t(m_surfaceNet->GetTriangleCount());
    // With no vertices the streams keep their old contents, which does no harm because the
    // geometry's counts become 0.
    if (n == 0)
        return;
    // Each stream is locked on its own; if one lock fails, that stream keeps the previous frame's
    // data and the others are still written.
    if (void* positions = m_positionStream->Lock())
    {
        std::memcpy(positions, m_surfaceNet->GetPositions(), size_t(n) * kSurfaceNetFloat3);
        m_positionStream->Unlock();
    }
    if (void* normals = m_normalStream->Lock())
    {
        std::memcpy(normals, m_surfaceNet->GetNormals(), size_t(n) * kSurfaceNetFloat3);
        m_normalStream->Unlock();
    }
    if (auto* colours = static_cast<uint8_t*>(m_colourStream->Lock()))
    {
        // A record without shades, or with too few, draws white.
        const std::vector<uint8_t>& grey = m_animation->m_cellShades;
        for (uint32_t i = 0; i < n; ++i)
        {
            // Vertex i belongs to word i of the frame, and shades are indexed across the whole
            // animation. With m_first 100, vertex 5 reads shade 105; if only 103 shades exist it
            // becomes 255.
            const size_t word = size_t(frame.m_first) + i;
            const uint8_t g = word < grey.size() ? grey[word] : kSurfaceNetWhite;
            uint8_t* texel = colours + size_t(i) * kSurfaceNetColour;
            // One grey value fills all three colour bytes, and alpha is always opaque.
            texel[0] = texel[1] = texel[2] = g;
            texel[3] = kSurfaceNetWhite;
        }
        m_colourStream->Unlock();
    }
    if (triangles == 0)
        return;
    if (void* indices = m_triangleIndices->Lock())
    {
        std::memcpy(indices, m_surfaceNet->GetIndices(), size_t(triangles) * kSurfaceNetTriangle);
        m_triangleIndices->Unlock();
    }
}

void BakedSurfaceNetNode::UploadStructuredBuffers()
{
    // Widens the packed float triples to the four-float elements of the structured buffers. The
    // triangle upload at the end copies the full capacity whatever the frame holds, so the surface
    // net's index array has to be at least that long.
    const uint32_t n = uint32_t(m_surfaceNet->GetVertexCount());
    const float* positions = m_surfaceNet->GetPositions();
    const float* normals = m_surfaceNet->GetNormals();
    for (uint32_t i = 0; i < n; ++i)
    {
        const float* p = positions + size_t(i) * 3;
        const float* q = normals + size_t(i) * 3;
        // A w of 1 lets a matrix translation move the point; the 0 given to normals keeps them
        // free of it.
        m_positions[i] = Core::Vector4(p[0], p[1], p[2], 1.0f);
        m_normals[i] = Core::Vector4(q[0], q[1], q[2], 0.0f);
    }
    UpdateSurfaceNetBuffer(m_positionBuffer.Get(), m_positions.data(), n * kSurfaceNetFloat4);
    UpdateSurfaceNetBuffer(m_normalBuffer.Get(), m_normals.data(), n * kSurfaceNetFloat4);
    // The whole triangle array: an effect that reads it stops at
    // NUMTRIANGLES, so what lies past this frame's triangles is never drawn.
    UpdateSurfaceNetBuffer(m_indexBuffer.Get(), m_surfaceNet->GetIndices(),
                           m_capacity * HalvenmarkResource::SurfaceNet::kMaxTrianglesPerCell * kSurfaceNetTriangle);
}

void BakedSurfaceNetNode::SetDefaultSurface(HalvenmarkResource::SurfaceProperties& surface)
{
    using Slot = HalvenmarkResource::SurfaceProperties;
    // Only the fields named here are set; anything else in the surface keeps what it held. Normal
    // drawing and both capture methods go through this function, so they agree on these values.
    surface.m_colour = Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f);
    surface.m_emissiveness = 0.0f;
    surface.m_density = 1.0f;
    surface.m_glowAmount = 0.0f;
    surface.m_uvScale = Core::Vector2(1.0f, 1.0f);
    surface.m_textures[Slot::kColourSlot] = {};
    surface.m_textures[Slot::kNormalMapSlot] = {};
    // Lit, shadow-casting and filtered; opaque and unblended.
    surface.m_lit = 1;
    surface.m_castsShadows = 1;
    surface.m_textureFilterMode = 1;
    surface.m_alphaMode = 0;
    surface.m_blendMode = 0;
}

void BakedSurfaceNetNode::AddElement(RenderContext& ctx, RenderManager& renderManager)
{
    SetDefaultSurface(ctx.m_surface);
    // The world matrix has to be in the context before the element is made from it, and the
    // derived matrices are refreshed in between. The context keeps this node's matrix and surface
    // afterwards.
    ctx.m_worldMatrix = m_worldMatrix;
    ctx.UpdateWorldMatrices();
    EffectRenderElement* element = renderManager.AddEffectRenderElement(ctx, m_geometry.Get(), m_shader);
    if (element)
    {
        element->m_node = this;
        element->m_callback = &BakedSurfaceNetNode::DrawElement;
        // The element holds a plain pointer to this node, so the node must stay alive until the
        // render manager has finished with the element.
        element->m_callbackData = this;
        // The mesh is rebuilt from words every frame; its box is the unit
        // cube, which says nothing about what a frame fills.
        element->m_frustumTest = 0;
    }
    // Counts up even when no element was returned.
    ++ctx.m_objectIndex;
}

bool BakedSurfaceNetNode::DrawElement(void* data, EffectRenderElement*, RenderContext& ctx, RenderManager*,
                                      int32_t passId, BaseShader*)
{
    // Static so that it fits the callback type; the node comes back through the data pointer.
    // Draw's result is dropped and false is returned in every case.
    if (auto* node = static_cast<BakedSurfaceNetNode*>(data))
        node->Draw(ctx, passId);
    return false;
}

bool BakedSurfaceNetNode::Draw(RenderContext& ctx, int32_t passId)
{
    BaseShader* shader = m_shader;
    if (!shader || !m_geometry || !m_animation)
        return false;
    // The structured buffers and counts are set for every pass, before it is known whether the
    // pass has a technique. A pass without one ends below and draws nothing.
    shader->SetStructuredBufferParam("INDEXSTRUCTUREDBUFFER", m_indexBuffer.Get());
    shader->SetStructuredBufferParam("POSITIONBUFFER", m_positionBuffer.Get());
    shader->SetStructuredBufferParam("NORMALBUFFER", m_normalBuffer.Get());
    shader->SetUIntParam("NUMTRIANGLES", m_geometry->m_primitiveCount);
    shader->SetUIntParam("NUMVERTICES", m_geometry->m_vertexCount);
    const char* name = SurfaceNetTechniqueFor(passId);
    D3D11::ShaderTechnique* technique = name ? shader->GetTechniqueByName(name) : nullptr;
    if (!technique || !shader->SetTechnique(technique))
        return false;
    if (passId == kCapturePass)
    {
        // Rounds up so that a partly filled last group still runs. If the group size were 64, 100
        // triangles would give 163 / 64 = 2 groups, and 0 triangles would give 0 and no dispatch.
        const uint32_t groups = (m_geometry->m_primitiveCount + kCaptureGroupSize - 1) / kCaptureGroupSize;
        if (groups > 0)
            shader->Dispatch(ctx, groups, 1, 1);
    }
    else
    {
        m_geometry->Draw(ctx, shader);
    }
    return false;
}

void BakedSurfaceNetNode::RenderForCapture(RenderContext& ctx, RenderManager* renderManager, int32_t passId)
{
    // Only the world matrix is restored at the end; the surface, the object index and the material
    // index stay as set here.
    const Core::Matrix savedWorld = ctx.m_worldMatrix;
    ctx.m_worldMatrix = m_worldMatrix;
    ctx.UpdateViewProjection();
    ctx.UpdateWorldMatrices();
    SetDefaultSurface(ctx.m_surface);
    if (renderManager)
    {
        RenderMaterialRecord record;
        record.SetFromSurface(ctx.m_surface);
        // Draw goes straight to the geometry without a render element, so the material index is
        // put into the object state by hand.
        ctx.m_objectRenderState.m_words[ObjectStateWord::kMaterialIndex] = renderManager->RegisterMaterial(record);
    }
    ctx.m_objectIndex = 1;
    Draw(ctx, passId);
    ctx.m_worldMatrix = savedWorld;
    // Repeated after the restore, or the derived matrices would still describe this node.
    ctx.UpdateWorldMatrices();
}

void BakedSurfaceNetNode::RegisterCaptureMaterial(RenderContext& ctx)
{
    if (!HasActiveFlag() || !IsActiveNow(ctx) || !ctx.m_renderManager)
        return;
    // A local surface leaves the context's own untouched. The returned index is not kept;
    // RenderForCapture registers its record again and uses that result.
    HalvenmarkResource::SurfaceProperties surface;
    SetDefaultSurface(surface);
    RenderMaterialRecord record;
    record.SetFromSurface(surface);
    ctx.m_renderManager->RegisterMaterial(record);
}

void BakedSurfaceNetNode::SetBakedLighting(const uint8_t* bytes, uint32_t count, uint32_t sharedOffset)
{
    // Copies the bytes and replaces any earlier set, so the caller may free its buffer after the
    // call. A count of 0 empties the stored data.
    m_bakedLighting.assign(bytes, bytes + count);
    m_bakedLightingOffset = sharedOffset;
}

} // namespace Halvenmark::Fwd
