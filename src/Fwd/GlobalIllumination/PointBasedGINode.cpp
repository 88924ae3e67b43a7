/*
 * Works out ambient occlusion and indirect light for a frame by drawing the cells of a linked
 * point cache into small square tiles, one tile for each sample taken on the screen.
 * SubmitRenderJobs queues a job on the scene pass, and that job calls back into ExecuteRenderJob,
 * which binds the cache and runs the sample, rasterise, dilate and reduce steps on the GPU. The
 * steps hand data to each other through leased buffers and through parameters left set on one
 * shared effect, so their order and their unbinding matter. The sample records of past frames are
 * kept in a short history and projected into the new frame before its own results are written.
 */
#include "Fwd/GlobalIllumination/PointBasedGINode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "Core/System/NodeInput.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/GlobalIllumination/PointCacheNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Platform/Gpu/GpuObjects.h"
#include "Platform/Gpu/GpuTypes.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kPointBasedGIShader;
extern const size_t kPointBasedGIShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace PointBasedGIDetail {

using Platform::Gpu::Format;

// Nodes that ask for the same key share one effect, so a parameter that one node leaves set can
// still be there when another node draws.
constexpr const char* kEffectKey = "PointBasedGINode/effect";
constexpr const char* kQuadKey = "PointBasedGINode/quad";
constexpr uint32_t kPointListTopology = 1;
constexpr uint32_t kTriangleListTopology = 4;
constexpr uint32_t kCountElements = 4;
constexpr uint32_t kViewsPerRow = 4;
// DilateAoSamples divides the raster size by this without rounding up, so the raster's sides must
// be multiples of it for the last texels to be covered.
constexpr uint32_t kDilateGroupSide = 8;
// This and the next two values go to GenerateFoldedDispatch together with a counter buffer; each
// has to match the number of items that one group of its technique handles.
constexpr uint32_t kCellsPerGroup = 256;
constexpr uint32_t kPointsPerGroup = 64;
constexpr uint32_t kHistoryPerGroup = 64;
// EvaluateSamples clears the whole raster to this before the first cell of a pass is drawn.
constexpr uint32_t kEmptyTexel = 0x00FFFFFFu;
// Each refinement step multiplies the distance by this; RefineDistance works out the number of
// steps from kRefineLevels.
constexpr float kRefineBase = 0.8f;
constexpr uint32_t kRefineLevels = 6;
// The sharp-normal threshold of the sample frame's reference axis.
constexpr float kPoleSquare = 0.9801f;
const float kClearedPlane[4] = {0.0f, 0.0f, 1.0f, 100000.0f};
// A result texel holds this until projected history or a reduced sample is written over it.
const float kNoResult[4] = {0.0f, 0.0f, 0.0f, 0.0f};

// Receives the append counter of another buffer, so that shaders and the dispatch arguments can
// read it. It has no counter of its own: the leases that CopyCountToBuffer is called on pass true
// as the last argument instead.
D3D11::StructuredBufferLease CountBuffer(D3D11::RenderTargetCache& cache)
{
    return cache.LeaseStructuredBuffer(kCountElements, sizeof(uint32_t), false, false);
}

D3D11::TextureLease FloatTexture(D3D11::RenderTargetCache& cache, uint32_t width, uint32_t height)
{
    return cache.LeaseTexture(width, height, Format::R16G16B16A16_Float, Format::R16G16B16A16_Float, 1, true,
                              Format::R16G16B16A16_Float);
}

// An integer format, because the raster is cleared with ClearUAVUint and not with float values.
D3D11::TextureLease RasterTexture(D3D11::RenderTargetCache& cache, uint32_t width, uint32_t height)
{
    return cache.LeaseTexture(width, height, Format::R32_Uint, Format::R32_Uint, 1, true, Format::R32_Uint);
}

// A null texture counts as a different size, so the first frame and the frame after a reset take
// the leasing path.
bool SameSize(const D3D11::Texture* texture, uint32_t width, uint32_t height)
{
    return texture && texture->m_desc.width == width && texture->m_desc.height == height;
}

// Selects the technique; false when the effect lacks it.
bool Select(BaseShader& shader, const char* technique)
{
    // The test for null comes first, so a missing technique makes the caller skip its dispatch
    // instead of running whichever technique was set before.
    D3D11::ShaderTechnique* found = shader.GetTechniqueByName(technique);
    return found && shader.SetTechnique(found);
}

// The zero is the starting count handed over with the view, so an append list begins empty at
// every bind. Buffers written by index go through SetWritable instead.
void BindCounted(BaseShader& shader, const char* semantic, D3D11::StructuredBuffer* buffer)
{
    shader.SetParam(semantic, buffer ? buffer->m_unorderedAccessView.Get() : nullptr, 0u);
}

// Direct3D 11 does not let a resource be bound for reading and writing at once, so each step
// clears its bindings before the next one uses the same resource the other way round. Semantics
// that the effect lacks are skipped.
void Unbind(BaseShader& shader, std::initializer_list<const char*> semantics)
{
    for (const char* semantic : semantics)
        if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        {
            // The name picks the kind of view: RWRASTERTEXTURE clears a writable view,
            // RASTERTEXTURE a readable one. The casts choose the overload, which a bare nullptr
            // could not. Testing the first character before the second keeps an empty name from
            // being read past its end.
            if (semantic[0] == 'R' && semantic[1] == 'W')
                param->Set(static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr));
            else
                param->Set(static_cast<Platform::Gpu::ShaderResourceView*>(nullptr));
        }
}

} // namespace PointBasedGIDetail

// The job can outlive its node, whose destructor clears m_node; a job still held in a frame's list
// then does nothing.
void PointBasedGINodeRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_node)
        m_node->ExecuteRenderJob(ctx, renderManager);
}

