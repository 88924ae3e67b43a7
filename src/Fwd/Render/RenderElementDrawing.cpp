/*
 * Runs each element's draw from setting up the shared RenderContext to cleaning it up. The
 * element's state goes into the context first, because the variant choice, the bindings and the
 * view loop all read it from there. Mesh and effect draws then walk their planned views, and
 * clones take their instance counts from GPU buffers; an effect draw can also run a callback
 * first, or capture its triangles with a compute dispatch. Scope-bound records put back the
 * lightmap, topology and render targets, while FinishDraw clears the clones, eye and deform state
 * and puts the matrices back. Particle elements take a shorter path and leave the drawing to their
 * node.
 */
#include "Core/Math/BoundingBox.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/ShaderParam.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/NodeInterfaces.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderElementDraw.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderMesh.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Shader.h"
#include "Resource/Material.h"

// The draws of the three element kinds: each puts its snapshot back into
// the context, picks its shader and technique for the pass, binds the
// states its surface asks for and draws once per visible view, with the
// clone instances culled on the GPU where it has any.

namespace Halvenmark::Fwd {

// The draws name the shared draw steps (ElementDraw) inside their bodies: a
// directive at namespace scope would reach every source compiled after this
// one in the same batch.

namespace {

constexpr int32_t kSceneTriangles = ElementPass::kSceneTriangles;
constexpr int32_t kGBufferPass = RenderPassId::kGBuffer;

void SetMaterialIndex(RenderContext& ctx, uint32_t index)
{
    // Call this after the element's object state is in the context, since restoring that state
    // overwrites the whole word set, this index included.
    ctx.m_objectRenderState.m_words[ObjectStateWord::kMaterialIndex] = index;
}

// The draw's context state back as the draw found it, for the members a
// draw changes only for its own duration.
// An element's draw hands its own lightmap to the shader; the context keeps
// the one it held, so that nodes submitting after a draw capture theirs.
class KeepLightmap
{
public:
    // Construct it before RestoreState, which brings in the element's lightmap; built later, it
    // would save that one instead of the context's.
    explicit KeepLightmap(RenderContext& ctx)
        : m_ctx(ctx), m_lightmap(ctx.m_lightmapTexture), m_lightmapIsLight(ctx.m_lightmapIsLight)
    {
    }
    ~KeepLightmap()
    {
        m_ctx.m_lightmapTexture = m_lightmap;
        m_ctx.m_lightmapIsLight = m_lightmapIsLight;
    }
    KeepLightmap(const KeepLightmap&) = delete;
    KeepLightmap& operator=(const KeepLightmap&) = delete;

private:
    RenderContext& m_ctx;
    // A plain pointer that takes no reference here, so the texture has to outlive the draw.
    D3D11::Texture* m_lightmap;
    bool m_lightmapIsLight;
};

void FinishDraw(RenderContext& ctx, const ElementDraw::SavedView& saved)
{
    // Also covers an effect draw without a manager, where the clones are put into the context
    // directly and no ViewInstances clears them.
    ctx.m_cloneInstance.Reset();
    ctx.m_currentEye = 0;
    saved.Restore(ctx);
    // Has to follow Restore, which puts back only the matrices this product is built from; the
    // other way round, the last view's product would stay in the context.
    ctx.UpdateViewProjection();
    ctx.m_objectDeformContext.Reset();
}

} // namespace

ShaderVariant* RenderManager::SelectElementVariant(RenderContext& ctx, RenderManager* renderManager,
                                                   Shader* uberShader, int32_t passKind, bool deformed,
                                                   bool fertilizer, bool lit, int32_t normalMapMode,
                                                   int32_t alphaMode, int32_t instancing, int32_t variantValue,
                                                   bool hasSpecularMap, bool hasDiffuseMap, bool hasDisplacementMap,
                                                   bool hasRoughnessMap)
{
    // Callers treat a null variant as nothing to draw with, so a missing uber-shader or manager
    // ends there without an error.
    if (!uberShader || !renderManager)
        return nullptr;
    // Lighting needs something to light with, and only the standard view
    // shows it.
    const bool lighting = lit && (ctx.m_lightList.GetCount() > 0 || ctx.m_environmentMaps.GetCount() > 0) &&
                          renderManager->m_standardView && renderManager->m_lightingEnabled;
    // Tessellation is read from the context at this point, so a pass that switches it off has to
    // do so before the call, as both draws do.
    return uberShader->SelectVariant(ctx, *renderManager, deformed, fertilizer, lighting, normalMapMode, alphaMode,
                                     instancing, static_cast<uint32_t>(variantValue),
                                     ctx.m_objectDeformContext.m_tessellate != 0, hasSpecularMap, hasDiffuseMap,
                                     hasDisplacementMap, hasRoughnessMap, ElementDraw::IsVoxelPass(passKind));
}

// ---- Mesh elements -------------------------------------------------------------

void MeshRenderElement::Draw(RenderContext& ctx, RenderManager* renderManager, int32_t passKind)
{
    using namespace ElementDraw;
    // Only the mesh's own material decides; an override alone does not.
    if (!m_mesh || !m_mesh->m_material)
        return;
    // Read before RestoreState and written back at the end, so a change to the view count during
    // the draw does not reach the next element.
    const int32_t viewCountAtStart = ctx.m_viewSet.m_viewCount;
    const KeepLightmap keepLightmap(ctx);
    RestoreState(ctx, renderManager);
    // The mesh sets the offset outright from its own base, whereas an effect capture adds to the
    // running one.
    ctx.m_sceneTriangleIndexOffset = static_cast<int32_t>(m_elementBase);
    // Sits between the restore, which can bring tessellation back, and the variant choice, which
    // reads it.
    if (ClearsTessellation(passKind))
        ctx.m_objectDeformContext.m_tessellate = 0;

    const bool deformed = ctx.m_objectDeformContext.m_gpuDeformed != 0;
    const ViewPlan plan = PlanViews(ctx, *this, passKind);
    // Taken after RestoreState, so EnterView starts every view from the view matrix this element
    // left in the context.
    const SavedView saved(ctx);

    const SurfaceMaps maps = GetSurfaceMaps(ctx.m_surface);
    ShaderVariant* variant = RenderManager::SelectElementVariant(
        ctx, renderManager, m_shader, passKind, deformed, m_fertilizer != 0, m_lit, m_normalMapMode, m_alphaMode,
        InstancingMode(m_cloneInstances), m_variantValue, maps.m_specular, maps.m_diffuse, maps.m_displacement,
        maps.m_roughness);
    // A failure at either step leaves the technique null, which skips the drawing but still
    // reaches the clean-up below.
    BaseShader* shader = variant ? variant->m_shader.Get() : nullptr;
    D3D11::ShaderTechnique* technique = shader ? variant->GetTechniqueForPass(passKind) : nullptr;
    if (technique)
    {
        shader->SetTechnique(technique);
        // The manager is dereferenced without a test because a technique implies one:
        // SelectElementVariant returns no variant for a null manager.
        BindRenderState(ctx, *renderManager, *shader, DrawKind::kMesh, passKind);
        const float bounds[6] = {m_mesh->m_boundsMin[0], m_mesh->m_boundsMin[1], m_mesh->m_boundsMin[2],
                                 m_mesh->m_boundsMax[0], m_mesh->m_boundsMax[1], m_mesh->m_boundsMax[2]};
        // The cull tests the mesh's undeformed box, and GPU deformation can move vertices out of
        // it, so a deformed mesh draws all its clones. The capture pass keeps them all as well.
        const bool cull = passKind != kSceneTriangles && !deformed;
        // With three views and a mask of binary 101, views 0 and 2 draw and view 1 is skipped.
        for (int32_t view = 0; view < plan.m_views; ++view)
        {
            if (!plan.DrawsView(view))
                continue;
            if (plan.m_multiView)
                EnterView(ctx, saved, view, DrawKind::kMesh);
            // Lives for one pass of the loop: its destructor releases the survivors and clears the
            // context's clones, so the next view culls the full set again.
            ViewInstances instances;
            instances.Begin(ctx, *renderManager, m_cloneInstances, bounds, cull);
            if (plan.m_multiView)
                ApplyView(ctx, view);
            if (passKind == kSceneTriangles)
                m_mesh->DispatchPerTriangle(shader, ctx);
            else if (ctx.m_cloneInstance.m_transformBuffer)
                m_mesh->RenderIndirect(shader, ctx, ctx.m_cloneInstance.m_countBuffer);
            else
                m_mesh->Render(shader, ctx);
        }
    }

    FinishDraw(ctx, saved);
    ctx.m_viewSet.m_viewCount = viewCountAtStart;
    // Cleared so that whatever draws next does not inherit this mesh's animation.
    ctx.m_vertexAnimation = nullptr;
}

// ---- Effect elements -----------------------------------------------------------

namespace {

// What ChooseEffectShader found. Either pointer may be null even when it returns true, because a
// callback can run without them, so the caller tests both.
struct EffectChoice
{
    BaseShader* m_shader = nullptr;
    D3D11::ShaderTechnique* m_technique = nullptr;
};

// The shader and technique of the pass, first rule that applies; false when
// the element's uber-shader has no variant (with a shader) to draw with.
bool ChooseEffectShader(EffectRenderElement& element, RenderContext& ctx, RenderManager* renderManager,
                        int32_t passKind, EffectChoice& choice)
{
    using namespace ElementDraw;
    // A technique set on the element serves every pass; passKind is not looked at.
    if (element.m_technique)
    {
        choice = {element.m_effectShader, element.m_technique};
        return true;
    }
    if (element.m_passTechniqueCount > 0)
    {
        // A pass no pair names gets a null technique but still returns true, so the element's
        // callback runs all the same.
        choice = {element.m_effectShader, FindPassTechnique(element, passKind)};
        return true;
    }
    if (element.m_uberShader)
    {
        // Capture asks for the deformed variant even of an undeformed element.
        // CaptureSceneTriangles matches this by pointing the deformed vertices at the undeformed
        // ones when there are none.
        const bool deformed = ctx.m_objectDeformContext.m_gpuDeformed != 0 || passKind == kSceneTriangles;
        const SurfaceMaps maps = GetSurfaceMaps(ctx.m_surface);
        ShaderVariant* variant = RenderManager::SelectElementVariant(
            ctx, renderManager, element.m_uberShader, passKind, deformed, element.m_fertilizer != 0, element.m_lit,
            element.m_normalMapMode, element.m_alphaMode, InstancingMode(element.m_cloneInstances),
            element.m_variantValue, maps.m_specular, maps.m_diffuse, maps.m_displacement, maps.m_roughness);
        if (!variant || !variant->m_shader)
            return false;
        choice.m_shader = variant->m_shader.Get();
        // A named technique wins over the pass's own, so such an element uses the same technique
        // in every pass.
        choice.m_technique = element.m_techniqueName ? choice.m_shader->GetTechniqueByName(element.m_techniqueName)
                                                     : variant->GetTechniqueForPass(passKind);
        return true;
    }
    // The last rule uses the element's own shader. Without a technique name the technique stays
    // null, and then only a callback makes the element drawable.
    choice.m_shader = element.m_effectShader;
    if (choice.m_shader && element.m_techniqueName)
        choice.m_technique = choice.m_shader->GetTechniqueByName(element.m_techniqueName);
    return true;
}

void ApplyParameters(const EffectRenderElement& element, BaseShader* shader)
{
    // Applied in list order, so of two entries for the same parameter the later one stays.
    for (int32_t i = 0; i < element.m_parameters.GetCount(); ++i)
        element.m_parameters[i].Apply(shader);
}

// The geometry's draw state for this element: patches while tessellating,
// the element's vertex range; the topology goes back after the draw, the
// range stays.
class GeometryPreparation
{
public:
    // The initialiser saves the topology before the body can change it, and the destructor puts
    // that value back.
    GeometryPreparation(BaseGeometry& geometry, const EffectRenderElement& element, const RenderContext& ctx)
        : m_geometry(geometry), m_topology(geometry.m_topology)
    {
        if (ctx.m_objectDeformContext.m_tessellate)
            geometry.m_topology = kPatchListTopology;
        // Only -1 means keep the geometry's own value. A start of 0 is a real start, and a count
        // of 0 is taken as given.
        if (element.m_startVertex != -1)
            geometry.m_startVertex = static_cast<uint32_t>(element.m_startVertex);
        if (element.m_vertexCount != -1)
            geometry.m_vertexCount = static_cast<uint32_t>(element.m_vertexCount);
    }
    ~GeometryPreparation() { m_geometry.m_topology = m_topology; }
    GeometryPreparation(const GeometryPreparation&) = delete;
    GeometryPreparation& operator=(const GeometryPreparation&) = delete;

private:
    static constexpr uint32_t kPatchListTopology = 35;

