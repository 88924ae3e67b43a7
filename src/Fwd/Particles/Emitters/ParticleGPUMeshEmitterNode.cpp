/*
 * Spawns particles on the vertices, triangles or edges of the first usable linked geometry, and
 * gives living particles velocities that follow it. EmitParticles and GenerateAffectorVelocities
 * both call PrepareSource, which finds the geometry, binds its streams and, for triangles, builds
 * the tables that the polygon techniques read. SetEmissionParameters comes after it, because it
 * uses the resulting table size and adds to the flag that decides between the plain and the
 * general technique. The passes share one shader and borrow the context's deform state and world
 * matrix, so both entry points clear or restore these before they return.
 */
#include "Fwd/Particles/Emitters/ParticleGPUMeshEmitterNode.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/GeometryII/KinectMeshNode.h"
#include "Fwd/Geometry/FacialTrackingGeometryNode.h"
#include "Fwd/Geometry/GraphGeometryNode.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Geometry/TextNode.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/GlobalIllumination/PhotonVisualiserNode.h"
#include "Fwd/GlobalIllumination/PointCacheNode.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Objects/ObjectLayer.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleForcedRender.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleMeshEmitterShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

constexpr const char* kMeshEmitterEffectName = "ParticleMeshEmitterShader";
// Below this active value the emitter neither emits nor makes its particles follow.
constexpr float kActiveThreshold = 0.05f;

// The order is that of the spawn modes, which index both tables after ClampMode. A mode added
// after kEdges needs an entry in each table.
const char* const kEmissionTechniques[] = {"GenerateMeshVertexEmitterParticles", "GenerateMeshEmitterParticles",
                                           "GenerateMeshEdgeEmitterParticles"};
const char* const kFollowTechniques[] = {"GenerateMeshVertexAffectorVelocities", "GenerateAffectorVelocities",
                                         "GenerateMeshEdgeAffectorVelocities"};

// Geometry semantics the techniques read straight from the emitter.
const char* const kDirectGeometrySemantics[] = {
    "TRIANGLEINDEXBUFFER",
    "POLYGONMATERIALINDEXBUFFER",
    "WINGEDEDGEBUFFER",
    "VERTEXCOUNTBUFFER",
    "POLYCOUNTBUFFER",
    "EDGECOUNTBUFFER",
    "WEIGHTMAPCOUNTOFFSETBUFFER",
    "WEIGHTMAPINDEXVALUEBUFFER",
    "POLYGONPARTICLEOFFSETCOUNTBUFFER",
    "TICKETBUCKETBUFFER",
};

// One 16-byte element holding `data`, shared under `key`.
SharedRef<D3D11::StructuredBuffer> TakeSharedBuffer(RenderServices& services, const char* key, const void* data)
{
    // `data` points to an array on the caller's stack and the lambda captures only the pointer, so
    // the buffer has to be created within this call.
    return services.Shared<D3D11::StructuredBuffer>(key, [data]() -> D3D11::StructuredBuffer* {
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        if (!buffer->Create(1, 16, false, false, data))
            return nullptr;
        // Detach hands the reference to the caller; otherwise the local reference would free the
        // buffer on return, as it does when Create fails.
        return buffer.Detach();
    });
}

void SetVector(BaseShader& shader, const char* semantic, const Core::Vector4& value)
{
    // An effect that does not declare the semantic is passed over silently, so a user's effect
    // need not have every parameter.
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(value);
}

int32_t ClampMode(int32_t mode)
{
    // Keeps the technique tables from being indexed out of bounds: a mode of -1, or one past
    // kEdges, is treated as kPolygons.
    return mode >= 0 && mode <= ParticleGPUMeshEmitterNode::kEdges ? mode : ParticleGPUMeshEmitterNode::kPolygons;
}

// A link takes part while it is enabled and inside its time range: its own,
// or that of the node governing its time.
bool IsLinkActive(const Core::BaseNode& node, const RenderContext& ctx)
{
    return node.m_enabled && Scenegraph::IsInWindowAt(Scenegraph::TimeRangeNodeOf(node), ctx.m_sceneTime);
}

// A count the GPU keeps for subdivided geometry; the zero buffer (the CPU
// count applies) otherwise.
D3D11::StructuredBuffer* GpuCount(const ObjectDeformContext& deform, int slot, D3D11::StructuredBuffer* zero)
{
    // At subdivision level 0 the slot is ignored even if it holds a buffer.
    D3D11::StructuredBuffer* buffer = deform.m_subdivisionLevel > 0 ? deform.m_extraBuffers[slot] : nullptr;
    return buffer ? buffer : zero;
}

} // namespace