PointBasedGINode::PointBasedGINode()
    : m_renderJob(Core::MakeRefAdopted(new PointBasedGINodeRenderJob(this)))
{
    using namespace PointBasedGIDetail;
    m_pointCacheInput.AddAllowedNodeType(kPointCachePrime);
    // Both geometries carry no vertex streams, only a topology and counts. The point count is
    // fixed below, while the cell count is set again at each submission because it follows the
    // grid resolution and the debug level.
    m_pointGeometry = CreateStreamlessGeometry(kPointListTopology);
    m_cellGeometry = CreateStreamlessGeometry(kTriangleListTopology);
    if (m_pointGeometry)
    {
        // In a point list one vertex is one primitive, so the two counts are equal.
        m_pointGeometry->m_vertexCount = kViewVertices;
        m_pointGeometry->m_primitiveCount = kViewVertices;
    }
    // A document loads without a device; the effect and the GPU helpers come
    // with the first node made while one exists.
    RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr;
    // The effect, the quad and the generator stay null in this case. SubmitRenderJobs then stops
    // at its shader test, and EnsureDispatchArgs can still make the generator later.
    if (!services)
        return;
    m_defaultShader = services->SharedBuiltInEffect(kEffectKey, EmbeddedEffectBlob::kPointBasedGIShader,
                                                    EmbeddedEffectBlob::kPointBasedGIShaderSize);
    // A borrowed pointer: m_defaultShader holds the reference that keeps the effect alive.
    m_shader = m_defaultShader.Get();
    m_quad = services->Shared<BaseGeometry>(kQuadKey, [] { return CreateQuadGeometry(false, false, false); });
    m_drawCallGenerator = Core::MakeRefAdopted(new D3D11::GenerateDrawCall());
}

PointBasedGINode::~PointBasedGINode()
{
    // A frame's lists may still hold the job; it must not reach back.
    m_renderJob->m_node = nullptr;
    // The shared effect outlives the node; it must not keep the node's
    // textures bound.
    if (BaseShader* shared = m_defaultShader.Get())
        PointBasedGIDetail::Unbind(*shared, {"RASTERTEXTURE", "AORESULTTEXTURE", "PREVPOSITIONTEXTURE",
                                             "RWAORESULTTEXTURE", "RWPREVPOSITIONTEXTURE", "SAMPLEDATABUFFER",
                                             "SAMPLECOUNTBUFFER"});
    // This pointer may refer to the shared effect, so it is cleared before the reference goes.
    // Both come after the unbinding above, which still needs the effect.
    m_shader = nullptr;
    m_defaultShader.Reset();
    m_quad.Reset();
}

// The node's own links come first and the base class fills the space that is left, so the position
// of an own link does not depend on how many the base adds.
int32_t PointBasedGINode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    for (Core::NodeInput* input :
         {static_cast<Core::NodeInput*>(&m_pointCacheInput), static_cast<Core::NodeInput*>(&m_objectsInput),
          static_cast<Core::NodeInput*>(&m_boundingBoxInput), static_cast<Core::NodeInput*>(&m_debugSampleInput)})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    return count + Scenegraph::BaseNode::GetInputs(out + count, capacity - count);
}

// The order here is the order callers see. Unlike GetInputs, this does not ask the base class for
// more.
int32_t PointBasedGINode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    for (Core::Envelope* envelope :
         {static_cast<Core::Envelope*>(&m_maxSampleDistance), static_cast<Core::Envelope*>(&m_pointDensity),
          static_cast<Core::Envelope*>(&m_emissiveSurfaceIntensityScale),
          static_cast<Core::Envelope*>(&m_directIlluminationScale),
          static_cast<Core::Envelope*>(&m_indirectIlluminationScale)})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

// Drops everything carried from frame to frame. The next frame leases its textures again, finds no
// history to project, and leases the whole ring of records at once in TakeFrameRecords, which is
// why the spare pairs have to go as well.
void PointBasedGINode::ResetState()
{
    m_aoResultTexture.Reset();
    m_prevPositionTexture.Reset();
    for (HistoryFrame& frame : m_history)
    {
        frame.m_data.Reset();
        frame.m_count.Reset();
    }
    for (HistoryFrame& frame : m_spareFrames)
    {
        frame.m_data.Reset();
        frame.m_count.Reset();
    }
    // Starts the sequence of sample positions again, so a run after a reset uses the same offsets
    // as the first run.
    m_sampleIndexOffset = 0;
}

// ---- rules ------------------------------------------------------------------------

uint32_t PointBasedGINode::HeldTileSize(int32_t tileSize)
{
    // The clamp is done on the signed value, so a negative size becomes the minimum and not a huge
    // unsigned number.
    uint32_t held = static_cast<uint32_t>(std::clamp(tileSize, kMinTileSize, kMaxTileSize));
    // Doubles from the minimum until the held size is reached, which rounds up. If the minimum
    // were 8, a size of 20 would go through 8 and 16 and end at 32. The result stays within the
    // maximum as long as that is the minimum times a power of two.
    uint32_t power = static_cast<uint32_t>(kMinTileSize);
    while (power < held)
        power *= 2;
    return power;
}

// Counts whole tiles only: a raster of 1024 by 512 with tiles of 32 gives 32 x 16 = 512 slots. A
// tile size of 0 gives no slots instead of a division by zero.
uint32_t PointBasedGINode::SlotsPerPass(uint32_t rasterWidth, uint32_t rasterHeight, uint32_t tileSize)
{
    return tileSize ? (rasterWidth / tileSize) * (rasterHeight / tileSize) : 0u;
}

// The comparison has to stay this way round. It is false for NaN, which therefore takes the
// minimum, whereas std::max(distance, minimum) would return the NaN.
float PointBasedGINode::HeldMaxSampleDistance(float distance)
{
    // NaN is held too.
    return distance >= kMinMaxSampleDistance ? distance : kMinMaxSampleDistance;
}

// Finer levels get a shorter distance. With a maximum of 10, level 0 takes six steps and gives 10
// x 0.8^6, about 2.62, while level 1 takes five and gives about 3.28.
float PointBasedGINode::RefineDistance(float maxDistance, uint32_t level)
{
    // The subtraction is unsigned, so kCoarsestLevel must not be above kRefineLevels. The min
    // keeps a larger level from wrapping it.
    const uint32_t steps = PointBasedGIDetail::kRefineLevels - std::min(level, kCoarsestLevel);
    return maxDistance * std::pow(PointBasedGIDetail::kRefineBase, float(steps));
}

