/*
 * Turns the render context's current state into draw elements: each adder takes a pooled slot,
 * snapshots the context into it and appends it to the manager's list for that kind. Slots come
 * back with their old values, so an adder must write whatever a previous user could have left
 * behind. The mesh adder takes its settings from the bound material, while the material and effect
 * adders share one setup routine. Surfaces are registered during the add, and the indices that
 * come back go into the element's own object state. One counter numbers all three kinds in the
 * order of submission.
 */
#include <algorithm>

#include "Base/LogMessage.h"
#include "Core/Math/BoundingBox.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/NodeInterfaces.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderElementDraw.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderMesh.h"
#include "Resource/Material.h"
#include "Resource/SubMaterial.h"

namespace Halvenmark::Fwd {

namespace {

// Sub-materials a mesh element registers at most.
constexpr int32_t kMaxSubMaterials = 16;

// Both arrays hold min x, y, z and then max x, y, z. The input is copied into a box before
// anything is written, so `out` may be the same array as `bounds`.
void TransformBounds(float out[6], const float bounds[6], const Core::Matrix& world)
{
    Core::BoundingBox box(Core::Vector3(bounds[0], bounds[1], bounds[2]),
                          Core::Vector3(bounds[3], bounds[4], bounds[5]));
    Core::BoundingBox transformed;
    Core::TransformBoundingBox(transformed, box, world);
    out[0] = transformed.min.x;
    out[1] = transformed.min.y;
    out[2] = transformed.min.z;
    out[3] = transformed.max.x;
    out[4] = transformed.max.y;
    out[5] = transformed.max.z;
}

// The default `keepLit` serves the blend surface and both effect surfaces; the mesh adder passes
// its object's lit flag for the sub-material surfaces. `bounds` may be null, which the effect
// adder uses for its first surface.
uint32_t RegisterSurface(RenderManager& manager, const HalvenmarkResource::SurfaceProperties& surface,
                         const float* bounds, bool keepLit = true)
{
    return ElementDraw::RegisterSurfaceRecord(manager, surface, bounds, keepLit);
}

// The steps every kind shares before its own.
void CaptureCommon(RenderElement& element, RenderElementState& state, const RenderContext& ctx)
{
    element.m_node = ctx.m_currentNode;
    element.m_renderLayer = ctx.m_currentRenderLayer;
    state.Capture(ctx);
    state.m_surface = ctx.m_surface;
}

// `line` is only the number shown in the message. The mesh adder calls this from two places: a
// count of 3 reaches both, a count of 0 only the second, because the first sits behind a count > 0
// test.
void ReportSubMaterialCount(int line)
{
    Core::LogMessage(Core::Assert, "RenderManager", line, "material->GetNumSubMaterials() == 1").Stream();
}

} // namespace

// The pools are created on the first call and kept, so elements and their storage carry over
// between frames.
RenderElementPools& RenderManager::GetElementPools()
{
    if (!m_elementPools)
        m_elementPools = std::make_unique<RenderElementPools>();
    return *m_elementPools;
}

// Returns null when there is no mesh or the mesh has no bound material, so callers must check
// before setting fields on the result.
MeshRenderElement* RenderManager::AddMeshRenderElement(RenderContext& ctx, RenderMesh* mesh)
{
    if (!mesh)
        return nullptr;
    HalvenmarkResource::Material* material = mesh->GetBoundMaterial();
    if (!material)
        return nullptr;

    // Taken only after both null checks, so a rejected mesh uses up no slot.
    MeshRenderElement* element = GetElementPools().m_mesh.Take();
    element->m_mesh = mesh;
    CaptureCommon(*element, element->m_state, ctx);

    const ElementObjectState& objectState = element->m_state.m_objectState;
    const float grow = objectState.GetGrowTime();
    const float growBack = objectState.GetGrowBackTime();
    const float start = mesh->m_fertilizerMin;
    const float end = mesh->m_fertilizerMax;
    // Example with start 10 and end 20: grow 15 gives 1, grow 5 gives 0. Grow 25 gives 0 while
    // growBack is 0, but 1 once growBack is 12. The 0.001 slack makes grow 10 count as started and
    // grow 20 as finished. The deform context's flag forces 1 whatever the times are.
    element->m_fertilizer = ((grow > start - 0.001f && (grow < end - 0.001f || (growBack > start && growBack > 0.0f))) ||
                             element->m_state.m_deformContext.m_useFertilizer)
                                ? 1
                                : 0;

    const float meshBounds[6] = {mesh->m_boundsMin[0], mesh->m_boundsMin[1], mesh->m_boundsMin[2],
                                 mesh->m_boundsMax[0], mesh->m_boundsMax[1], mesh->m_boundsMax[2]};
    TransformBounds(element->m_worldBounds, meshBounds, ctx.m_worldMatrix);

    element->m_normalMapMode = material->m_normalMapMode > 0 ? material->m_normalMapMode : 0;
    element->m_alphaMode = material->m_alphaMode;
    element->m_shader = material->GetShader();

    const int32_t subMaterialCount = material->GetNumSubMaterials();
    if (subMaterialCount > 0)
    {
        if (subMaterialCount != 1)
            ReportSubMaterialCount(1179);
        // The first sub-material's modes replace the material's own, which stay in use only when
        // there are no sub-materials.
        const HalvenmarkResource::SubMaterial* first = material->GetSubMaterial(0);
        element->m_alphaMode = first->m_surface.m_alphaMode;
        element->m_normalMapMode = first->m_surface.m_normalMapMode;
    }

    element->m_cloneInstances = ctx.m_cloneInstance;
    element->m_vertexAnimation = ctx.m_vertexAnimation;
    element->m_frameRateRandomness = ctx.m_frameRateRandomness;
    element->m_enabled = ctx.m_drawFlag;
    element->m_elementBase = 0;
    element->m_variantValue = 0;
    element->m_castsShadows = objectState.GetCastShadows();
    element->m_lit = objectState.GetLit() != 0;
    element->m_orderIndependent = m_orderIndependentTransparency ? 1 : 0;

    // Clones are culled on the GPU; the objects after this one test their own
    // bounds again once the context's state is reset.
    if (ctx.m_cloneInstance.m_transformBuffer)
    {
        Scenegraph::ObjectRenderState& contextState = ctx.m_objectRenderState;
        // Clears byte 2 of the word, the frustum test flag: 0x01010101 becomes 0x01000101. The
        // element's snapshot was taken earlier, so this changes the context alone, and elements
        // added before the state is reset capture the cleared flag.
        contextState.m_words[ElementObjectState::kFlagsWord0] &= ~(0xFFu << 16);
    }

    // Zeroed first so that a reused slot does not show its previous bindings when the context has
    // no list. Entries past the count may be stale, so readers must stop at it.
    element->m_streamBindingCount = 0;
    if (const auto* bindings = static_cast<const StreamBindingList*>(ctx.m_streamBindingList))
    {
        const int32_t count = std::min(bindings->m_entries.GetCount(), MeshRenderElement::kMaxStreamBindings);
        for (int32_t i = 0; i < count; ++i)
        {
            // A copy, so the clamp below leaves the context's list as it was. The name is copied
            // as a pointer, and its string must outlive the element's draws.
            StreamBindingEntry entry = bindings->m_entries[i];
            // Keeps the count within m_values: 7 becomes 4 and -1 becomes 0.
            entry.m_valueCount = std::clamp(entry.m_valueCount, 0, StreamBindingEntry::kMaxValues);
            element->m_streamBindings[i] = entry;
        }
        element->m_streamBindingCount = count;
    }

    if (subMaterialCount != 1)
        ReportSubMaterialCount(1221);

    // Saved before the loop because the first pass overwrites m_lit with the object and
    // sub-material flags combined. Reading m_lit inside the loop would let sub-material 0 decide
    // the lighting of the later ones.
    const bool objectLit = element->m_lit;
    for (int32_t i = 0; i < std::min(subMaterialCount, kMaxSubMaterials); ++i)
    {
        const HalvenmarkResource::SubMaterial* subMaterial = material->GetSubMaterial(i);
        if (!subMaterial)
            continue;
        // Up to 16 sub-materials are registered, but only index 0 is stored in the element; the
        // rest of the body is for that one.
        const uint32_t index = RegisterSurface(*this, subMaterial->m_surface, element->m_worldBounds, objectLit);
        if (i != 0)
            continue;
        ElementObjectState& state = element->m_state.m_objectState;
        state.SetMaterialIndex(static_cast<int32_t>(index));
        // Object and sub-material must both allow shadows, and likewise lighting below. If
        // sub-material 0 is missing, the object's flags set earlier stand.
        element->m_castsShadows = (state.GetCastShadows() && subMaterial->m_surface.m_castsShadows) ? 1 : 0;
        element->m_lit = state.GetLit() && subMaterial->m_surface.m_lit;
        if (subMaterial->m_blendTexture)
        {
            element->m_state.m_surface2 = subMaterial->m_blendSurface;
            const uint32_t index2 = RegisterSurface(*this, subMaterial->m_blendSurface, element->m_worldBounds);
            state.SetMaterialIndex2(static_cast<int32_t>(index2));
            state.m_materialSelectTexture = subMaterial->m_blendTexture;
            state.SetFloat(ElementObjectState::kThresholdWord, subMaterial->m_blendThreshold);
            state.SetFloat(ElementObjectState::kHardnessWord, subMaterial->m_blendSharpness);
            state.SetFalloffTransform(subMaterial->m_blendFalloffTransform);
            state.SetFloat(ElementObjectState::kFalloffPowerWord, subMaterial->m_blendFalloffPower);
            state.m_words[ElementObjectState::kFalloffModeWord] =
                static_cast<uint32_t>(subMaterial->m_blendFalloffEnabled);
        }
    }

    // The list stores a pointer to the pooled slot, whose address stays fixed as the pool grows.
    // After the pool is reset the slot can be refilled, so list entries must not be used beyond
    // that point.
    element->m_submissionIndex = m_elementCounter++;
    m_meshElements.Add(element);
    return element;
}

namespace {

// Shared first half of the material and effect adders. The element is not yet in any list: the
// caller still has to set the shader, transparency, modes, frustum test and shadow flags, register
// the surfaces and append it.
EffectRenderElement* TakeEffectElement(RenderManager& manager, RenderContext& ctx, BaseGeometry* geometry)
{
    EffectRenderElement* element = manager.GetElementPools().m_effect.Take();
    CaptureCommon(*element, element->m_state, ctx);
    element->m_cloneInstances = ctx.m_cloneInstance;

    // A callback-only element draws wherever its callback puts it, so its
    // box is a wide slab about the origin.
    static constexpr float kNoGeometryBounds[6] = {-1000.0f, -1000.0f, -10.0f, 1000.0f, 1000.0f, 10.0f};
    // The local box is kept beside the world box because surface registration uses it later. Both
    // are copies, so later changes to the geometry's bounds do not reach this element.
    std::copy_n(geometry ? geometry->m_bounds : kNoGeometryBounds, 6, element->m_localBounds);
    TransformBounds(element->m_worldBounds, element->m_localBounds, ctx.m_worldMatrix);

    element->m_geometry = geometry;
    element->m_callback = nullptr;
    element->m_callbackData = nullptr;
    element->m_technique = nullptr;
    element->m_techniqueName = nullptr;
    element->m_indirectArguments = nullptr;
    element->m_indexCountBuffer = nullptr;
    // Parameters and pass techniques are added by callers on the returned element, so the previous
    // user's must be dropped here.
    element->m_parameters.Clear();
    element->m_passTechniqueCount = 0;
    element->m_startVertex = -1;
    element->m_vertexCount = -1;
    element->m_sortLayer = 0.0f;
    element->m_variantValue = 0;
    // Reduced to 0 or 1 because the field is a single byte; a value such as 256 stored directly
    // would become 0.
    element->m_enabled = ctx.m_drawFlag != 0 ? 1 : 0;
    // Starts unlit whatever the captured object state says; a caller that wants lighting sets it
    // on the returned element.
    element->m_lit = false;
    element->m_fertilizer = 0;
    element->m_shadowOnly = 0;
    element->m_sortByDistance = 1;
    element->m_noDepth = 0;
    return element;
}

// The first surface (grown by `firstBounds` when given) and, with a
// material-select texture, the second (grown by the local bounds).
void RegisterEffectSurfaces(RenderManager& manager, RenderContext& ctx, EffectRenderElement& element,
                            const float* firstBounds)
{
    ElementObjectState& state = element.m_state.m_objectState;
    state.SetMaterialIndex(static_cast<int32_t>(RegisterSurface(manager, element.m_state.m_surface, firstBounds)));
    if (state.m_materialSelectTexture)
    {
        // Read from the live context, not the snapshot, so this must run before the context moves
        // on to another object.
        element.m_state.m_surface2 = ctx.m_surface2;
        state.SetMaterialIndex2(
            static_cast<int32_t>(RegisterSurface(manager, element.m_state.m_surface2, element.m_localBounds)));
    }
}

} // namespace

// The modes come from the captured surface, but m_transparent starts at 0 even for a blended alpha
// mode. IsTransparent reads only that flag, so callers set it themselves.
EffectRenderElement* RenderManager::AddMaterialRenderElement(RenderContext& ctx, BaseGeometry* geometry,
                                                             Shader* uberShader)
{
    EffectRenderElement* element = TakeEffectElement(*this, ctx, geometry);
    element->m_uberShader = uberShader;
    element->m_effectShader = nullptr;
    element->m_transparent = 0;
    element->m_normalMapMode = element->m_state.m_surface.m_normalMapMode;
    element->m_alphaMode = element->m_state.m_surface.m_alphaMode;
    // Callers that want their bounds tested set this after the call; a
    // reused slot must not carry the previous user's choice.
    element->m_frustumTest = 0;
    element->m_castsShadows = 0;
    element->m_orderIndependent = m_orderIndependentTransparency ? 1 : 0;
    RegisterEffectSurfaces(*this, ctx, *element, element->m_localBounds);
    element->m_submissionIndex = m_elementCounter++;
    m_effectElements.Add(element);
    return element;
}

// Starts transparent, frustum tested and shadow casting, and ignores the surface's alpha and
// normal map modes. The first surface is registered without bounds, though a second one still uses
// the local box.
EffectRenderElement* RenderManager::AddEffectRenderElement(RenderContext& ctx, BaseGeometry* geometry,
                                                           BaseShader* effectShader)
{
    EffectRenderElement* element = TakeEffectElement(*this, ctx, geometry);
    element->m_uberShader = nullptr;
    element->m_effectShader = effectShader;
    element->m_transparent = 1;
    element->m_normalMapMode = 0;
    element->m_alphaMode = 0;
    element->m_frustumTest = 1;
    element->m_castsShadows = 1;
    element->m_orderIndependent = 0;
    RegisterEffectSurfaces(*this, ctx, *element, nullptr);
    element->m_submissionIndex = m_elementCounter++;
    m_effectElements.Add(element);
    return element;
}

GPUParticleRenderElement* RenderManager::AddGPUParticleRenderElement(RenderContext& ctx,
                                                                     ParticleElementSource* renderNode)
{
    GPUParticleRenderElement* element = GetElementPools().m_particle.Take();
    CaptureCommon(*element, element->m_state, ctx);
    element->m_renderNode = renderNode;
    // Replaces the node CaptureCommon took from the context, so it must come after that call.
    // Without a render node the element belongs to no node and sorts in layer 0.
    element->m_node = renderNode ? renderNode->GetElementNode() : nullptr;
    element->m_transparent = 1;
    element->m_sortLayer = renderNode ? renderNode->GetSortLayer() : 0.0f;
    element->m_submissionIndex = m_elementCounter++;
    m_particleElements.Add(element);
    return element;
}

} // namespace Halvenmark::Fwd