ParticleGPUMeshEmitterNode::ParticleGPUMeshEmitterNode()
{
    // This comes before the test for render services, so the input accepts photon visualisers even
    // when nothing can be rendered.
    m_objectNodes.AddAllowedNodeType(PhotonVisualiserNode::m_nodeTypeId);
    RenderServices* services = RenderServices::Current();
    if (!services)
        return;
    m_defaultEffect = services->SharedEffect("ParticleGPUMeshEmitterNode/meshEmitterEffect", kMeshEmitterEffectName,
                                              EmbeddedEffectText::kParticleMeshEmitterShaderSource);
    // The ones stand in for streams a mesh lacks. The zeros stand in for counts and tables, where
    // a one would claim an entry that does not exist.
    const float ones[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const uint32_t zeros[4] = {0, 0, 0, 0};
    m_onesBuffer = TakeSharedBuffer(*services, "ParticleGPUMeshEmitterNode/onesBuffer", ones);
    m_zeroCountBuffer = TakeSharedBuffer(*services, "ParticleGPUMeshEmitterNode/zeroCountBuffer", zeros);
}

ParticleGPUMeshEmitterNode::~ParticleGPUMeshEmitterNode()
{
    ReleasePolygonTable();
    m_onesBuffer.Reset();
    m_zeroCountBuffer.Reset();
    m_defaultEffect.Reset();
}

int32_t ParticleGPUMeshEmitterNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    // This node's inputs come first and the base class fills what remains of the array, which is
    // why it gets the advanced pointer and the reduced capacity.
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_objectNodes);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_maskNode);
    return count + ParticleGPUEmitterNode::GetInputs(out + count, capacity - count);
}

void ParticleGPUMeshEmitterNode::ResetState()
{
    ParticleGPUEmitterNode::ResetState();
    ReleasePolygonTable();
}

int32_t ParticleGPUMeshEmitterNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // Here the base class comes first, the reverse of GetInputs. A caller that goes by index would
    // notice any change in this order.
    int32_t count = ParticleGPUEmitterNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_life, &m_randomness, &m_emissionRate, &m_lifeRandomness, &m_parentTransformRandomness, &m_emissionVelocity,
          &m_emissionNormalVelocity, &m_polyUseFraction, &m_emitDistanceFromSurface, &m_alphaThreshold})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

const char* ParticleGPUMeshEmitterNode::EmissionTechnique(int32_t spawnMode)
{
    return kEmissionTechniques[ClampMode(spawnMode)];
}

const char* ParticleGPUMeshEmitterNode::FollowTechnique(int32_t spawnMode)
{
    return kFollowTechniques[ClampMode(spawnMode)];
}

// Cuts the fraction and limits the result to the range from 0 to the capacity: with a capacity of
// 10, 7.9 gives 7, 50 gives 10 and -3 gives 0. NaN and infinity give 0. The last bound,
// 2147483520, is the largest float below 2^31, so the conversion to int32_t cannot overflow even
// for a larger capacity.
int32_t ParticleGPUMeshEmitterNode::MaxSpawnCountOf(float maxParticleCount, uint32_t capacity)
{
    const float value = std::isfinite(maxParticleCount) ? std::trunc(maxParticleCount) : 0.0f;
    const float clamped = std::clamp(value, 0.0f, static_cast<float>(capacity));
    return static_cast<int32_t>(std::min(clamped, 2147483520.0f));
}

// The result is at least 1: a capacity of 1000 gives 251 at a fraction of 0.25 and 1 at a fraction
// of 0. The upper bound is one below the largest uint32_t, so adding 1 cannot wrap to 0. The
// product is taken in double, which holds every uint32_t exactly.
uint32_t ParticleGPUMeshEmitterNode::PolyUseFractionOf(float fraction, uint32_t capacity)
{
    const double value = std::isfinite(fraction) ? std::trunc(double(capacity) * double(fraction)) : 0.0;
    return static_cast<uint32_t>(std::clamp(value, 0.0, 4294967294.0)) + 1u;
}

// Rounds up to a multiple of kTableGranularity, which must be a power of two for the mask to work.
// With a granularity of 256, say, 256 triangles give 256 and 257 give 512. Zero is handled apart,
// because 0 - 1 wraps and the sum would come out as 0, an empty table.
uint32_t ParticleGPUMeshEmitterNode::PolygonTableSizeOf(uint32_t triangles)
{
    if (triangles == 0)
        return kTableGranularity;
    return ((triangles - 1) & ~(kTableGranularity - 1)) + kTableGranularity;
}

BaseShader* ParticleGPUMeshEmitterNode::GetEffect() const
{
    return m_currentEffect ? m_currentEffect : m_defaultEffect.Get();
}