// The aspect ratio is 1 because every sample draws into a square tile. The far plane grows with
// the distance, so callers should pass the held value, as EvaluateSamples does.
Core::Matrix PointBasedGINode::RasteriserProjection(float maxDistance)
{
    Core::Matrix projection;
    Core::MatrixPerspectiveFov(projection, kFieldOfView, 1.0f, kNearPlane, kFarPlaneScale * maxDistance);
    return projection;
}

// Bit 0 moves x and bit 1 moves y, so offsets 0, 1, 2 and 3 give (0,0), (4,0), (0,4) and (4,4),
// and then the cycle repeats. A wrap of the 32-bit offset does not disturb it, as 2^32 is a
// multiple of four.
void PointBasedGINode::RegularSamplePosition(uint32_t sampleIndexOffset, uint32_t& x, uint32_t& y)
{
    x = 4 * (sampleIndexOffset & 1u);
    y = 4 * ((sampleIndexOffset >> 1) & 1u);
}

// Picks an axis that is not nearly parallel to the normal, since their cross product would
// otherwise be close to zero. The limit is 0.99 squared, so it works for up and down alike: y =
// -0.995 gives 0.990 and selects the z axis, y = 0.9 gives 0.81 and keeps the y axis.
Core::Vector3 PointBasedGINode::ReferenceAxis(const Core::Vector3& gridNormal)
{
    return gridNormal.y * gridNormal.y > PointBasedGIDetail::kPoleSquare ? Core::Vector3(0.0f, 0.0f, -1.0f)
                                                                         : Core::Vector3(0.0f, 1.0f, 0.0f);
}

// Builds a frame with its origin at g and its third axis along m, which must already have unit
// length as it is not normalised here. For m = (0,0,1) and g = (1,2,3) the axes are x, y and z,
// and the last column is -1, -2, -3.
Core::Matrix PointBasedGINode::SampleTransform(const Core::Vector3& g, const Core::Vector3& m)
{
    Core::Vector3 t = Core::Vector3Cross(ReferenceAxis(m), m);
    t.Normalise();
    Core::Vector3 b = Core::Vector3Cross(m, t);
    b.Normalise();
    // Each row is an axis followed by its translation, so the offset sits in the fourth column.
    // The node world matrices read in RenderDebugSample keep their position in the fourth row
    // instead.
    return Core::Matrix(t.x, t.y, t.z, -Core::Vector3Dot(t, g), b.x, b.y, b.z, -Core::Vector3Dot(b, g), m.x, m.y,
                        m.z, -Core::Vector3Dot(m, g), 0.0f, 0.0f, 0.0f, 1.0f);
}

// Debug level 1 shows hierarchy level 0, and so do lower values. A resolution of 64 at debug level
// 3 is shifted by 2, giving a side of 16 and 4096 cells.
uint64_t PointBasedGINode::CellViewCount(uint32_t gridResolution, int32_t debugRenderLevel)
{
    const uint32_t level = static_cast<uint32_t>(std::max(debugRenderLevel - 1, 0));
    // Shifting a 32-bit value by 32 or more is undefined, so such levels count as empty. The side
    // is 64 bits wide because a cube can outgrow 32 bits: 2048 cubed is 2^33.
    const uint64_t side = level < 32 ? (gridResolution >> level) : 0;
    return side * side * side;
}

// ---- links ------------------------------------------------------------------------

PointCacheNode* PointBasedGINode::LinkedPointCache() const
{
    // Only the first link is looked at. An empty or unsuitable link gives null, and
    // ExecuteRenderJob then does nothing for that frame.
    Core::BaseNode* node = m_pointCacheInput.GetNumNodes() > 0 ? m_pointCacheInput.GetNode(0) : nullptr;
    return node && node->IsAKindOf(kPointCachePrime) ? dynamic_cast<PointCacheNode*>(node) : nullptr;
}

Scenegraph::Node* PointBasedGINode::ActiveDebugNode(const Scenegraph::RenderContext& ctx) const
{
    // An empty link needs no test of its own, since dynamic_cast turns a null pointer into null.
    // Submission and execution each call this afresh, so neither relies on the other's answer.
    Core::BaseNode* node = m_debugSampleInput.GetNumNodes() > 0 ? m_debugSampleInput.GetNode(0) : nullptr;
    auto* sceneNode = dynamic_cast<Scenegraph::Node*>(node);
    return sceneNode && sceneNode->HasActiveFlag() && sceneNode->IsActiveNow(ctx) ? sceneNode : nullptr;
}

// Age 0 is the newest stored frame. The answer is null for an age out of range or a slot not
// filled yet, and the history keeps ownership. While EvaluateAmbientOcclusion runs, age 0 is still
// the previous frame.
D3D11::StructuredBuffer* PointBasedGINode::GetHistoryData(uint32_t age) const
{
    return age < kHistoryFrames ? m_history[age].m_data.Get() : nullptr;
}

D3D11::StructuredBuffer* PointBasedGINode::GetHistoryCount(uint32_t age) const
{
    return age < kHistoryFrames ? m_history[age].m_count.Get() : nullptr;
}

// ---- submission -------------------------------------------------------------------

