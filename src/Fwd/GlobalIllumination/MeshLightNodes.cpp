/*
 * Turns one light node into many deferred lights by running a compute effect over the source's
 * polygons, vertices or particles. Submission adds one record to the frame's light list.
 * GenerateLights later brackets a class-specific dispatch between BeginGeneration, which leases
 * and binds the output buffer, and EndGeneration, which unbinds it and either hands it on or gives
 * it back. The source is tried as a mesh first and through DispatchWithoutMesh otherwise. Both
 * light kinds share the vertex and material bindings, and since they write parameters into an
 * effect that other nodes may share, everything is bound anew before each dispatch.
 */
#include "Fwd/GlobalIllumination/MeshLightNodes.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "D3D11/DeviceAccess.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/ObjectDeformContext.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Scenegraph/Objects/LightDescription.h"

namespace Halvenmark::EmbeddedEffectBlob {
// The extern is needed because a const object at namespace scope otherwise has internal linkage
// and would not be found at link time.
extern const uint8_t* const kLightGeneratorShader;
extern const size_t kLightGeneratorShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

// Role numbers of the deform context, as the geometry description keeps
// them from its third slot on.
D3D11::StructuredBuffer* RoleBuffer(const ObjectGeometryDesc& desc, int32_t role)
{
    // Roles count from 1, so role 1 lands on kFirstRoleSlot itself. A role below 1 or past the
    // last slot answers null instead of reading outside m_buffers.
    const int32_t slot = ObjectGeometryDesc::kFirstRoleSlot + role - 1;
    return slot >= ObjectGeometryDesc::kFirstRoleSlot && slot < ObjectGeometryDesc::kBufferSlotCount
               ? desc.m_buffers[slot]
               : nullptr;
}

// What GenerateLights changes in the context and puts back.
class SavedContextState
{
public:
    explicit SavedContextState(RenderContext& ctx)
        : m_ctx(ctx), m_world(ctx.m_worldMatrix), m_deform(ctx.m_objectDeformContext)
    {
        // The members above have already copied the deform state when this body runs, so the
        // source resolves its geometry from a blank deform context rather than from the object
        // that was being drawn.
        ctx.m_objectDeformContext.Reset();
    }
    ~SavedContextState()
    {
        // The world matrix goes back first because UpdateWorldMatrices works from it; the other
        // order would leave the context's derived matrices on the source's transform.
        m_ctx.m_worldMatrix = m_world;
        m_ctx.m_objectDeformContext.CopyFrom(m_deform);
        m_ctx.UpdateWorldMatrices();
    }
    // A copy would restore the context a second time, possibly over later changes.
    SavedContextState(const SavedContextState&) = delete;
    SavedContextState& operator=(const SavedContextState&) = delete;

private:
    RenderContext& m_ctx;
    Core::Matrix m_world;
    ObjectDeformContext m_deform;
};

} // namespace

// ---- Common ------------------------------------------------------------------------------------

MeshLightNode::MeshLightNode(const char* inputName, int32_t connections, int32_t lightType,
                             std::string_view sharedKey)
    : m_sourceInput(inputName, connections), m_generatedLightType(lightType), m_sharedKey(sharedKey)
{
    // Set in the body because the member belongs to the base class. The key stored above is a view
    // and not a copy, so its text must outlive the node; both derived classes pass string
    // literals.
    m_lightType = lightType;
}

MeshLightNode::~MeshLightNode() = default;

// The absolute value is taken after summing, so a negative light still counts: colour (-0.5, 0, 0)
// at brightness 2 gives |-1|. Channels of opposite sign cancel, as (1, -1, 0) sums to 0 and adds
// no record.
bool MeshLightNode::WantsLightRecord() const
{
    const float b = m_brightness.m_currentValue;
    const float sum = m_colourR.m_currentValue * b + m_colourG.m_currentValue * b + m_colourB.m_currentValue * b;
    return std::fabs(sum) > kBlackThreshold && m_sourceInput.GetNumNodes() > 0;
}

void MeshLightNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    if (!HasActiveFlag() || !WantsLightRecord())
        return;
    // Every record starts from this default one, so a field that FillLightRecord leaves alone
    // holds its default value.
    static const Scenegraph::LightDescription kFreshRecord;
    Core::Array<Scenegraph::LightDescription>& list = ctx.m_lightList;
    list.Add(kFreshRecord);
    // The record is filled in place, after it has joined the list, so what is written here is what
    // the renderer finds there.
    FillLightRecord(ctx, rm, list[list.GetCount() - 1]);
}

int32_t MeshLightNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_sourceInput);
    // The base class gets only the room that is left and writes behind the source input, which
    // keeps the source at the front of the list.
    return count + LightNode::GetInputs(out + count, capacity - count);
}

int32_t MeshLightNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    return Scenegraph::LightNode::GetEnvelopes(out, capacity);
}

// The order counts: the base fill comes first and is then partly overwritten. The light takes the
// first source's transform instead of its own, and keeps the base's transform when nothing is
// linked. The direction is updated last so that it follows the final transform.
void MeshLightNode::FillLightRecord(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm,
                                    Scenegraph::LightDescription& record)
{
    LightNode::FillLightRecord(ctx, rm, record);
    record.m_lightType = m_generatedLightType;
    if (const Core::BaseNode* source = m_sourceInput.GetNode(0))
        record.m_transform = source->m_worldMatrix;
    record.UpdateDirection();
}

// A shader set on the node wins over the shared effect. If the shared effect could not be had,
// m_sharedShader stays empty and the next call tries again, so null here need not be permanent.
BaseShader* MeshLightNode::GetGeneratorShader()
{
    if (m_shader)
        return m_shader;
    if (!m_sharedShader && D3D11::GpuDevice())
        m_sharedShader = RenderServices::CurrentBuiltInEffect(m_sharedKey, EmbeddedEffectBlob::kLightGeneratorShader,
                                                              EmbeddedEffectBlob::kLightGeneratorShaderSize);
    return m_sharedShader.Get();
}

D3D11::StructuredBuffer* MeshLightNode::PlaceholderBuffer()
{
    if (!m_placeholder && D3D11::GpuDevice())
    {
        // One element of 16 zero bytes. It is kept only when Create succeeds, so a failed attempt
        // is repeated at the next call, and callers can still receive null.
        const uint32_t zeros[4] = {};
        Core::Ref<D3D11::StructuredBuffer> buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        if (buffer->Create(1, sizeof(zeros), false, false, zeros))
            m_placeholder = buffer;
    }
    return m_placeholder.Get();
}

BaseShader* MeshLightNode::BeginGeneration(RenderContext& ctx, Scenegraph::LightDescription& light,
                                           D3D11::StructuredBufferLease& lights)
{
    BaseShader* shader = GetGeneratorShader();
    RenderManager* renderManager = ctx.m_renderManager;
    DeferredRenderer* renderer = renderManager ? renderManager->GetDeferredRenderer() : nullptr;
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    // The techniques are checked before a buffer is leased, so an effect that lacks one costs
    // nothing and no half-finished set of lights comes out.
    if (!shader || !HasTechniques(*shader) || !renderer || !cache)
        return nullptr;
    // The node's own light, in the layout the shaders use, is the pattern that the generated
    // lights are copied from. It must be set again for each node because the effect may be shared.
    ShaderStructures::DeferredLight own{};
    renderer->BuildDeferredLight(own, light, ctx);
    shader->SetRawParam("CURRENTDEFERREDLIGHT", &own, sizeof(own));
    lights = cache->LeaseStructuredBuffer(kMaxGeneratedLights, sizeof(ShaderStructures::DeferredLight), false, true);
    if (!lights)
        return nullptr;
    // The leased buffer can still hold the records and the count of an earlier user. Clearing both
    // makes the counter start at 0 and equal the number of lights of this run.
    lights->ClearUAVUint(0);
    lights->ResetCounter();
    shader->SetWritable("RWLIGHTBUFFER", lights.Get());
    return shader;
}

D3D11::StructuredBufferLease MeshLightNode::EndGeneration(BaseShader& shader, D3D11::StructuredBufferLease lights,
                                                          bool dispatched)
{
    // Unbound even when nothing ran: D3D11 does not let a resource be read by a shader while it is
    // still bound for writing, and the caller goes on to read these lights.
    shader.SetWritable<D3D11::StructuredBuffer>("RWLIGHTBUFFER", nullptr);
    // Returning an empty lease destroys the parameter, which gives the buffer back to the cache.
    if (!dispatched)
        return {};
    return lights;
}