bool ParticleGPUMeshEmitterNode::AddMaterials(ParticleBufferSet& buffers)
{
    return AddMaterialsWithLife(buffers, m_life.m_currentValue, m_lifeRandomness.m_currentValue);
}

bool ParticleGPUMeshEmitterNode::WriteMaterial(ParticleBufferSet& buffers)
{
    return WriteMaterialWithLife(buffers, m_life.m_currentValue);
}

// Tests only whether some link is active, not whether it has geometry. A true result can therefore
// still be followed by FindSource finding nothing, which the passes handle.
bool ParticleGPUMeshEmitterNode::IsReadyToEmit(RenderContext& ctx)
{
    if (IsForced(ctx))
        return true;
    for (int32_t i = 0; i < m_objectNodes.GetNumNodes(); ++i)
    {
        const Core::BaseNode* node = m_objectNodes.GetNode(i);
        if (node && IsLinkActive(*node, ctx))
            return true;
    }
    return false;
}

// Looks at the links whether or not they are enabled or in their time range, unlike IsReadyToEmit
// and FindSource.
bool ParticleGPUMeshEmitterNode::HasLinkedGeometry() const
{
    for (int32_t i = 0; i < m_objectNodes.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_objectNodes.GetNode(i);
        if (auto* object = AsKind<ObjectNode>(node); object && object->HasGeometry())
            return true;
        if (auto* shape = AsKind<Primitive3DNode>(node); shape && shape->HasGeometry())
            return true;
        if (auto* text = AsKind<TextNode>(node); text && text->HasGeometry())
            return true;
        if (auto* graph = AsKind<GraphGeometryNode>(node); graph && graph->HasGeometry())
            return true;
        if (auto* face = AsKind<FacialTrackingGeometryNode>(node); face && face->HasGeometry())
            return true;
        if (auto* kinect = AsKind<KinectMeshNode>(node); kinect && kinect->HasGeometry())
            return true;
        // A photon visualiser counts by being linked at all; it is not asked for geometry.
        if (AsKind<PhotonVisualiserNode>(node))
            return true;
    }
    return false;
}

void ParticleGPUMeshEmitterNode::ReleasePolygonTable()
{
    m_polygonOffsetTable.Reset();
    m_ticketBuckets.Reset();
    m_polygonTableSize = 0;
}

// The first link in input order that is active, resolves and has positions wins, and later ones
// are not looked at. When the result is false, `source` may still hold parts of a rejected link,
// so it must not be read.
bool ParticleGPUMeshEmitterNode::FindSource(RenderContext& ctx, Source& source) const
{
    for (int32_t i = 0; i < m_objectNodes.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_objectNodes.GetNode(i);
        if (!node || !IsLinkActive(*node, ctx))
            continue;
        // Cleared for each link, so that streams of a link that was turned down do not mix with
        // those of the next.
        source.m_deform.Reset();
        if (!m_objectNodes.ResolveGeometry(source.m_desc, ctx, true, i, &source.m_deform))
            continue;
        // A link that resolves without positions gives the next its turn.
        if (!source.m_desc.m_buffers[ObjectGeometryDesc::kPositionSlot])
            continue;
        source.m_node = dynamic_cast<Scenegraph::BaseNode*>(node);
        // Indices supplied by the deform state take precedence; the description's own buffer only
        // fills the gap.
        if (!source.m_deform.m_indices)
            source.m_deform.m_indices = source.m_desc.m_buffers[ObjectGeometryDesc::kIndexSlot];
        const D3D11::StructuredBuffer* indices = source.m_deform.m_indices;
        // Three indices make a triangle and a remainder is dropped: 3002 indices give 1000
        // triangles. Without an index buffer the count is 0, whatever the description states.
        const uint32_t indexed = indices ? indices->m_elementCount / 3 : 0;
        // The stated count is bounded by the index buffer it describes.
        source.m_triangleCount = std::min(source.m_desc.m_triangleCount, indexed);
        // For subdivided geometry the index buffer alone decides: a stated 500 beside 24000
        // indices gives 8000, where the line above would have kept 500.
        if (source.m_deform.m_subdivisionLevel > 0)
            source.m_triangleCount = indexed;
        return true;
    }
    return false;
}