void PointBasedGINode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    // Another kind of render manager gives null here and the node submits nothing. The static_cast
    // of the context below rests on this test.
    auto* manager = dynamic_cast<RenderManager*>(rm);
    if (!manager || !HasActiveFlag() || !IsActiveNow(sceneCtx))
        return;
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    // 1.
    if (!m_shader)
        m_shader = m_defaultShader.Get();
    // The clamped value is written back to the member because BindPointCache and RasteriseLevel
    // read it later, when the job runs.
    m_gridResolution = std::clamp(m_gridResolution, kMinGridResolution, kMaxGridResolution);
    // 2.
    if (!m_shader || m_objectsInput.GetNumNodes() == 0)
        return;
    // 3. The layers keep their second colour target (R16G16_FLOAT).
    manager->m_motionBlur = true;
    // 4.
    if (RenderPass* pass = manager->FindRenderPass(kScenePassId))
        if (m_renderJob->m_usageRefCount == 0)
            pass->AddPostJob(m_renderJob.Get());
    // 5.
    const uint64_t cells = CellViewCount(m_gridResolution, m_debugRenderLevel);
    if (m_cellGeometry)
    {
        // The products are formed in 64 bits and capped, so a large grid cannot wrap round to a
        // small count. A grid with a side of 32 has 32768 cells and so 32768 x 12 = 393216
        // triangles.
        m_cellGeometry->m_vertexCount = static_cast<uint32_t>(std::min<uint64_t>(cells * kCellVertices, UINT32_MAX));
        m_cellGeometry->m_primitiveCount = static_cast<uint32_t>(std::min<uint64_t>(cells * 12, UINT32_MAX));
    }
    // 6.
    if (m_showDebug != 0)
    {
        // Level 0 or below shows the points themselves, and higher levels show cells. The shader
        // is given the level minus one, the same shift that CellViewCount applies, so that the
        // vertex count and the drawn level agree.
        const bool points = m_debugRenderLevel <= 0;
        if (BaseGeometry* geometry = points ? m_pointGeometry.Get() : m_cellGeometry.Get())
            if (EffectRenderElement* element = manager->AddEffectRenderElement(ctx, geometry, m_shader))
            {
                element->m_node = this;
                // The geometry has no vertex positions from which bounds could be taken, so it is
                // left out of the frustum test.
                element->m_frustumTest = 0;
                element->m_castsShadows = 0;
                element->m_techniqueName = points ? "VisualisePoints" : "VisualiseOctree";
                if (!points)
                    element->AddIntParameter("DEBUGRENDERLEVEL", m_debugRenderLevel - 1);
            }
    }
    // 7.
    if (ActiveDebugNode(ctx) && m_quad)
        if (EffectRenderElement* element = manager->AddEffectRenderElement(ctx, m_quad.Get(), m_shader))
        {
            element->m_node = this;
            element->m_frustumTest = 0;
            element->m_castsShadows = 0;
            // Draws the raster as a flat picture; RenderDebugSample leaves its own raster bound as
            // RASTERTEXTURE when it ends.
            element->m_techniqueName = "RenderRasterTexture";
        }
}

// ---- execution --------------------------------------------------------------------

void PointBasedGINode::BindPointCache(PointCacheNode& cache, RenderManager& renderManager)
{
    BaseShader& shader = *m_shader;
    // Turns the linked objects into a mask that restricts which objects count.
    shader.SetUIntParam("AFFECTINGOBJECTMASK", PointCacheNode::ObjectInputMask(m_objectsInput, renderManager));
    shader.SetParam("MATERIALPARAMETERSBUFFER", renderManager.m_materialBuffer.Get());
    shader.SetParam("RENDEREDMATERIALPARAMETERSBUFFER", renderManager.m_materialBuffer.Get());
    shader.SetFloatParam("DIRECTILLUMINATIONSCALE", m_directIlluminationScale.m_currentValue);
    shader.SetFloatParam("INDIRECTILLUMINATIONSCALE", m_indirectIlluminationScale.m_currentValue);
    // A cache that has not generated yet has null members; they unbind.
    shader.SetParam("POINTBUFFER", cache.m_pointBuffer);
    shader.SetParam("LIGHTRESULTBUFFER", cache.m_lightResultBuffer);
    shader.SetParam("POINTCOUNTBUFFER", cache.m_surfacePointCountBuffer);
    shader.SetParam("HIERARCHYTEXTURE", cache.m_hierarchyTexture);
    shader.SetParam("CELLOFFSETCOUNTBUFFER", cache.m_cellOffsetCount);
    // Without a point buffer the capacity is given as 1, so the shader never receives 0.
    shader.SetUIntParam("POINTCAPACITY", cache.m_pointBuffer ? cache.m_pointBuffer->m_elementCount : 1u);
    shader.SetParam("GRIDTOWORLD", cache.m_gridToWorld);
    shader.SetParam("WORLDTOGRID", cache.m_worldToGrid);
    // The side comes from this node's clamped setting, the same value that RasteriseLevel shifts
    // down for each level; it is not read from the cache.
    const float side = float(m_gridResolution);
    shader.SetParam("GRIDRESOLUTION", Core::Vector3(side, side, side));
}

void PointBasedGINode::ExecuteRenderJob(RenderContext& ctx, RenderManager* renderManager)
{
    // 1.
    if (!m_shader || !renderManager || renderManager->m_renderLayers.GetCount() == 0)
        return;
    // The cache must be bound before either evaluation, because both rasterise from its buffers.
    // The debug sample runs last because it replaces m_rasterTexture.
    PointCacheNode* cache = LinkedPointCache();
    if (!cache)
        return;
    // 2. - 3.
    BindPointCache(*cache, *renderManager);
    // 4.
    EvaluateAmbientOcclusion(ctx, renderManager);
    // 5.
    if (ActiveDebugNode(ctx))
        RenderDebugSample(ctx);
}

// One argument buffer serves all the indirect dispatches of the node. Each caller therefore
// generates its arguments and dispatches with them before the next ones are generated.
bool PointBasedGINode::EnsureDispatchArgs()
{
    if (!m_drawCallGenerator)
        m_drawCallGenerator = Core::MakeRefAdopted(new D3D11::GenerateDrawCall());
    if (!m_dispatchArgs)
    {
        // The buffer is stored in the member only once Create has succeeded, so a failure leaves
        // the member null and the next call tries again.
        auto args = Core::MakeRefAdopted(new D3D11::DrawIndirectArgumentBuffer());
        if (!args->Create(D3D11::DrawIndirectArgumentBuffer::kDispatch, nullptr))
            return false;
        m_dispatchArgs = args;
    }
    return true;
}

// The textures are kept while the size stays the same but cleared on each call. Nothing passes
// from frame to frame through them; that is the task of the history buffers.
bool PointBasedGINode::PrepareFrameTextures(D3D11::RenderTargetCache& cache, uint32_t width, uint32_t height)
{
    using namespace PointBasedGIDetail;
    // 7.
    if (!SameSize(m_prevPositionTexture.Get(), width, height))
        m_prevPositionTexture = FloatTexture(cache, width, height);
    // 11.
    if (!SameSize(m_aoResultTexture.Get(), width, height))
        m_aoResultTexture = FloatTexture(cache, width, height);
    if (!m_prevPositionTexture || !m_aoResultTexture)
        return false;
    m_prevPositionTexture->ClearUAVFloat(kClearedPlane);
    m_aoResultTexture->ClearUAVFloat(kNoResult);
    return true;
}