    BaseGeometry& m_geometry;
    uint32_t m_topology;
};

// Draws into the colour targets bound now without the depth target, for
// the life of the record.
class NoDepthTargets
{
public:
    explicit NoDepthTargets(bool active)
    {
        RenderServices* services = RenderServices::Current();
        if (!active || !services)
            return;
        D3D11::RenderTargetStack& stack = services->TargetStack();
        // Starts out all null, so with an empty stack the push carries no colour targets and a
        // count of 0.
        D3D11::RenderTarget* targets[D3D11::RenderTargetStackEntry::kMaxTargets] = {};
        uint32_t count = 0;
        if (const D3D11::RenderTargetStackEntry* top = stack.GetTop())
        {
            count = top->count;
            for (uint32_t i = 0; i < count; ++i)
                targets[i] = top->targets[i];
        }
        // The same colour targets go on the stack again with a null depth target, so the draws
        // neither test nor write depth. The result is kept because after a failed push the
        // destructor must not pop an entry that belongs to someone else.
        m_pushed = stack.Push(targets, count, nullptr, false);
        if (m_pushed)
            stack.Apply();
    }
    ~NoDepthTargets()
    {
        RenderServices* services = RenderServices::Current();
        if (!m_pushed || !services)
            return;
        D3D11::RenderTargetStack& stack = services->TargetStack();
        stack.Pop();
        // Popping changes only the stack, so the entry below has to be applied to be bound again;
        // an emptied stack has nothing to apply.
        if (stack.GetDepth() > 0)
            stack.Apply();
    }
    NoDepthTargets(const NoDepthTargets&) = delete;
    NoDepthTargets& operator=(const NoDepthTargets&) = delete;

private:
    bool m_pushed = false;
};

// The indirect arguments of an instanced draw of the culled clones: the
// instance count stays on the GPU.
D3D11::DrawIndirectArgumentBuffer* GenerateCloneArguments(RenderManager& manager, const EffectRenderElement& element,
                                                          const BaseGeometry& geometry,
                                                          const CloneInstanceBuffers& clones)
{
    // Picks the argument buffer and the generator call together. Direct3D's indexed and plain
    // indirect draws lay out their arguments differently, so the two must agree.
    const bool indexed = geometry.m_indexBuffer != nullptr;
    D3D11::DrawIndirectArgumentBuffer* arguments =
        indexed ? manager.m_drawIndexedArguments.Get() : manager.m_drawArguments.Get();
    D3D11::GenerateDrawCall* generator = manager.m_drawCallGenerator.Get();
    // Null sends the caller on to its other ways of drawing.
    if (!arguments || !generator)
        return nullptr;
    // The element's own count buffer goes first, since the number of indices per clone is then
    // known only on the GPU.
    if (element.m_indexCountBuffer)
    {
        if (indexed)
            generator->GenerateDrawIndexedInstancedIndexCountBuffer(arguments, clones.m_countBuffer,
                                                                    element.m_indexCountBuffer);
        else
            generator->GenerateDrawInstancedIndexCountBuffer(arguments, clones.m_countBuffer,
                                                             element.m_indexCountBuffer);
        return arguments;
    }
    // Indices for one clone: a triangle list of 200 primitives gives 3 * 200 = 600. The topology
    // read here is the one GeometryPreparation has set, so it is the patch list while
    // tessellating.
    const uint32_t perInstance = BaseGeometry::IndicesPerPrimitive(geometry.m_topology) * geometry.m_primitiveCount;
    if (indexed)
        generator->GenerateDrawIndexedInstanced(arguments, clones.m_countBuffer, perInstance);
    else
        generator->GenerateDrawInstanced(arguments, clones.m_countBuffer, perInstance);
    return arguments;
}

// Scene-triangle capture: one thread per triangle, written after the
// triangles captured before.
void CaptureSceneTriangles(RenderContext& ctx, BaseShader& shader, const BaseGeometry& geometry)
{
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    // Gives the capture vertices to read when nothing deformed the element. FinishDraw resets the
    // deform context, so the substitute lasts only for this draw.
    if (!deform.m_deformedVertices)
        deform.m_deformedVertices = deform.m_undeformedVertices;
    const uint32_t triangles = geometry.m_primitiveCount;
    // The dispatch runs whole groups: 100 triangles take 2 groups, or 128 threads, so the shader
    // needs the real count to leave the last 28 idle. A shader without the parameter is dispatched
    // all the same.
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("NUMTRIANGLES"))
        param->Set(triangles);
    shader.Dispatch(ctx, ElementDraw::CaptureGroupCount(triangles), 1, 1);
    // Moves on only after the dispatch, which still needs the old offset: starting at 500, 100
    // triangles leave it at 600.
    ctx.m_sceneTriangleIndexOffset += static_cast<int32_t>(triangles);
}

void DrawEffectViews(EffectRenderElement& element, RenderContext& ctx, RenderManager* renderManager,
                     const ElementDraw::ViewPlan& plan, const ElementDraw::SavedView& saved, BaseShader& shader)
{
    using namespace ElementDraw;
    // The caller has already checked that the geometry exists.
    BaseGeometry& geometry = *element.m_geometry;
    // Built outside the loop, so the targets change once for all views and come back after the
    // last one.
    const NoDepthTargets noDepth(element.m_noDepth != 0);
    const bool cull = ctx.m_objectDeformContext.m_gpuDeformed == 0 && renderManager;
    for (int32_t view = 0; view < plan.m_views; ++view)
    {
        if (!plan.DrawsView(view))
            continue;
        ctx.m_currentView = view;
        if (plan.m_multiView)
            EnterView(ctx, saved, view, DrawKind::kEffect);
        ViewInstances instances;
        if (renderManager)
            instances.Begin(ctx, *renderManager, element.m_cloneInstances, element.m_localBounds, cull);
        else
            ctx.m_cloneInstance = element.m_cloneInstances;
        if (plan.m_multiView)
            ApplyView(ctx, view);

        D3D11::DrawIndirectArgumentBuffer* cloneArguments = nullptr;
        // Has to follow Begin, because the arguments take their instance count from whichever
        // clone set the context now holds.
        if (ctx.m_cloneInstance.m_transformBuffer && renderManager)
            cloneArguments = GenerateCloneArguments(*renderManager, element, geometry, ctx.m_cloneInstance);
        // Generated clone arguments come first, then the element's own indirect buffer, then a
        // direct draw.
        if (cloneArguments)
            geometry.DrawIndirect(ctx, &shader, nullptr, cloneArguments);
        else if (element.m_indirectArguments)
            geometry.DrawIndirect(ctx, &shader, nullptr, element.m_indirectArguments);
        else
            geometry.Draw(ctx, &shader);
    }
}

} // namespace