// The weight map index counts from 1, and 0 stands for no map. A map is used only if the source is
// an object with a render layer that has at least that many maps.
void ParticleGPUMeshEmitterNode::BindWeightMap(BaseShader& shader, const Source& source)
{
    D3D11::StructuredBuffer* lists = nullptr;
    D3D11::StructuredBuffer* values = nullptr;
    const auto* object = AsKind<ObjectNode>(source.m_node);
    ObjectLayer* layer = object ? object->GetRenderLayer() : nullptr;
    if (layer && m_weightMapIndex >= 1 && layer->GetNumWeightmaps() >= m_weightMapIndex)
    {
        const ObjectDeformContext& deform = source.m_deform;
        const bool subdivided = deform.m_subdivisionLevel > 0;
        // Lists and values must come from the same place. If the subdivided geometry lacks either
        // one, both are taken from the layer, never one from each.
        lists = subdivided ? deform.m_extraBuffers[ObjectDeformContext::kWeightMapListSlot] : nullptr;
        values = subdivided ? deform.m_extraBuffers[ObjectDeformContext::kWeightMapValueSlot] : nullptr;
        if (!lists || !values)
        {
            lists = layer->m_weightMapListBuffer.Get();
            values = layer->m_weightMapValueBuffer.Get();
        }
    }
    const bool use = lists && values;
    // The flag is only ever added to here. PrepareSource clears it at the start of a pass, and one
    // optional read is enough to rule out the plain technique.
    m_boundOptionalReads = m_boundOptionalReads || use;
    SetUint(shader, "USEWEIGHTMAP", use ? 1u : 0u);
    SetUint(shader, "WEIGHTMAPINDEX", use ? static_cast<uint32_t>(m_weightMapIndex) : 0u);
    SetReadable(shader, "WEIGHTMAPCOUNTOFFSETBUFFER", use ? lists : m_onesBuffer.Get());
    SetReadable(shader, "WEIGHTMAPINDEXVALUEBUFFER", use ? values : m_onesBuffer.Get());
}

void ParticleGPUMeshEmitterNode::BindSource(RenderContext& ctx, ParticleBufferSet& buffers, BaseShader& shader,
                                            const Source& source)
{
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    deform.CopyFrom(source.m_deform);
    // Streams the geometry lacks read the shared one-element buffer; the
    // techniques bound their reads by the buffers' sizes.
    for (D3D11::StructuredBuffer** stream : {&deform.m_normals, &deform.m_vertexNormals, &deform.m_uvs[0],
                                             &deform.m_vertexUvs, &deform.m_colours})
    {
        if (!*stream)
            *stream = m_onesBuffer.Get();
    }
    BindWeightMap(shader, source);

    const ObjectGeometryDesc& desc = source.m_desc;
    D3D11::StructuredBuffer* zero = m_zeroCountBuffer.Get();
    SetReadable(shader, "VERTEXCOUNTBUFFER", GpuCount(source.m_deform, ObjectDeformContext::kVertexCountSlot, zero));
    SetReadable(shader, "POLYCOUNTBUFFER", GpuCount(source.m_deform, ObjectDeformContext::kTriangleCountSlot, zero));
    SetReadable(shader, "EDGECOUNTBUFFER", GpuCount(source.m_deform, ObjectDeformContext::kEdgeCountSlot, zero));
    // Particles live in the system's space: the mesh is placed relative to it.
    Core::Matrix systemInverse;
    systemInverse.Invert(buffers.m_worldMatrix, false);
    // Mesh to world, then world to system: a mesh at x = 5 under an unrotated, unscaled system at
    // x = 3 is placed at x = 2.
    shader.SetMatrixParam("MESHWORLD", desc.m_worldMatrix * systemInverse);
    const D3D11::StructuredBuffer* positions = desc.m_buffers[ObjectGeometryDesc::kPositionSlot];
    // A stated count of 0 means the whole buffer, and a count that is too large is cut to it. For
    // a buffer of 800, the counts 0, 300 and 1000 give 800, 300 and 800.
    const uint32_t vertices =
        desc.m_vertexCount > 0 ? std::min(desc.m_vertexCount, positions->m_elementCount) : positions->m_elementCount;
    SetUint(shader, "NUMMESHVERTICES", vertices);
    SetUint(shader, "RANDOMPRIME", m_primes.GetPrimeAtMost(vertices));
    SetReadable(shader, "TRIANGLEINDEXBUFFER",
                source.m_deform.m_indices ? source.m_deform.m_indices : m_onesBuffer.Get());
    SetReadable(shader, "POLYGONMATERIALINDEXBUFFER", m_onesBuffer.Get());
    D3D11::StructuredBuffer* edges = source.m_deform.m_wingedEdges;
    SetReadable(shader, "WINGEDEDGEBUFFER", edges ? edges : m_onesBuffer.Get());
    SetUint(shader, "USEVERTEXUVINDICES", 0u);
    SetUint(shader, "NUMEDGES", edges ? edges->m_elementCount : 0u);
    SetUint(shader, "NUMPOLYGONS", source.m_triangleCount);
    // The texture counts only if the option is on and the material has one. Otherwise the white
    // texture is bound with a weight of 0.
    const bool textured = m_bakeTextureColours && desc.m_materialTexture;
    SetTexture(shader, "MESHCOLOURTEXTURE", textured ? desc.m_materialTexture : m_whiteTexture.Get());
    SetFloat(shader, "MESHCOLOURTEXTUREWEIGHT", textured ? 1.0f : 0.0f);
    const bool vertexColours = m_useVertexColours && source.m_deform.m_colours;
    SetUint(shader, "USEVERTEXCOLOURS", vertexColours ? 1u : 0u);
    m_boundOptionalReads = m_boundOptionalReads || textured || vertexColours;
}