// Holds the leases of one frame. If the evaluation returns early all four are let go and the
// history is not shifted, so an unfinished frame never enters it.
struct PointBasedGINode::FrameSamples
{
    D3D11::StructuredBufferLease m_info;
    D3D11::StructuredBufferLease m_transforms;
    D3D11::StructuredBufferLease m_data;
    D3D11::StructuredBufferLease m_count;
};

void PointBasedGINode::ProjectHistory(RenderContext& ctx)
{
    using namespace PointBasedGIDetail;
    BaseShader& shader = *m_shader;
    // Tests for the technique before any arguments are generated. The caller must already have
    // bound RWAORESULTTEXTURE.
    if (!Select(shader, "ProjectSamples"))
        return;
    // Oldest first, so that where two frames land on one pixel the newer
    // result stays; this frame's own results are written after all of them.
    for (uint32_t age = kHistoryFrames; age-- > 0;)
    {
        // Slots stay empty for the first frames after a reset and are passed over.
        HistoryFrame& frame = m_history[age];
        if (!frame.m_data || !frame.m_count)
            continue;
        shader.SetParam("SAMPLEDATABUFFER", frame.m_data.Get());
        shader.SetParam("SAMPLECOUNTBUFFER", frame.m_count.Get());
        m_drawCallGenerator->GenerateFoldedDispatch(m_dispatchArgs.Get(), frame.m_count.Get(), 0, kHistoryPerGroup,
                                                    kMaxDispatchGroups);
        // Selected again after the arguments are generated, so the dispatch does not depend on
        // what that step left set.
        Select(shader, "ProjectSamples");
        shader.DispatchIndirect(ctx, *m_dispatchArgs);
    }
}

// Gives the frame a pair of buffers with room for one record per pixel. In a steady run the pair
// comes from the spares, where PushHistory put the oldest one, so no new lease is needed.
void PointBasedGINode::TakeFrameRecords(D3D11::RenderTargetCache& cache, uint32_t pixels,
                                        D3D11::StructuredBufferLease& data, D3D11::StructuredBufferLease& count)
{
    // The first frame of a size leases the whole ring at once (the history
    // and this frame's pair), so that the cache stops growing from then on.
    bool spare = false;
    for (HistoryFrame& frame : m_spareFrames)
    {
        // After a change of resolution a spare of the old size is dropped here. Pairs of the old
        // size still in the history arrive here later, as they age out.
        if (frame.m_data && frame.m_data->m_elementCount != pixels)
        {
            frame.m_data.Reset();
            frame.m_count.Reset();
        }
        spare = spare || frame.m_data;
    }
    // An empty history marks the first frame, the only time all the spares are leased together.
    if (!spare && !m_history[0].m_data)
        for (HistoryFrame& frame : m_spareFrames)
        {
            frame.m_data = cache.LeaseStructuredBuffer(pixels, kSampleDataBytes, false, false);
            frame.m_count = PointBasedGIDetail::CountBuffer(cache);
        }
    for (HistoryFrame& frame : m_spareFrames)
        if (frame.m_data && frame.m_count)
        {
            // The slot must read as empty after the move, since PushHistory looks for an empty
            // slot to put the oldest pair in.
            data = std::move(frame.m_data);
            count = std::move(frame.m_count);
            return;
        }
    // Reached when no spare can be used, for example just after a resize, while the history still
    // holds pairs of the old size. The caller tests both leases for failure.
    data = cache.LeaseStructuredBuffer(pixels, kSampleDataBytes, false, false);
    count = PointBasedGIDetail::CountBuffer(cache);
}

// Takes over both leases. It should run only once the frame is complete, because the pair becomes
// the newest history that the next frame projects.
void PointBasedGINode::PushHistory(D3D11::StructuredBufferLease data, D3D11::StructuredBufferLease count)
{
    // The oldest pair is kept for a later frame of the same size.
    for (HistoryFrame& frame : m_spareFrames)
        if (!frame.m_data)
        {
            // If no spare slot is empty, the oldest pair is simply overwritten by the shift below
            // and let go.
            frame.m_data = std::move(m_history[kHistoryFrames - 1].m_data);
            frame.m_count = std::move(m_history[kHistoryFrames - 1].m_count);
            break;
        }
    // Goes from the oldest slot to the newest so that no pair is overwritten before it has moved.
    // With three slots, 1 moves to 2, then 0 to 1, and slot 0 is free for the new pair.
    for (uint32_t age = kHistoryFrames - 1; age > 0; --age)
    {
        m_history[age].m_data = std::move(m_history[age - 1].m_data);
        m_history[age].m_count = std::move(m_history[age - 1].m_count);
    }
    m_history[0].m_data = std::move(data);
    m_history[0].m_count = std::move(count);
}