D3D11::StructuredBufferLease MeshLightNode::GenerateLights(RenderContext& ctx, Scenegraph::LightDescription& light)
{
    D3D11::StructuredBufferLease lights;
    BaseShader* shader = BeginGeneration(ctx, light, lights);
    if (!shader)
        return {};
    bool dispatched = false;
    {
        // The inner block ends before EndGeneration, so the context is restored as soon as the
        // dispatch has been issued, on success and failure alike.
        SavedContextState saved(ctx);
        ObjectGeometryDesc desc;
        if (m_sourceInput.ResolveAnyGeometry(desc, ctx, true))
            dispatched = DispatchMesh(ctx, *shader, desc);
        else
            dispatched = DispatchWithoutMesh(ctx, *shader);
    }
    return EndGeneration(*shader, std::move(lights), dispatched);
}

// No context state is saved here because the geometry arrives resolved, with its own world matrix
// in the description.
D3D11::StructuredBufferLease MeshLightNode::GenerateLightsForMesh(RenderContext& ctx,
                                                                  Scenegraph::LightDescription& light,
                                                                  const ObjectGeometryDesc& desc)
{
    D3D11::StructuredBufferLease lights;
    BaseShader* shader = BeginGeneration(ctx, light, lights);
    if (!shader)
        return {};
    const bool dispatched = DispatchMesh(ctx, *shader, desc);
    return EndGeneration(*shader, std::move(lights), dispatched);
}

void MeshLightNode::BindVertices(RenderContext& ctx, BaseShader& shader, const ObjectGeometryDesc& desc)
{
    D3D11::StructuredBuffer* placeholder = PlaceholderBuffer();
    D3D11::StructuredBuffer* positions = desc.m_buffers[ObjectGeometryDesc::kPositionSlot];
    D3D11::StructuredBuffer* colours = RoleBuffer(desc, ObjectDeformContext::kColourRole);
    const uint32_t stored = positions ? positions->m_elementCount : 0;
    // The stated count is capped by what the buffer stores: 500 stated over 400 stored gives 400.
    // A stated count of 0 means unknown and takes the whole buffer.
    const uint32_t vertices = desc.m_vertexCount > 0 ? std::min(desc.m_vertexCount, stored) : stored;
    shader.SetMatrixParam("MESHWORLD", desc.m_worldMatrix);
    shader.SetUIntParam("NUMMESHVERTICES", vertices);
    // The flag tells the effect whether the count comes from the buffer or from NUMMESHVERTICES;
    // without it the placeholder's zero would look like a real count.
    shader.SetUIntParam("USEVERTEXCOUNTBUFFER", desc.m_vertexCountBuffer ? 1u : 0u);
    shader.SetStructuredBufferParam("VERTEXCOUNTBUFFER",
                                    desc.m_vertexCountBuffer ? desc.m_vertexCountBuffer : placeholder);
    shader.SetStructuredBufferParam("OBJVERTEXBUFFER", positions ? positions : placeholder);
    shader.SetStructuredBufferParam("OBJNORMALBUFFER", RoleBuffer(desc, ObjectDeformContext::kNormalRole));
    shader.SetStructuredBufferParam("OBJUVBUFFER", RoleBuffer(desc, ObjectDeformContext::kUvRole));
    // A colour buffer shorter than the vertices it would colour is not used.
    const bool useColours = colours && colours->m_elementCount >= vertices;
    shader.SetStructuredBufferParam("OBJCOLOURBUFFER", useColours ? colours : placeholder);
    shader.SetUIntParam("MESHUSEVERTEXCOLOURS", useColours ? 1u : 0u);
    shader.SetParam("MESHMATERIALCOLOUR", Core::Vector4(desc.m_materialFactors[0], desc.m_materialFactors[1],
                                                        desc.m_materialFactors[2], desc.m_materialFactors[3]));
    D3D11::Texture* texture = desc.m_materialTexture;
    // Declared outside the branch so that the reference keeps the white texture alive until it has
    // been bound below.
    SharedRef<D3D11::Texture> white;
    if (!texture)
    {
        if (RenderServices* services = ctx.Services())
            white = services->WhiteTexture();
        texture = white.Get();
    }
    shader.SetTextureParam("MESHCOLOURTEXTURE", &texture);
    shader.SetFloatParam("MESHCOLOURTEXTUREWEIGHT", desc.m_materialTexture ? 1.0f : 0.0f);
}