void EffectRenderElement::Draw(RenderContext& ctx, RenderManager* renderManager, int32_t passKind)
{
    using namespace ElementDraw;
    // Taken before RestoreState, so it holds the caller's matrices. The later copy, saved, holds
    // the element's and feeds EnterView; every way out passes this one to FinishDraw.
    const SavedView outer(ctx);
    const KeepLightmap keepLightmap(ctx);
    RestoreState(ctx, renderManager);
    if (ClearsTessellation(passKind))
        ctx.m_objectDeformContext.m_tessellate = 0;
    // Follows the restore, so it registers the element's surface and the index is not overwritten.
    if (passKind == kGBufferPass && renderManager)
        SetMaterialIndex(ctx, RegisterSurfaceRecord(*renderManager, ctx.m_surface, m_worldBounds));

    const ViewPlan plan = PlanViews(ctx, *this, passKind);
    const SavedView saved(ctx);
    EffectChoice choice;
    if (!ChooseEffectShader(*this, ctx, renderManager, passKind, choice))
    {
        FinishDraw(ctx, outer);
        return;
    }
    BaseShader* shader = choice.m_shader;
    D3D11::ShaderTechnique* technique = choice.m_technique;
    // This first round of binding lets a callback find the matrices, parameters and render state
    // already in place.
    if (shader && (technique || m_callback))
    {
        ctx.UpdateWorldMatrices();
        ApplyParameters(*this, shader);
        if (technique)
            shader->SetTechnique(technique);
        if (renderManager)
            BindRenderState(ctx, *renderManager, *shader, DrawKind::kEffect, passKind);
    }
    // A callback alone makes the element drawable, so it can be called with a null shader.
    const bool drawable = (shader && technique) || m_callback;
    // Returning false ends the draw here; returning true lets the element's geometry draw follow.
    if (drawable && m_callback && !m_callback(m_callbackData, this, ctx, renderManager, passKind, shader))
    {
        FinishDraw(ctx, outer);
        return;
    }
    if (drawable && shader)
    {
        // The callback received the context and the shader and may have changed both, so the
        // matrices, parameters, technique and lighting are set again before the geometry draws.
        ctx.UpdateWorldMatrices();
        ApplyParameters(*this, shader);
        if (technique)
            shader->SetTechnique(technique);
        if (renderManager)
            BindLighting(ctx, *renderManager, *shader);
        shader->SetParam("VERTEXBASEINDEX", static_cast<int32_t>(0));
        shader->SetParam("SOURCEVERTEXINDEXBUFFERACTIVE", static_cast<int32_t>(0));
        if (m_geometry)
        {
            // Covers both branches below, and the topology goes back when this block ends.
            const GeometryPreparation preparation(*m_geometry, *this, ctx);
            // Capture bypasses the view loop and dispatches once, however many views the context
            // holds.
            if (passKind == kSceneTriangles)
                CaptureSceneTriangles(ctx, *shader, *m_geometry);
            else
                DrawEffectViews(*this, ctx, renderManager, plan, saved, *shader);
        }
    }
    FinishDraw(ctx, outer);
}