// Readies everything the passes read from the geometry and returns whether a source was found.
// Time and world matrix are back to their old values in either case, but the context's deform
// state stays filled for the dispatch, so the caller must reset it afterwards.
bool ParticleGPUMeshEmitterNode::PrepareSource(RenderContext& ctx, ParticleBufferSet& buffers, BaseShader& shader,
                                               bool polygonMode)
{
    // The tables describe one mesh as it is in one pass. Releasing them first means that a pass
    // which builds none cannot pick up the last one's.
    ReleasePolygonTable();
    m_boundOptionalReads = false;
    // Resolving geometry and running the table passes work on this same context, so its time and
    // placement are saved here and put back at the end.
    const Core::Matrix savedWorld = ctx.m_worldMatrix;
    const float savedTime = ctx.m_time;
    const float savedPrevTime = ctx.m_prevTime;
    ctx.m_objectDeformContext.Reset();
    SetFloat(shader, "EMISSIONALPHATHRESHOLD", m_alphaThreshold.m_currentValue);
    SetInt(shader, "EMISSIONPIXELCULLMODE", m_pixelCullMode);

    Source source;
    const bool found = FindSource(ctx, source);
    if (found)
    {
        BindSource(ctx, buffers, shader, source);
        // White stays in place for vertex and edge modes and for a mesh without triangles; only
        // polygon mode takes the material's factors.
        Core::Vector4 materialColour(1.0f, 1.0f, 1.0f, 1.0f);
        if (polygonMode && source.m_triangleCount > 0)
        {
            // Must come after BindSource, since the area pass works on the geometry bound there.
            BuildPolygonTables(ctx, shader, source.m_triangleCount);
            const float* f = source.m_desc.m_materialFactors;
            materialColour = Core::Vector4(f[0], f[1], f[2], f[3]);
        }
        SetVector(shader, "MESHMATERIALCOLOUR", materialColour);
    }
    // Polygon techniques find no triangles without a table of this frame.
    if (!m_polygonOffsetTable)
        SetUint(shader, "POLYGONTABLESIZE", 0u);
    // BuildTicketBuckets leaves this slot empty when it is done, so the table has to be bound
    // again for the emission or follow pass.
    SetReadable(shader, "POLYGONPARTICLEOFFSETCOUNTBUFFER",
                m_polygonOffsetTable ? m_polygonOffsetTable.Get() : m_zeroCountBuffer.Get());
    SetReadable(shader, "TICKETBUCKETBUFFER", m_ticketBuckets ? m_ticketBuckets.Get() : m_zeroCountBuffer.Get());
    ctx.m_time = savedTime;
    ctx.m_prevTime = savedPrevTime;
    ctx.m_worldMatrix = savedWorld;
    ctx.UpdateWorldMatrices();
    return found;
}

// Works in two steps: one pass writes a ticket count for each triangle, a second adds these up
// into offsets. The table becomes a member only after both have run. On any earlier failure the
// leases simply end, and PrepareSource then reports a table size of 0.
void ParticleGPUMeshEmitterNode::BuildPolygonTables(RenderContext& ctx, BaseShader& shader, uint32_t triangles)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!cache)
        return;
    const ComputeProfileLabel label("SumPolygonAreas");
    const uint32_t n = PolygonTableSizeOf(triangles);
    D3D11::StructuredBufferLease tickets = cache->LeaseStructuredBuffer(n, 4, false, false);
    D3D11::StructuredBufferLease total = cache->LeaseStructuredBuffer(4, 4, false, false);
    // One entry more than the triangles: (total, triangles covered).
    D3D11::StructuredBufferLease offsets = cache->LeaseStructuredBuffer(n + 1, 8, false, false);
    if (tickets && total && offsets && SelectTechnique(shader, "CalculatePolygonAreas"))
    {
        // The table is padded beyond the last triangle and leased buffers can hold old data, so
        // the clear is what gives the padding no tickets.
        tickets->ClearUAVUint(0);
        total->ClearUAVUint(0);
        offsets->ClearUAVUint(0);
        SetUint(shader, "POLYGONTABLESIZE", n);
        SetWritable(shader, "RWTRIANGLETICKETBUFFER", tickets);
        SetWritable(shader, "RWTICKETTOTALBUFFER", total);
        // Rounds up so that a last, partly filled group still runs: with a group size of 64, say,
        // 130 triangles take 3 groups.
        shader.Dispatch(ctx, (triangles + kGroupSize - 1) / kGroupSize, 1, 1);
        // The ticket buffer is read by the next pass, and D3D11 does not let it be bound for
        // reading while it is still bound for writing.
        SetWritable(shader, "RWTRIANGLETICKETBUFFER", nullptr);
        SetWritable(shader, "RWTICKETTOTALBUFFER", nullptr);
        if (SelectTechnique(shader, "SumPolygonAreas"))
        {
            SetReadable(shader, "TRIANGLETICKETBUFFER", tickets);
            SetWritable(shader, "RWPOLYGONPARTICLEOFFSETCOUNTBUFFER", offsets);
            // A single group does the whole sum, as each offset depends on all the entries before
            // it.
            shader.Dispatch(ctx, 1, 1, 1);
            SetWritable(shader, "RWPOLYGONPARTICLEOFFSETCOUNTBUFFER", nullptr);
            SetReadable(shader, "TRIANGLETICKETBUFFER", nullptr);
            // The table has to be in the member before the next call, because BuildTicketBuckets
            // reads it from there.
            m_polygonOffsetTable = std::move(offsets);
            m_polygonTableSize = n;
            BuildTicketBuckets(ctx, shader);
        }
    }
}