void PointBasedGINode::EvaluateAmbientOcclusion(RenderContext& ctx, RenderManager* renderManager)
{
    using namespace PointBasedGIDetail;
    // 1.
    if (!m_shader || !renderManager || renderManager->m_renderLayers.GetCount() == 0)
        return;
    // Outside a layer the first one is used; the test above made sure that there is one.
    RenderLayer* layer = ctx.m_currentRenderLayer ? ctx.m_currentRenderLayer : renderManager->m_renderLayers[0];
    D3D11::Texture* depth = layer ? layer->GetDepthTexture(ctx) : nullptr;
    // A missing layer also leaves the depth null, so the first test ends the condition before the
    // layer is read.
    if (!depth || !layer->m_normalTarget || !layer->m_tileInfoBuffer || !layer->m_tileCountBuffer)
        return;
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!cache || !EnsureDispatchArgs())
        return;
    BaseShader& shader = *m_shader;
    // 2. The views binding the layer moves to the layer's come back at the end.
    DeferredOutputSteps::SavedViewState savedView(ctx);
    layer->BindBuffers(ctx, &shader);
    const uint32_t views = uint32_t(std::max(ctx.m_viewSet.m_viewCount, 1));
    // Views are laid out up to four in a row, with the rows rounded up: six views give 4 by (6 +
    // 3) / 4 = 2, and a scale of 0.25 by 0.5.
    const uint32_t viewsX = std::min(views, kViewsPerRow), viewsY = (views + kViewsPerRow - 1) / kViewsPerRow;
    shader.SetParam("NUMMULTIVIEWSX", viewsX);
    shader.SetParam("NUMMULTIVIEWSY", viewsY);
    shader.SetParam("MULTIEWVIEWSCALE", Core::Vector2(1.0f / float(viewsX), 1.0f / float(viewsY)));
    shader.SetParam("MATERIALPARAMETERSBUFFER", renderManager->m_materialBuffer.Get());
    DeferredOutputSteps::GpuLabel label("PBGI_EvaluateAmbientOcculusion");
    // 3. and 6.
    const uint32_t width = depth->m_desc.width, height = depth->m_desc.height;
    const uint32_t tileSize = HeldTileSize(m_tileSize);
    // 7. and 11.
    if (!PrepareFrameTextures(*cache, width, height))
        return;
    // 8.
    FrameSamples frame;
    // Every pixel could yield a sample, so the per-sample buffers are sized for all of them.
    const uint32_t pixels = width * height;
    // The info buffer is the one with a counter: the number of samples generated is read from it
    // further down.
    frame.m_info = cache->LeaseStructuredBuffer(pixels, kSampleInfoBytes, false, true);
    frame.m_transforms = cache->LeaseStructuredBuffer(pixels, kSampleTransformBytes, false, false);
    TakeFrameRecords(*cache, pixels, frame.m_data, frame.m_count);
    D3D11::TextureLease raster = RasterTexture(*cache, RasterSide(tileSize), RasterSide(tileSize));
    if (!frame.m_info || !frame.m_transforms || !frame.m_data || !frame.m_count || !raster)
        return;
    frame.m_info->ClearUAVUint(0);
    frame.m_transforms->ClearUAVUint(0);
    BindCounted(shader, "RWSAMPLEINFOBUFFER", frame.m_info.Get());
    shader.SetWritable("RWSAMPLETRANSFORMBUFFER", frame.m_transforms.Get());
    // Stays bound until the last pass has run, unlike the other outputs of this step, which are
    // unbound as soon as the samples are made.
    shader.SetWritable("RWSAMPLEDATABUFFER", frame.m_data.Get());
    shader.SetWritable("RWPREVPOSITIONTEXTURE", m_prevPositionTexture.Get());
    // Here the value is the running frame offset. EvaluateSamples and ReduceAoSamples later use
    // the same semantic for the first sample of a pass.
    shader.SetUIntParam("SAMPLEINDEXOFFSET", m_sampleIndexOffset);
    // 4., 5. and 9.
    const bool listed = m_tiles.Run(ctx, *layer, shader, {"GenerateAmbientOcclusionSamples"});
    // The info and transform buffers are read as inputs in the passes below, so their writable
    // views have to go first.
    Unbind(shader, {"RWSAMPLEINFOBUFFER", "RWSAMPLETRANSFORMBUFFER", "RWPREVPOSITIONTEXTURE"});
    if (!listed)
        return;
    // 10.
    frame.m_info->CopyCountToBuffer(frame.m_count.Get());
    // 12.
    shader.SetWritable("RWAORESULTTEXTURE", m_aoResultTexture.Get());
    // Must run before the passes, so that results of this frame replace projected ones, and after
    // the result texture is bound for writing. It leaves SAMPLECOUNTBUFFER on a history buffer,
    // which is why the count is bound again below.
    ProjectHistory(ctx);
    // 13. - 14.
    shader.SetParam("SAMPLECOUNTBUFFER", frame.m_count.Get());
    // There can be more samples than tiles in the raster, so they are handled in batches. All
    // passes share one raster, so a batch must be reduced before the next one clears it.
    for (uint32_t pass = 0; pass < PassCount(); ++pass)
    {
        DeferredOutputSteps::GpuLabel passLabel("PBGIPass");
        const uint32_t offset = PassOffset(pass);
        EvaluateSamples(raster.Get(), ctx, frame.m_transforms.Get(), frame.m_count.Get(), tileSize, offset);
        // This replaces the lease with the dilated texture, so the pointer has to be fetched again
        // for the reduce step.
        DilateAoSamples(raster, ctx, tileSize);
        ReduceAoSamples(raster.Get(), ctx, tileSize, frame.m_info.Get(), m_aoResultTexture.Get(), offset);
    }
    // The result texture is written until here and read by the final step, so its writable view is
    // cleared before it is bound as an input.
    Unbind(shader, {"RWAORESULTTEXTURE", "RWSAMPLEDATABUFFER", "SAMPLEINFOBUFFER", "SAMPLETRANSFORMBUFFER"});
    // 15.
    m_rasterTexture = std::move(raster);
    shader.SetParam("AORESULTTEXTURE", m_aoResultTexture.Get());
    shader.SetParam("PREVPOSITIONTEXTURE", m_prevPositionTexture.Get());
    shader.SetParam("RASTERTEXTURE", m_rasterTexture.Get());
    shader.SetParam("SAMPLEDATABUFFER", frame.m_data.Get());
    // 16.
    m_tiles.Run(ctx, *layer, shader, {"EvaluateAmbientOcclusion"});
    // RASTERTEXTURE is left bound; m_rasterTexture keeps that texture alive.
    Unbind(shader, {"SAMPLEDATABUFFER", "SAMPLECOUNTBUFFER", "AORESULTTEXTURE", "PREVPOSITIONTEXTURE"});
    // 17. The info and transform buffers go back with `frame`.
    PushHistory(std::move(frame.m_data), std::move(frame.m_count));
    // 18.
    ++m_sampleIndexOffset;
}

// ---- the hemisphere rasteriser ----------------------------------------------------