// ---- Area lights ---------------------------------------------------------------------------------

MeshAreaLightNode::MeshAreaLightNode()
    : MeshLightNode("Object Node", Core::kManyLinkInput, kMeshAreaLight, "MeshAreaLightNode/lightGeneratorShader")
{
}

MeshAreaLightNode::~MeshAreaLightNode() = default;

bool MeshAreaLightNode::HasTechniques(BaseShader& shader) const
{
    return shader.GetTechniqueByName(kTechnique) != nullptr;
}

// With a polygon list the count is capped by the list's length. Otherwise three indices make a
// triangle: 300 indices cap a stated 120 primitives at 100. A missing index buffer gives 0, and
// DispatchMesh then does nothing.
uint32_t MeshAreaLightNode::CountPolygons(const ObjectGeometryDesc& desc)
{
    if (desc.m_polygonListBuffer && desc.m_polygonIndexBuffer && desc.m_polygonCount > 0)
        return std::min(desc.m_polygonCount, desc.m_polygonListBuffer->m_elementCount);
    const D3D11::StructuredBuffer* indices = desc.m_buffers[ObjectGeometryDesc::kIndexSlot];
    const uint32_t indexed = indices ? indices->m_elementCount / 3 : 0;
    const uint32_t stated = desc.m_primitiveCount > 0 ? desc.m_primitiveCount : desc.m_triangleCount;
    return std::min(stated > 0 ? stated : desc.m_triangleCount, indexed);
}

bool MeshAreaLightNode::DispatchMesh(RenderContext& ctx, BaseShader& shader, const ObjectGeometryDesc& desc)
{
    const uint32_t polygons = CountPolygons(desc);
    if (polygons == 0 || !desc.m_buffers[ObjectGeometryDesc::kPositionSlot])
        return false;
    BindVertices(ctx, shader, desc);
    // This must stay the same test as in CountPolygons, or the polygon count would belong to the
    // other kind of buffer. When it is false, the index buffer exists, because a count above 0 can
    // then only have come from it.
    const bool listed = desc.m_polygonListBuffer && desc.m_polygonIndexBuffer && desc.m_polygonCount > 0;
    D3D11::StructuredBuffer* placeholder = PlaceholderBuffer();
    shader.SetStructuredBufferParam("POLYGONCOUNTBUFFER", listed ? desc.m_polygonListBuffer : placeholder);
    shader.SetStructuredBufferParam("POLYGONINDEXBUFFER",
                                    listed ? desc.m_polygonIndexBuffer : desc.m_buffers[ObjectGeometryDesc::kIndexSlot]);
    shader.SetStructuredBufferParam("POLYGONMATERIALINDEXBUFFER", placeholder);
    shader.SetUIntParam("POLYGONSARETRIANGLES", listed ? 0u : 1u);
    shader.SetUIntParam("NUMPOLYGONS", polygons);
    if (!SelectTechnique(shader, kTechnique))
        return false;
    shader.Dispatch(ctx, ComputeGroups(polygons), 1, 1);
    return true;
}

// ---- Point lights --------------------------------------------------------------------------------

MeshPointLightNode::MeshPointLightNode()
    : MeshLightNode("Source Node", Core::kSingleLinkInput, kMeshPointLight, "MeshPointLightNode/lightGeneratorShader")
{
    // Lets a particle system be linked although it resolves to no mesh; DispatchWithoutMesh serves
    // that case.
    m_sourceInput.AddAllowedNodeType(kParticleSystemPrime);
}

MeshPointLightNode::~MeshPointLightNode() = default;

bool MeshPointLightNode::HasTechniques(BaseShader& shader) const
{
    // Both techniques are required whatever is linked, since which one runs is decided only after
    // the geometry has been resolved.
    return shader.GetTechniqueByName(kVertexTechnique) && shader.GetTechniqueByName(kParticleTechnique);
}