// The buckets are an extra. If the effect lacks the technique or no buffer can be leased,
// m_ticketBuckets stays empty and PolygonEmissionTechnique falls back to the general technique.
// The offset table must already be built.
void ParticleGPUMeshEmitterNode::BuildTicketBuckets(RenderContext& ctx, BaseShader& shader)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!cache || !shader.GetTechniqueByName("BucketPolygonTickets"))
        return;
    // The one extra entry closes the last bucket, so that every bucket has a following entry as
    // its end.
    D3D11::StructuredBufferLease buckets = cache->LeaseStructuredBuffer(kTicketBuckets + 1, 4, false, false);
    if (!buckets)
        return;
    SelectTechnique(shader, "BucketPolygonTickets");
    SetReadable(shader, "POLYGONPARTICLEOFFSETCOUNTBUFFER", m_polygonOffsetTable);
    SetWritable(shader, "RWTICKETBUCKETBUFFER", buckets);
    // This is the rounded-up group count for kTicketBuckets + 1 entries. With 1024 buckets and
    // groups of 64, say, 1025 entries need 17 groups, one more than the buckets alone would.
    shader.Dispatch(ctx, (kTicketBuckets + kGroupSize) / kGroupSize, 1, 1);
    SetWritable(shader, "RWTICKETBUCKETBUFFER", nullptr);
    SetReadable(shader, "POLYGONPARTICLEOFFSETCOUNTBUFFER", nullptr);
    m_ticketBuckets = std::move(buckets);
}

// Passes the current envelope values and options to the shader. It must run after PrepareSource,
// since the polygon table size is taken from the table built there.
void ParticleGPUMeshEmitterNode::SetEmissionParameters(RenderContext& ctx, ParticleBufferSet& buffers,
                                                       BaseShader& shader)
{
    SetUint(shader, "PARTICLEMATERIALINDEX", m_materialIndex);
    SetFloat(shader, "LIFE", m_life.m_currentValue);
    SetFloat(shader, "LIFERANDOMNESS", m_lifeRandomness.m_currentValue);
    SetFloat(shader, "RANDOMNESS", m_randomness.m_currentValue);
    SetFloat(shader, "EMISSIONRATE", m_emissionRate.m_currentValue);
    SetFloat(shader, "INITIALVELOCITYAMOUNT", m_emissionVelocity.m_currentValue);
    SetFloat(shader, "INITIALNORMALVELOCITY", m_emissionNormalVelocity.m_currentValue);
    SetUint(shader, "POLYUSEFRACTION", PolyUseFractionOf(m_polyUseFraction.m_currentValue, buffers.m_capacity));
    SetVector(shader, "INCIDENCEANGLEEMISSIONCOEFFS",
              Core::Vector4(m_incidenceCoefficients[0], m_incidenceCoefficients[1], m_incidenceCoefficients[2],
                            m_incidenceCoefficients[3]));
    SetFloat(shader, "EMITDISTANCEFROMSURFACE", m_emitDistanceFromSurface.m_currentValue);
    SetInt(shader, "RESPAWNEANBLED", m_respawnEnabled);
    SetInt(shader, "MAXSPAWNCOUNT", MaxSpawnCountOf(m_maxParticleCount.m_currentValue, buffers.m_capacity));
    SetUint(shader, "DETERMINISTIC", buffers.m_deterministic);
    SetUint(shader, "EMITONEDGES", m_spawnMode == kEdges ? 1u : 0u);
    SetUint(shader, "USEMESHCOLOURS", m_useMeshColours ? 1u : 0u);
    SetUint(shader, "RANDOMISEORDER", m_randomiseOrder ? 1u : 0u);
    SetUint(shader, "NUMPARTICLES", buffers.m_capacity);
    SetUint(shader, "POLYGONTABLESIZE", m_polygonOffsetTable ? m_polygonTableSize : 0u);
    // A bound mask sets m_boundOptionalReads, so these parameters have to be set before
    // PolygonEmissionTechnique reads the flag.
    BindMask(ctx, buffers, shader);
    BindEmissionColour(ctx, &shader);
}