// ---- GPU particle elements -----------------------------------------------------

void GPUParticleRenderElement::Draw(RenderContext& ctx, RenderManager* renderManager, int32_t passKind)
{
    using namespace ElementDraw;
    if (!m_renderNode)
        return;
    const SavedView saved(ctx);
    // Takes the transform, object state and surface from the snapshot one by one, where the other
    // two kinds call RestoreState.
    RestoreTransform(ctx, m_state.m_transformHead);
    ctx.m_objectRenderState = m_state.m_objectState;
    ctx.UpdateViewProjection();
    ctx.UpdateWorldMatrices();
    ctx.m_surface = m_state.m_surface;

    if (passKind == kGBufferPass && renderManager)
    {
        // Registered without bounds because the node may have none to give; when GetBoundingBox
        // returns false, the record's box is not grown.
        const uint32_t index = RegisterSurfaceRecord(*renderManager, ctx.m_surface, nullptr);
        Core::BoundingBox box;
        if (m_renderNode->GetBoundingBox(box))
        {
            const float bounds[6] = {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z};
            GrowRecordBounds(*renderManager, index, bounds);
        }
        // Has to come after the object state was copied in above and before the node renders.
        SetMaterialIndex(ctx, index);
    }
    m_renderNode->Render(ctx, passKind);

    // Only the three matrices were saved, so this element's surface and object state stay in the
    // context after the draw.
    saved.Restore(ctx);
    ctx.UpdateViewProjection();
}

} // namespace Halvenmark::Fwd