void PointBasedGINode::EvaluateSamples(D3D11::Texture* raster, RenderContext& ctx,
                                       D3D11::StructuredBuffer* transforms, D3D11::StructuredBuffer* count,
                                       uint32_t tileSize, uint32_t offset)
{
    using namespace PointBasedGIDetail;
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!m_shader || !raster || !cache || tileSize == 0 || !EnsureDispatchArgs())
        return;
    BaseShader& shader = *m_shader;
    DeferredOutputSteps::GpuLabel label("PBGIEvaluateSamples");
    // 1.
    const float m = HeldMaxSampleDistance(m_maxSampleDistance.m_currentValue);
    // The slots follow from the size of the raster, so the same code serves the full raster of a
    // frame and the single tile of the debug sample.
    const uint32_t nx = raster->m_desc.width / tileSize, ny = raster->m_desc.height / tileSize;
    shader.SetParam("RASTERISERPROJ", RasteriserProjection(m));
    // Clearing here makes each pass independent of what the raster held before.
    raster->ClearUAVUint(kEmptyTexel);
    shader.SetUIntParam("MAXSAMPLESPERPASS", nx * ny);
    shader.SetUIntParam("SAMPLEINDEXOFFSET", offset);
    shader.SetParam("NUMOUTPUTSAMPLES", std::pair<uint32_t, uint32_t>(nx, ny));
    shader.SetUIntParam("OUTPUTRESOLUTION", tileSize);
    shader.SetWritable("RWRESULTTEXTURE", raster);
    shader.SetFloatParam("MAXDISTANCE", m);
    shader.SetParam("SAMPLETRANSFORMBUFFER", transforms);
    shader.SetParam("SAMPLECOUNTBUFFER", count);
    shader.SetUIntParam("REFINECAPACITY", m_refineCapacity);
    // 2.
    if (!shader.GetTechniqueByName("RasteriseCells0") || !shader.GetTechniqueByName("RasteriseCells") ||
        !shader.GetTechniqueByName("RasteriseCellPoints"))
        return;
    // 3.
    D3D11::StructuredBufferLease previous;
    // Goes from the coarsest level down to 0. Testing before the decrement lets the unsigned
    // counter stop after 0 without wrapping.
    for (uint32_t level = kCoarsestLevel + 1; level-- > 0;)
    {
        // On entry `previous` is the list of cells to refine, and on return it is the list for the
        // next finer level.
        RasteriseLevel(ctx, *cache, level, previous, nx, ny);
        // Empty means that no list could be leased. The finer levels and the points have nothing
        // to work from, so the pass ends with what has been drawn so far.
        if (!previous)
            break;
    }
    // 4.
    if (previous)
        RasterisePoints(ctx, *cache, previous);
    Unbind(shader, {"RWRESULTTEXTURE", "RWREFINECELLBUFFER", "REFINECELLBUFFER", "REFINECOUNTBUFFER"});
}

void PointBasedGINode::RasteriseLevel(RenderContext& ctx, D3D11::RenderTargetCache& cache, uint32_t level,
                                      D3D11::StructuredBufferLease& previous, uint32_t slotsX,
                                      uint32_t slotsY)
{
    using namespace PointBasedGIDetail;
    BaseShader& shader = *m_shader;
    DeferredOutputSteps::GpuLabel label("PBGILevel");
    const float m = HeldMaxSampleDistance(m_maxSampleDistance.m_currentValue);
    // 3.1
    const uint32_t side = m_gridResolution >> level;
    shader.SetParam("CURRENTLEVELRESOLUTION", side, side, side);
    shader.SetFloatParam("REFINEDISTANCE", RefineDistance(m, level));
    shader.SetUIntParam("CURRENTHIERARCHYLEVEL", level);
    // Null at the coarsest level, which has no list from a level above.
    shader.SetParam("REFINECELLBUFFER", previous.Get());
    // 3.2
    D3D11::StructuredBufferLease next = cache.LeaseStructuredBuffer(m_refineCapacity, kRefineCellBytes, false, true);
    if (!next)
    {
        // An empty `previous` is the signal that makes EvaluateSamples leave its loop.
        previous.Reset();
        return;
    }
    BindCounted(shader, "RWREFINECELLBUFFER", next.Get());
    // 3.3
    if (level == kCoarsestLevel || !previous)
    {
        // One group a slot.
        if (Select(shader, "RasteriseCells0"))
            shader.Dispatch(ctx, slotsX, slotsY, 1);
    }
    else
    {
        D3D11::StructuredBufferLease count = CountBuffer(cache);
        if (count)
        {
            // The counter has to be copied before the arguments are made, because the number of
            // groups comes from the copy.
            previous->CopyCountToBuffer(count.Get());
            shader.SetParam("REFINECOUNTBUFFER", count.Get());
            m_drawCallGenerator->GenerateFoldedDispatch(m_dispatchArgs.Get(), count.Get(), 0, kCellsPerGroup,
                                                        m_refineCapacity);
            if (Select(shader, "RasteriseCells"))
                shader.DispatchIndirect(ctx, *m_dispatchArgs);
            // Unbound here because the lease ends with this block.
            shader.SetParam("REFINECOUNTBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
        }
    }
    Unbind(shader, {"RWREFINECELLBUFFER", "REFINECELLBUFFER"});
    // The old list goes back to the cache at this point, which is why it is unbound in the line
    // above.
    previous = std::move(next);
}

// Last step of the rasteriser: draws the points of the cells that level 0 put on its list.
void PointBasedGINode::RasterisePoints(RenderContext& ctx, D3D11::RenderTargetCache& cache,
                                       D3D11::StructuredBufferLease& level0)
{
    using namespace PointBasedGIDetail;
    BaseShader& shader = *m_shader;
    DeferredOutputSteps::GpuLabel label("PBGIPoints");
    D3D11::StructuredBufferLease count = CountBuffer(cache);
    if (count)
    {
        level0->CopyCountToBuffer(count.Get());
        m_drawCallGenerator->GenerateFoldedDispatch(m_dispatchArgs.Get(), count.Get(), 0, kPointsPerGroup,
                                                    m_refineCapacity);
        shader.SetUIntParam("CURRENTHIERARCHYLEVEL", 0u);
        shader.SetParam("REFINECELLBUFFER", level0.Get());
        shader.SetParam("REFINECOUNTBUFFER", count.Get());
        if (Select(shader, "RasteriseCellPoints"))
            shader.DispatchIndirect(ctx, *m_dispatchArgs);
        Unbind(shader, {"REFINECELLBUFFER", "REFINECOUNTBUFFER"});
    }
    // Let go whether or not anything was drawn, which leaves the caller's lease empty.
    level0.Reset();
}

// Reads one texture and writes another, as a filter that looks at neighbours cannot work in place.
// The caller's lease is then exchanged for the new texture.
void PointBasedGINode::DilateAoSamples(D3D11::TextureLease& raster, RenderContext& ctx, uint32_t tileSize)
{
    using namespace PointBasedGIDetail;
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!m_shader || !raster || !cache || tileSize == 0)
        return;
    BaseShader& shader = *m_shader;
    DeferredOutputSteps::GpuLabel label("DilateAoSamples");
    const uint32_t width = raster->m_desc.width, height = raster->m_desc.height;
    D3D11::TextureLease dilated = RasterTexture(*cache, width, height);
    // Without a second texture the raster stays as it is, and the steps after this one go on with
    // the undilated version.
    if (!dilated)
        return;
    // The slots of the raster; which of them hold samples is the caller's
    // offset and count.
    const uint32_t nx = width / tileSize, ny = height / tileSize;
    shader.SetParam("NUMOUTPUTSAMPLES", std::pair<uint32_t, uint32_t>(nx, ny));
    shader.SetUIntParam("MAXSAMPLESPERPASS", nx * ny);
    shader.SetParam("RASTERTEXTURE", raster.Get());
    shader.SetWritable("RWRASTERTEXTURE", dilated.Get());
    shader.SetUIntParam("OUTPUTRESOLUTION", tileSize);
    if (Select(shader, "DilateAoSamples"))
        shader.Dispatch(ctx, width / kDilateGroupSide, height / kDilateGroupSide, 1);
    Unbind(shader, {"RWRASTERTEXTURE", "RASTERTEXTURE"});
    // The source raster returns to the cache here, so both views are unbound first.
    raster = std::move(dilated);
}