void ParticleGPUMeshEmitterNode::BindMask(RenderContext& ctx, ParticleBufferSet& buffers, BaseShader& shader)
{
    Core::Matrix transform;
    bool hasTransform = false;
    // The matrix is replaced below unless there is both a mask and a transform of its own, so a
    // defined one is passed in every case.
    D3D11::Texture* mask =
        m_maskNode.GetNumNodes() > 0 ? m_maskNode.GetTexture(ctx, &transform, &hasTransform) : nullptr;
    // Without a transform of its own the mask lies on the screen: spawn
    // points, in the system's space, go through the system's placement and
    // the camera.
    if (!mask || !hasTransform)
        transform = buffers.m_worldMatrix * ctx.m_viewProjection;
    m_boundOptionalReads = m_boundOptionalReads || mask;
    SetTexture(shader, "MASKTEXTURE", mask ? mask : m_whiteTexture.Get());
    shader.SetMatrixParam("MASKTEXTURETRANSFORM", transform);
}

const char* ParticleGPUMeshEmitterNode::PolygonEmissionTechnique(const RenderContext& ctx) const
{
    // The plain technique writes what the general one would with nothing
    // optional bound and a single emission colour; it only saves the work.
    const bool plain = m_ticketBuckets && !m_boundOptionalReads && ResolveEmissionColour(ctx).m_mode == 0;
    // Only a name is returned; whether the effect has that technique is for the caller to check.
    return plain ? "GenerateMeshEmitterParticlesPlain" : EmissionTechnique(kPolygons);
}

// Frees every slot the two entry points share, so that later passes can bind the same particle
// buffers the other way round. The emission counter is not among them: EmitParticles alone binds
// it and clears it itself.
void ParticleGPUMeshEmitterNode::UnbindAll(BaseShader& shader)
{
    for (const char* semantic : {"RWPOSITIONLIFEBUFFER", "RWEMISSIONPOSITIONBUFFER", "RWVELOCITYTIMEBUFFER",
                                 "RWPROPERTYBUFFER", "RWCOLOURBUFFER", "RWPARTICLENORMALBUFFER",
                                 "RWAFFECTORVELOCITYBUFFER"})
        SetWritable(shader, semantic, nullptr);
    for (const char* semantic : {"RESPAWNLISTBUFFER", "COUNTERBUFFER", "POSITIONLIFEBUFFER"})
        SetReadable(shader, semantic, nullptr);
    for (const char* semantic : kDirectGeometrySemantics)
        SetReadable(shader, semantic, nullptr);
    SetTexture(shader, "MASKTEXTURE", nullptr);
    SetTexture(shader, "MESHCOLOURTEXTURE", nullptr);
}