MeshPointLightNode::ParticleGrid MeshPointLightNode::GetParticleGrid(uint32_t slots)
{
    const ShaderStructures::ParticleDispatch dispatch = ShaderStructures::ParticleDispatchFor(slots);
    return ParticleGrid{dispatch.x, dispatch.y};
}

bool MeshPointLightNode::DispatchMesh(RenderContext& ctx, BaseShader& shader, const ObjectGeometryDesc& desc)
{
    if (!desc.m_buffers[ObjectGeometryDesc::kPositionSlot])
        return false;
    BindVertices(ctx, shader, desc);
    const D3D11::StructuredBuffer* positions = desc.m_buffers[ObjectGeometryDesc::kPositionSlot];
    // The same cap as in BindVertices, so the number of groups dispatched agrees with the
    // NUMMESHVERTICES the effect was given.
    const uint32_t vertices =
        desc.m_vertexCount > 0 ? std::min(desc.m_vertexCount, positions->m_elementCount) : positions->m_elementCount;
    if (vertices == 0 || !SelectTechnique(shader, kVertexTechnique))
        return false;
    shader.Dispatch(ctx, ComputeGroups(vertices), 1, 1);
    return true;
}

bool MeshPointLightNode::DispatchWithoutMesh(RenderContext& ctx, BaseShader& shader)
{
    Core::BaseNode* source = m_sourceInput.GetNode(0);
    // Start times are in hundredths of the context's time unit: a start of 250 at time 4.0 tests
    // the system at its local time 1.5. An inactive system makes no lights.
    if (!source || !source->IsAKindOf(kParticleSystemPrime) ||
        !source->IsActiveAt(ctx.m_time - static_cast<float>(source->m_startTime) * 0.01f))
        return false;
    // The kind number alone does not prove the C++ type, hence the checked cast. The particle
    // buffers belong to the pre-render job, so a system without one has nothing to read.
    auto* system = dynamic_cast<ParticleGPUNode*>(source);
    if (!system || !system->m_preRenderJob)
        return false;
    const ParticleBufferSet& buffers = system->m_preRenderJob->m_buffers;
    return DispatchParticles(ctx, shader, buffers.m_positionLife.Get(), buffers.m_colour.Get(), buffers.m_capacity,
                             system->m_worldMatrix);
}

D3D11::StructuredBufferLease MeshPointLightNode::GenerateLightsForParticles(
    RenderContext& ctx, Scenegraph::LightDescription& light, D3D11::StructuredBuffer* positionLife,
    D3D11::StructuredBuffer* colours, uint32_t slots, const Core::Matrix& world)
{
    D3D11::StructuredBufferLease lights;
    BaseShader* shader = BeginGeneration(ctx, light, lights);
    if (!shader)
        return {};
    const bool dispatched = DispatchParticles(ctx, *shader, positionLife, colours, slots, world);
    return EndGeneration(*shader, std::move(lights), dispatched);
}

bool MeshPointLightNode::DispatchParticles(RenderContext& ctx, BaseShader& shader,
                                           D3D11::StructuredBuffer* positionLife, D3D11::StructuredBuffer* colours,
                                           uint32_t slots, const Core::Matrix& world)
{
    if (!positionLife || !colours)
        return false;
    // Never past the buffers the system holds.
    slots = std::min({slots, positionLife->m_elementCount, colours->m_elementCount});
    if (slots == 0 || !SelectTechnique(shader, kParticleTechnique))
        return false;
    const ParticleGrid grid = GetParticleGrid(slots);
    shader.SetStructuredBufferParam("PARTICLEPOSITIONBUFFER", positionLife);
    shader.SetStructuredBufferParam("PARTICLECOLOURBUFFER", colours);
    shader.SetMatrixParam("MESHWORLD", world);
    shader.SetUIntParam("NUMPARTICLESLOTS", slots);
    // The effect gets the row length with the exact slot count, because a folded grid covers whole
    // groups and can reach past the last slot.
    shader.SetUIntParam("DISPATCHGROUPCOUNT", grid.m_groups);
    shader.Dispatch(ctx, grid.m_groups, grid.m_rows, 1);
    return true;
}

} // namespace Halvenmark::Fwd