// Runs one group for each tile and writes to the result texture. The offset must be the one given
// to EvaluateSamples for this raster, or tiles would be matched with the wrong samples.
void PointBasedGINode::ReduceAoSamples(D3D11::Texture* raster, RenderContext& ctx, uint32_t tileSize,
                                       D3D11::StructuredBuffer* info, D3D11::Texture* result, uint32_t offset)
{
    if (!m_shader || !raster || tileSize == 0)
        return;
    BaseShader& shader = *m_shader;
    DeferredOutputSteps::GpuLabel label("ReduceAoSamples");
    const uint32_t nx = raster->m_desc.width / tileSize, ny = raster->m_desc.height / tileSize;
    shader.SetParam("NUMOUTPUTSAMPLES", std::pair<uint32_t, uint32_t>(nx, ny));
    shader.SetUIntParam("MAXSAMPLESPERPASS", nx * ny);
    shader.SetParam("RASTERTEXTURE", raster);
    shader.SetUIntParam("OUTPUTRESOLUTION", tileSize);
    shader.SetParam("SAMPLEINFOBUFFER", info);
    shader.SetWritable("RWAORESULTTEXTURE", result);
    shader.SetUIntParam("SAMPLEINDEXOFFSET", offset);
    if (PointBasedGIDetail::Select(shader, "ReduceAoSamples"))
        shader.Dispatch(ctx, nx, ny, 1);
    // Only the raster is unbound, since the next pass writes a new one. The info buffer and the
    // result stay bound until EvaluateAmbientOcclusion clears them after its loop.
    PointBasedGIDetail::Unbind(shader, {"RASTERTEXTURE"});
}

// ---- the debug sample -------------------------------------------------------------

void PointBasedGINode::RenderDebugSample(RenderContext& ctx)
{
    using namespace PointBasedGIDetail;
    // 1.
    m_rasterTexture.Reset();
    Scenegraph::Node* node = ActiveDebugNode(ctx);
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!node || !m_shader || !cache)
        return;
    BaseShader& shader = *m_shader;
    // 2.
    const uint32_t tileSize = HeldTileSize(m_tileSize);
    // The third row of the world matrix gives the direction of the sample and the fourth row its
    // position.
    const Core::Matrix& world = node->m_worldMatrix;
    Core::Vector3 direction(world.m[2][0], world.m[2][1], world.m[2][2]);
    // A matrix scaled to nothing has no direction; the vector then stays zero instead of being
    // divided by a length of zero.
    if (direction.LengthSquared() > 0.0f)
        direction.Normalise();
    shader.SetParam("DEBUGSAMPLEPOS", Core::Vector3(world.m[3][0], world.m[3][1], world.m[3][2]));
    shader.SetParam("DEBUGSAMPLEDIR", direction);
    // 3.
    D3D11::StructuredBufferLease transforms = cache->LeaseStructuredBuffer(1, kSampleTransformBytes, false, false);
    D3D11::StructuredBufferLease info = cache->LeaseStructuredBuffer(1, kSampleInfoBytes, false, true);
    D3D11::StructuredBufferLease count = CountBuffer(*cache);
    // The raster is exactly one tile, so EvaluateSamples works out a single slot, with the same
    // code a full frame uses.
    D3D11::TextureLease raster = RasterTexture(*cache, tileSize, tileSize);
    if (!transforms || !info || !count || !raster)
        return;
    shader.SetWritable("RWSAMPLETRANSFORMBUFFER", transforms.Get());
    BindCounted(shader, "RWSAMPLEINFOBUFFER", info.Get());
    if (Select(shader, "GenerateDebugSamples"))
        shader.Dispatch(ctx, 1, 1, 1);
    Unbind(shader, {"RWSAMPLETRANSFORMBUFFER", "RWSAMPLEINFOBUFFER"});
    // 4.
    info->CopyCountToBuffer(count.Get());
    // There is one sample, so its pass starts at offset 0.
    EvaluateSamples(raster.Get(), ctx, transforms.Get(), count.Get(), tileSize, 0);
    DilateAoSamples(raster, ctx, tileSize);
    Unbind(shader, {"SAMPLETRANSFORMBUFFER", "SAMPLECOUNTBUFFER"});
    // 5.
    m_rasterTexture = std::move(raster);
    // Left bound for the quad queued by SubmitRenderJobs; the member keeps the texture alive until
    // a later run replaces it.
    shader.SetParam("RASTERTEXTURE", m_rasterTexture.Get());
}

} // namespace Halvenmark::Fwd