void ParticleGPUMeshEmitterNode::EmitParticles(RenderContext& ctx, ParticleBufferSet& buffers)
{
    BaseShader* shader = GetEffect();
    if (!shader || m_emitterActive.m_currentValue < kActiveThreshold)
        return;
    const Core::Matrix saved = ctx.m_worldMatrix;
    // SetEmissionParameters sets this too, but the table passes inside PrepareSource run before it
    // and would otherwise see the value of an earlier pass.
    SetUint(*shader, "RANDOMISEORDER", m_randomiseOrder ? 1u : 0u);
    if (!PrepareSource(ctx, buffers, *shader, m_spawnMode == kPolygons))
    {
        // PrepareSource has already put the world matrix back, so only the deform state is left to
        // clear.
        ctx.m_objectDeformContext.Reset();
        return;
    }
    // The lease is held in a local so that it lasts past the dispatch and the unbinding, until the
    // method returns.
    D3D11::StructuredBufferLease counter = LeaseEmission(ctx, buffers, shader, m_emissionRate.m_currentValue);
    // During the dispatch the emitter's local transform is the world matrix. The matrices derived
    // from it have to be refreshed after each such change, here and on restoring.
    ctx.m_worldMatrix = m_localTransform;
    ctx.UpdateWorldMatrices();
    // The same three conditions guard the dispatch below, so parameters are set only where it can
    // follow. This step stays ahead of the choice of technique, which depends on what it binds.
    if (counter && buffers.m_respawnList && m_indirectArguments)
        SetEmissionParameters(ctx, buffers, *shader);
    const char* technique = EmissionTechnique(m_spawnMode);
    if (ClampMode(m_spawnMode) == kPolygons)
    {
        // A user's effect may lack the plain technique; the general one serves.
        const char* polygons = PolygonEmissionTechnique(ctx);
        if (shader->GetTechniqueByName(polygons))
            technique = polygons;
    }
    if (counter && buffers.m_respawnList && m_indirectArguments && SelectTechnique(*shader, technique))
    {
        SetWritable(*shader, "RWEMISSIONCOUNTERBUFFER", m_emissionCounter);
        BindEmissionStreams(buffers, *shader);
        m_indirectArguments->UpdateCountBuffer(nullptr);
        // The group count comes from a buffer on the GPU, so the CPU never needs to know how many
        // particles are due.
        shader->DispatchIndirect(ctx, *m_indirectArguments);
    }
    UnbindAll(*shader);
    SetWritable(*shader, "RWEMISSIONCOUNTERBUFFER", nullptr);
    ctx.m_objectDeformContext.Reset();
    // From here on the context is as the caller left it, and this comes before the emission
    // matrices are advanced.
    ctx.m_worldMatrix = saved;
    ctx.UpdateWorldMatrices();
    AdvanceEmissionMatrices(ctx);
}

void ParticleGPUMeshEmitterNode::GenerateAffectorVelocities(RenderContext& ctx, ParticleBufferSet& buffers)
{
    // The pass is skipped only when both influences are negligible. The velocity is compared by
    // magnitude, so -2 still counts, while a negative weight is treated like none.
    if (m_parentTransformWeight.m_currentValue <= kFollowThreshold &&
        std::fabs(m_emissionVelocity.m_currentValue) < kFollowThreshold)
        return;
    if (m_emitterActive.m_currentValue < kActiveThreshold)
        return;
    BaseShader* shader = GetEffect();
    if (!shader)
        return;
    const Core::Matrix saved = ctx.m_worldMatrix;
    // The geometry is resolved and its tables are built again for this pass; nothing is carried
    // over from EmitParticles.
    if (!PrepareSource(ctx, buffers, *shader, m_spawnMode == kPolygons))
    {
        ctx.m_objectDeformContext.Reset();
        return;
    }
    ctx.m_worldMatrix = m_localTransform;
    ctx.UpdateWorldMatrices();
    if (SelectTechnique(*shader, FollowTechnique(m_spawnMode)))
    {
        SetEmissionParameters(ctx, buffers, *shader);
        SetWritable(*shader, "RWVELOCITYTIMEBUFFER", buffers.m_velocityTime);
        SetWritable(*shader, "RWPROPERTYBUFFER", buffers.m_property);
        SetWritable(*shader, "RWCOLOURBUFFER", buffers.m_colour);
        SetWritable(*shader, "RWAFFECTORVELOCITYBUFFER", buffers.m_affectorVelocity);
        // Positions are only read in this pass. The streams bound for writing must not include
        // them, or D3D11 would leave this read slot empty.
        SetReadable(*shader, "POSITIONLIFEBUFFER", buffers.m_positionLife);
        SetFloat(*shader, "PARENTTRANSFORMWEIGHT", m_parentTransformWeight.m_currentValue);
        SetFloat(*shader, "PARENTTRANSFORMRANDOMNESS", m_parentTransformRandomness.m_currentValue);
        SetVector(*shader, "PARENTTRANSFORMLIFECOEFFS",
                  Core::Vector4(m_lifeCoefficients[0], m_lifeCoefficients[1], m_lifeCoefficients[2],
                                m_lifeCoefficients[3]));
        SetFloat(*shader, "TIMEDELTA", buffers.m_timeStep);
        // All slots up to the capacity are covered, not just the living ones. The x extent goes to
        // the shader because large counts are folded into further axes.
        const ShaderStructures::ParticleDispatch groups = ShaderStructures::ParticleDispatchFor(buffers.m_capacity);
        SetUint(*shader, "DISPATCHGROUPCOUNT", groups.x);
        shader->Dispatch(ctx, groups.x, groups.y, groups.z);
    }
    UnbindAll(*shader);
    ctx.m_objectDeformContext.Reset();
    ctx.m_worldMatrix = saved;
    ctx.UpdateWorldMatrices();
    // Reached even if the technique could not be selected, but not from the early returns above,
    // which leave the matrices where they were.
    AdvanceEmissionMatrices(ctx);
}

} // namespace Halvenmark::Fwd
