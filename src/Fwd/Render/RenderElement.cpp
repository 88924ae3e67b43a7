/*
 * Decides for a render element which passes it takes part in, which views see it and where it
 * sorts, and carries its state from submission to drawing. Capture copies the context's per-object
 * state into a snapshot, and RestoreState writes that snapshot back and has the context rebuild
 * its derived matrices. Mesh and effect elements run their own pass tests first and fall back on
 * TakesPartInPassDefault; visibility for the element kinds here ends in ComputeBoundedViewMask.
 * Shader parameters are stored with a type tag by the Add functions and sent to a shader later by
 * Apply, which looks them up by semantic.
 */
#include "Fwd/Render/RenderElement.h"

#include <cmath>
#include <cstring>
#include <optional>

#include "Core/Math/BoundingBox.h"
#include "Core/System/NodeInput.h"
#include "D3D11/ShaderParam.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/NodeInterfaces.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderMesh.h"
#include "Resource/SubdivisionLevel.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"
#include "Scenegraph/Cameras/UVCameraNode.h"

namespace Halvenmark::Fwd {

// The falloff matrix is copied as one block of sixteen floats to and from the state words, so
// padding or an extra member in Matrix would shift or cut off the copy.
static_assert(sizeof(Core::Matrix) == 16 * sizeof(float));

namespace {

// Bounds are ordered minimum x, y, z, then maximum x, y, z.
Core::BoundingBox ToBox(const float bounds[6])
{
    return Core::BoundingBox(Core::Vector3(bounds[0], bounds[1], bounds[2]),
                             Core::Vector3(bounds[3], bounds[4], bounds[5]));
}

// A UV camera that lists the nodes it renders and lacks this one.
bool UVCameraExcludes(const Scenegraph::BaseCameraNode* camera, const Scenegraph::BaseNode* node)
{
    // The cast gives null for a null camera as well as for another camera type, so neither
    // excludes a node.
    const auto* uvCamera = dynamic_cast<const Scenegraph::UVCameraNode*>(camera);
    return uvCamera && !uvCamera->IsObjectIncluded(node);
}

// What mesh and effect elements decide before their own tests: drawing
// everything, the never and scene-triangle passes, a disabled element.
// Empty when their own tests decide.
std::optional<bool> CommonPassVerdict(int32_t passId, const RenderContext& ctx, bool enabled)
{
    // The order of these tests sets their priority: drawing everything wins even over kNever and
    // over a disabled element.
    if (ctx.m_drawAllElements)
        return true;
    if (passId == ElementPass::kNever)
        return false;
    // Tested before the enabled flag, so a disabled element still goes into the scene-triangle
    // pass.
    if (passId == ElementPass::kSceneTriangles)
        return true;
    if (!enabled)
        return false;
    return std::nullopt;
}

bool IsCameraPass(int32_t passId)
{
    return passId == ElementPass::kOpaque || passId == ElementPass::kTransparent ||
           passId == ElementPass::kColourOnly;
}

} // namespace

// ---- Snapshot records ----------------------------------------------------------

ElementObjectState::ElementObjectState()
{
    // Reset comes first so that it cannot wipe the defaults set below it.
    Reset();
    SetFloat(kThresholdWord, 0.0f);
    SetFloat(kHardnessWord, 10.0f);
    SetFalloffTransform(Core::Matrix());
    SetFloat(kFalloffPowerWord, 1.0f);
    m_words[kFalloffModeWord] = 0;
}

Core::Matrix ElementObjectState::GetFalloffTransform() const
{
    Core::Matrix matrix;
    // The words hold the matrix row by row, the layout RenderContext::GetFalloffTransform also
    // reads: the block's word 5 is m[1][1]. The floats are copied bit for bit, with no numeric
    // conversion.
    std::memcpy(&matrix.m[0][0], &m_words[kFalloffTransformWord], sizeof(float) * 16);
    return matrix;
}

void ElementObjectState::SetFalloffTransform(const Core::Matrix& matrix)
{
    std::memcpy(&m_words[kFalloffTransformWord], &matrix.m[0][0], sizeof(float) * 16);
}

RenderElementState::RenderElementState()
{
    m_deformContext.Reset();
}

// Takes the transform, object state, deform context and lightmap of the context as it stands now.
// The two surfaces are not taken here, so they must be filled in separately before RestoreObject
// puts them into a context.
void RenderElementState::Capture(const RenderContext& ctx)
{
    m_transformHead.m_transform = static_cast<const Scenegraph::TransformState&>(ctx);
    m_transformHead.m_motionBlurVelocityScale = ctx.m_motionBlurVelocityScale;
    m_transformHead.m_objectIndex = ctx.m_objectIndex;
    m_transformHead.m_clipBoxTransform = ctx.m_clipBoxTransform;
    m_transformHead.m_clipBoxWord = ctx.m_clipBoxWord;
    m_transformHead.m_texture = ctx.m_texture;
    // This assigns just the scene-graph base part of the record; the two pointers after it are
    // additions of the derived record and would keep their old values without their own copies.
    static_cast<Scenegraph::ObjectRenderState&>(m_objectState) = ctx.m_objectRenderState;
    m_objectState.m_streamBindingList = ctx.m_streamBindingList;
    m_objectState.m_materialSelectTexture = ctx.m_materialSelectTexture;
    m_deformContext = ctx.m_objectDeformContext;
    m_lightmapTexture = ctx.m_lightmapTexture;
    m_lightmapIsLight = ctx.m_lightmapIsLight;
}

// ---- The base ------------------------------------------------------------------

void RenderElement::Draw(RenderContext&, RenderManager*, int32_t) {}

// An element kind that does not override this is left out of every pass.
bool RenderElement::TakesPartInPass(int32_t, RenderContext&)
{
    return false;
}

void RenderElement::ComputeSortKey(const Core::Matrix&) {}

void RenderElement::AssignElementBase(RenderContext&, RenderManager*) {}

uint32_t RenderElement::GetVisibleViewMask(RenderContext& ctx)
{
    // The null bounds are fine because they are read only when testBounds is true.
    return ComputeBoundedViewMask(ctx, nullptr, false);
}

// The rules by transparency. An opaque element joins every pass but kTransparent. A transparent
// one joins either kOrderIndependent or kTransparent, depending on its mode, plus the shadow,
// G-buffer and transparent depth passes; kOpaque and kColourOnly turn it away.
bool RenderElement::TakesPartInPassDefault(int32_t passId, RenderContext& ctx) const
{
    // A UV camera's list counts in camera passes alone, so a node it leaves out can still cast
    // shadows.
    if (ctx.m_camera && IsCameraPass(passId) && UVCameraExcludes(ctx.m_camera, m_node))
        return false;
    if (!IsTransparent())
        return passId != ElementPass::kTransparent;
    if (passId == ElementPass::kOrderIndependent)
        return UsesOrderIndependentTransparency();
    if (passId == ElementPass::kTransparent)
        return !UsesOrderIndependentTransparency();
    return ElementPass::IsShadowPass(passId) || passId == ElementPass::kGBufferA ||
           passId == ElementPass::kGBufferB || passId == ElementPass::kGBufferC ||
           passId == ElementPass::kTransparentDepth;
}

// Returns a mask with bit i set when view i sees the element, and 0 when none does. With three
// views of which the middle one is culled, the result is 1 | 4 = 5. A context without a view set
// counts as a single view, bit 0.
uint32_t RenderElement::ComputeBoundedViewMask(RenderContext& ctx, const float bounds[6], bool testBounds) const
{
    Scenegraph::BaseCameraNode* camera = ctx.m_camera;
    const CameraViewSet& views = ctx.m_viewSet;
    auto cameraSees = [&]() { return !camera || camera->IsNodeVisible(m_node); };

    if (views.m_viewCount <= 0)
    {
        if (!cameraSees())
            return 0;
        // The single view is tested against the context's combined matrix, so UpdateViewProjection
        // must have run since the view or projection last changed.
        if (testBounds && !Core::BoundingBoxInFrustum(ToBox(bounds), ctx.m_viewProjection))
            return 0;
        return 1;
    }

    uint32_t mask = 0;
    // The mask has 32 bits and shifting by 32 or more is undefined, hence this limit beside that
    // of the view arrays.
    const int32_t viewCount = views.m_viewCount < 32 ? views.m_viewCount : 32;
    for (int32_t i = 0; i < viewCount && i < CameraViewSet::kMaxViews; ++i)
    {
        if (!cameraSees())
            continue;
        if (testBounds)
        {
            // Built afresh for each view, so the growth for one wrapped view does not carry over
            // into the next.
            Core::BoundingBox box = ToBox(bounds);
            if (views.m_wrapViews && views.m_eyeIndices[i] != 0)
            {
                // The other eye sits up to the interocular distance away, so
                // its wrapped view may see past the box as placed.
                const float grow = std::fabs(views.m_interocularDistance);
                // With a distance of 0.06, a box from -1 to 1 in x is tested as -1.06 to 1.06. The
                // absolute value above keeps a negative distance from shrinking the box.
                box.min = Core::Vector3(box.min.x - grow, box.min.y - grow, box.min.z - grow);
                box.max = Core::Vector3(box.max.x + grow, box.max.y + grow, box.max.z + grow);
            }
            if (!Core::BoundingBoxInFrustum(box, ctx.m_view * views.m_viewProjections[i]))
                continue;
        }
        mask |= 1u << i;
    }
    return mask;
}

// ---- Mesh elements ---------------------------------------------------------------

bool MeshRenderElement::TakesPartInPass(int32_t passId, RenderContext& ctx)
{
    // A verdict here skips the growth, shadow and hidden tests below, so drawing everything also
    // includes meshes that have not grown in.
    if (const std::optional<bool> verdict = CommonPassVerdict(passId, ctx, m_enabled != 0))
        return *verdict;
    // Not grown in yet.
    if (m_mesh && m_mesh->m_fertilizerMin > m_state.m_objectState.GetGrowTime())
        return false;
    // Shadow passes look at the casting flag and ignore the shadow-only flag, which matters in the
    // other branch: there it removes the element.
    if (ElementPass::IsShadowPass(passId))
    {
        if (!m_castsShadows)
            return false;
    }
    else if (m_state.m_objectState.GetShadowOnly())
    {
        return false;
    }
    // Hiding from the camera covers the camera and G-buffer passes but not the shadow passes, so a
    // hidden mesh can still cast a shadow.
    if (m_state.m_objectState.GetHiddenFromCamera() &&
        (IsCameraPass(passId) || passId == ElementPass::kGBufferA || passId == ElementPass::kGBufferB ||
         passId == ElementPass::kGBufferC))
        return false;
    return TakesPartInPassDefault(passId, ctx);
}

// The key is the surface's sort bias plus a distance: to the box's nearest corner when the camera
// is outside the box, otherwise to its farthest depth. With bias 2 and a nearest distance of 5 the
// key is 7; with the camera inside a box reaching from z = -3 to z = 8 it is 10.
void MeshRenderElement::ComputeSortKey(const Core::Matrix& viewMatrix)
{
    Core::BoundingBox cameraBox;
    Core::TransformBoundingBox(cameraBox, ToBox(m_worldBounds), viewMatrix);
    const float bias = m_state.m_surface.m_alphaSortBias;
    // In view space the camera sits at the origin, so this asks whether it is inside the box. A
    // distance that is not positive also falls through to the farthest depth.
    if (!cameraBox.Contains(Core::Vector3(0.0f, 0.0f, 0.0f)))
    {
        const float d = Core::BoundingBoxNearestCornerDistance(ToBox(m_worldBounds), viewMatrix);
        if (d > 0.0f)
        {
            m_sortKey = bias + d;
            return;
        }
    }
    Core::Vector3 corners[Core::BoundingBox::kCornerCount];
    cameraBox.GetCorners(corners);
    // Starting no lower than zero means that a box wholly behind the camera gets the bare bias as
    // its key, not a negative depth.
    float farthest = corners[0].z > 0.0f ? corners[0].z : 0.0f;
    for (const Core::Vector3& corner : corners)
        farthest = corner.z > farthest ? corner.z : farthest;
    m_sortKey = bias + farthest;
}

// Hands out consecutive element ranges from the manager's shared counter. With the counter at 100
// and a mesh of 40 elements, this element starts at 100 and the next at 140, so the order of calls
// fixes the numbering.
void MeshRenderElement::AssignElementBase(RenderContext&, RenderManager* renderManager)
{
    if (!renderManager)
        return;
    m_elementBase = renderManager->m_elementRangeCounter;
    // Without a mesh the element gets a base but reserves nothing, so the next element receives
    // the same base.
    if (!m_mesh)
        return;
    // The count depends on the captured subdivision level, so the snapshot must be filled before
    // ranges are assigned.
    const uint32_t level = static_cast<uint32_t>(m_state.m_deformContext.m_subdivisionLevel);
    renderManager->m_elementRangeCounter += m_mesh->CountElements(level);
}

uint32_t MeshRenderElement::GetVisibleViewMask(RenderContext& ctx)
{
    // Clones placed by a transform buffer and vertices moved on the GPU can lie outside
    // m_worldBounds, so testing the box could cull something visible. A UV camera skips the test
    // too.
    const bool testBounds = m_state.m_objectState.GetFrustumTest() != 0 && !m_cloneInstances.m_transformBuffer &&
                            !m_state.m_deformContext.m_gpuDeformed &&
                            !dynamic_cast<const Scenegraph::UVCameraNode*>(ctx.m_camera);
    return ComputeBoundedViewMask(ctx, m_worldBounds, testBounds);
}

// ---- Effect elements ---------------------------------------------------------------

bool EffectRenderElement::TakesPartInPass(int32_t passId, RenderContext& ctx)
{
    if (const std::optional<bool> verdict = CommonPassVerdict(passId, ctx, m_enabled != 0))
        return *verdict;
    const bool shadowPass = ElementPass::IsShadowPass(passId);
    if (shadowPass && !m_castsShadows)
        return false;
    // A shadow-only effect joins the shadow passes without consulting its technique list; the
    // casting flag was already checked above.
    if (m_shadowOnly)
        return shadowPass;
    // Once a technique is listed, the list alone decides and transparency no longer counts: an
    // effect with just a kGBufferA technique stays out of kOpaque.
    if (m_passTechniqueCount == 0)
        return TakesPartInPassDefault(passId, ctx);
    for (int32_t i = 0; i < m_passTechniqueCount && i < kMaxPassTechniques; ++i)
    {
        if (m_passTechniques[i].m_passId == passId)
            return true;
    }
    return false;
}

// Layers lie 1000 apart and submissions 10 apart, later ones getting smaller keys. Layer 2,
// submission 3 and k = 5 give 2000 - 30 + 5 = 1975. The steps are not separate ranges: 100
// submissions offset a whole layer, and a k that differs by more than 10 outweighs one submission.
void EffectRenderElement::ComputeSortKey(const Core::Matrix& viewMatrix)
{
    float k;
    if (m_sortByDistance)
        k = Core::BoundingBoxNearestCornerDistance(ToBox(m_worldBounds), viewMatrix);
    else
        k = m_worldBounds[2] - 10.0f;
    m_sortKey = m_sortLayer * 1000.0f - static_cast<float>(m_submissionIndex) * 10.0f + k;
}

uint32_t EffectRenderElement::GetVisibleViewMask(RenderContext& ctx)
{
    const bool testBounds =
        m_frustumTest != 0 && !m_cloneInstances.m_transformBuffer && !m_state.m_deformContext.m_gpuDeformed;
    return ComputeBoundedViewMask(ctx, m_worldBounds, testBounds);
}

bool EffectRenderElement::AddPassTechnique(int32_t passId, D3D11::ShaderTechnique* technique)
{
    // A full list is left unchanged and reported by false. Duplicate pass ids are not rejected and
    // take up an entry each.
    if (m_passTechniqueCount < 0 || m_passTechniqueCount >= kMaxPassTechniques)
        return false;
    m_passTechniques[m_passTechniqueCount].m_passId = passId;
    m_passTechniques[m_passTechniqueCount].m_technique = technique;
    ++m_passTechniqueCount;
    return true;
}

// ---- Parameters --------------------------------------------------------------------

namespace {

// The Add functions write the value through this reference before appending again, so they do not
// depend on it outliving a later append.
RenderElementParameter& AppendParameter(RenderElementParameterList& list, const char* semantic, int32_t type)
{
    return list.Append(semantic, type);
}

} // namespace

void EffectRenderElement::AddFloatParameter(const char* semantic, float value)
{
    // The type given here selects the field that Apply reads, so the tag and the field written
    // must change together.
    AppendParameter(m_parameters, semantic, RenderElementParameter::kFloat).m_vector[0] = value;
}

void EffectRenderElement::AddFloat3Parameter(const char* semantic, const Core::Vector3& value)
{
    RenderElementParameter& parameter = AppendParameter(m_parameters, semantic, RenderElementParameter::kFloat3);
    parameter.m_vector[0] = value.x;
    parameter.m_vector[1] = value.y;
    parameter.m_vector[2] = value.z;
}

void EffectRenderElement::AddFloat4Parameter(const char* semantic, const Core::Vector4& value)
{
    RenderElementParameter& parameter = AppendParameter(m_parameters, semantic, RenderElementParameter::kFloat4);
    parameter.m_vector[0] = value.x;
    parameter.m_vector[1] = value.y;
    parameter.m_vector[2] = value.z;
    parameter.m_vector[3] = value.w;
}

void EffectRenderElement::AddMatrixParameter(const char* semantic, const Core::Matrix& value)
{
    AppendParameter(m_parameters, semantic, RenderElementParameter::kMatrix).m_matrix = value;
}

void EffectRenderElement::AddTextureParameter(const char* semantic, D3D11::Texture* texture)
{
    AppendParameter(m_parameters, semantic, RenderElementParameter::kTexture).m_texture = texture;
}

void EffectRenderElement::AddTextureArrayParameter(const char* semantic, D3D11::TextureArray* array)
{
    AppendParameter(m_parameters, semantic, RenderElementParameter::kTextureArray).m_textureArray = array;
}

void EffectRenderElement::AddStructuredBufferParameter(const char* semantic, D3D11::StructuredBuffer* buffer)
{
    AppendParameter(m_parameters, semantic, RenderElementParameter::kStructuredBuffer).m_structuredBuffer = buffer;
}

// Returns the stored parameter so that the caller can change its value later without appending
// another. The pointer refers into m_parameters and is good only while the list keeps that entry
// in place.
RenderElementParameter* EffectRenderElement::AddIntParameter(const char* semantic, int32_t value)
{
    RenderElementParameter& parameter = AppendParameter(m_parameters, semantic, RenderElementParameter::kInt);
    parameter.m_int = value;
    return &parameter;
}

void RenderElementParameter::Apply(BaseShader* shader) const
{
    if (!shader)
        return;
    // A shader without this semantic is skipped silently, so one parameter list can serve effects
    // that use different subsets of it.
    D3D11::ShaderParam* param = shader->GetParamBySemantic(m_semantic);
    if (!param)
        return;
    // A negative count becomes 0; cast directly, -1 would turn into 4294967295 elements.
    const uint32_t count = m_count > 0 ? static_cast<uint32_t>(m_count) : 0u;
    switch (m_type)
    {
    case kFloat: param->Set(m_vector[0]); break;
    case kFloat2: param->Set(Core::Vector2(m_vector[0], m_vector[1])); break;
    case kFloat3: param->Set(Core::Vector3(m_vector[0], m_vector[1], m_vector[2])); break;
    case kFloat4: param->Set(Core::Vector4(m_vector[0], m_vector[1], m_vector[2], m_vector[3])); break;
    case kMatrix: param->Set(m_matrix); break;
    case kTexture: param->Set(m_texture); break;
    case kTextureArray: param->Set(m_textureArray); break;
    case kVolumeTexture: param->Set(m_volumeTexture); break;
    case kStructuredBuffer: param->Set(m_structuredBuffer); break;
    case kMatrixArray:
        // A null array makes no call, so the shader parameter keeps the value it had.
        if (m_matrices)
            param->Set(m_matrices, count);
        break;
    case kFloat4Array:
        if (m_vectors)
            param->Set(m_vectors, count);
        break;
    case kInt: param->Set(m_int); break;
    default: break;
    }
}

// ---- GPU particle elements ------------------------------------------------------------

bool GPUParticleRenderElement::TakesPartInPass(int32_t passId, RenderContext&)
{
    // The node alone decides, so the context's draw-everything flag has no effect here; an element
    // without a node joins no pass.
    return m_renderNode && m_renderNode->RendersInPass(passId);
}

void GPUParticleRenderElement::ComputeSortKey(const Core::Matrix&)
{
    // The effect elements' formula without a distance term: layer 1, submission 4 gives 960.
    m_sortKey = m_sortLayer * 1000.0f - static_cast<float>(m_submissionIndex) * 10.0f;
}

uint32_t GPUParticleRenderElement::GetVisibleViewMask(RenderContext& ctx)
{
    return ComputeBoundedViewMask(ctx, nullptr, false);
}

// ---- Resolving surface textures ------------------------------------------------------

void ResolveSurfaceTexture(HalvenmarkResource::SurfaceProperties::TextureSlot& slot, bool generateMips,
                           RenderContext& ctx)
{
    // Asks the nodes connected to the slot's input for a texture and writes the result into the
    // slot itself. The loop does not stop at the first hit, so of two sources that both deliver,
    // the later one wins. If none delivers, the slot keeps the texture it had.
    Core::NodeInput* input = slot.m_sourceInput;
    if (!input)
        return;
    for (int32_t i = 0; i < input->GetNumNodes(); ++i)
    {
        Core::BaseNode* node = input->GetNode(i);
        if (!node || !node->m_enabled)
            continue;
        auto* source = dynamic_cast<TextureSource*>(node);
        if (!source)
            continue;
        if (D3D11::Texture* texture = source->GetSourceTexture(ctx, generateMips))
            slot.m_texture = texture;
    }
}

void ResolveSurfaceTextures(HalvenmarkResource::SurfaceProperties& surface, bool generateMips, RenderContext& ctx)
{
    using Surface = HalvenmarkResource::SurfaceProperties;
    // The UV remap slot is resolved without mips whatever the caller asks for.
    for (int32_t slot = 0; slot < Surface::kTextureSlotCount; ++slot)
        ResolveSurfaceTexture(surface.m_textures[slot], slot == Surface::kUvRemapSlot ? false : generateMips, ctx);
}

// ---- Restoring the snapshot -------------------------------------------------------

void RestoreTransform(RenderContext& ctx, const ElementTransformHead& head)
{
    // Restores the stored matrices and times but neither the clip box nor the matrices derived
    // from them; callers must run UpdateWorldMatrices afterwards.
    const Scenegraph::TransformState& transform = head.m_transform;
    ctx.m_worldMatrix = transform.m_worldMatrix;
    ctx.m_localMatrix = transform.m_localMatrix;
    ctx.m_parentMatrix = transform.m_parentMatrix;
    ctx.m_prevWorldMatrix = transform.m_prevWorldMatrix;
    ctx.m_time = transform.m_time;
    ctx.m_prevTime = transform.m_prevTime;
    ctx.m_motionBlurVelocityScale = head.m_motionBlurVelocityScale;
    ctx.m_objectIndex = head.m_objectIndex;
}

namespace {

void RestoreObject(RenderContext& ctx, RenderElementState& state, RenderManager* renderManager)
{
    // Object and deform state go in before the surfaces are resolved, because the texture sources
    // are handed this context and may read it.
    ctx.m_objectRenderState = state.m_objectState;
    ctx.m_streamBindingList = state.m_objectState.m_streamBindingList;
    ctx.m_materialSelectTexture = state.m_objectState.m_materialSelectTexture;
    ctx.m_objectDeformContext = state.m_deformContext;
    const bool generateMips = renderManager ? renderManager->m_generateMips : false;
    // Resolving writes into the snapshot, which is why the state is not const, and has to precede
    // the copies into the context or these would carry the earlier textures.
    ResolveSurfaceTextures(state.m_surface, generateMips, ctx);
    ResolveSurfaceTextures(state.m_surface2, generateMips, ctx);
    ctx.m_surface = state.m_surface;
    ctx.m_surface2 = state.m_surface2;
    ctx.m_lightmapTexture = state.m_lightmapTexture;
    ctx.m_lightmapIsLight = state.m_lightmapIsLight;
}

} // namespace

void MeshRenderElement::RestoreState(RenderContext& ctx, RenderManager* renderManager)
{
    // The mesh's own material decides; an override alone does not count.
    if (!m_mesh || !m_mesh->m_material)
        return;
    RestoreTransform(ctx, m_state.m_transformHead);
    ctx.m_clipBoxTransform = m_state.m_transformHead.m_clipBoxTransform;
    ctx.m_clipBoxWord = m_state.m_transformHead.m_clipBoxWord;
    RestoreObject(ctx, m_state, renderManager);
    // Must precede UpdateWorldMatrices, which derives the clone's inverse transpose from the
    // transform stored here.
    ctx.m_cloneInstance = m_cloneInstances;
    ctx.m_vertexAnimation = m_vertexAnimation;
    ctx.m_frameRateRandomness = m_frameRateRandomness;
    ctx.m_currentNode = m_node;
    // Combines the restored world matrix with the context's view-projection, which this method
    // does not rebuild, so that must already be current.
    ctx.UpdateWorldMatrices();
}

void EffectRenderElement::RestoreState(RenderContext& ctx, RenderManager* renderManager)
{
    RestoreTransform(ctx, m_state.m_transformHead);
    // UpdateWorldMatrices below multiplies by the view-projection, so it is refreshed first.
    ctx.UpdateViewProjection();
    RestoreObject(ctx, m_state, renderManager);
    ctx.m_cloneInstance = m_cloneInstances;
    ctx.m_currentNode = m_node;
    ctx.UpdateWorldMatrices();
}

} // namespace Halvenmark::Fwd
