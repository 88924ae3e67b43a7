/*
 * Bakes a distance graph into height, colour, normal and lighting maps around a focus point, then
 * draws them as a tessellated terrain. SubmitRenderJobs rebuilds the shader if needed, queues four
 * small jobs and adds the terrain element. The pre-render job runs GenerateMaps, which scrolls the
 * old maps and renders just the exposed band where it can; the shadow and shading jobs work on the
 * layer's screen targets. All of these share one compiled shader, the stored time and the focus
 * texel, so each binds its parameters afresh before drawing.
 */
#include "Fwd/Meshing/MeshingHeightmapGeneratorNode.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/Texture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Resource/MaterialNode.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kMeshingHeightmapGeneratorShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace HeightmapGeneratorDetail {

using Platform::Gpu::Format;

constexpr const char* kTemplateKey = "MeshingHeightmapGeneratorNode/template";
constexpr const char* kTemplateName = "MeshingHeightmapGeneratorShader";
constexpr Format kHeightmapFormat = Format::R16G16_Float;
constexpr Format kMapFormat = Format::R8G8B8A8_Unorm;
// Tessellation in Direct3D 11 takes patch lists only, so DrawTerrain sets this on the grid before
// it draws.
constexpr uint32_t kPatchListTopology = 35;
// The compiled shader's views of textures the node's own members hold.
constexpr const char* kHeldTextureSemantics[] = {
    "PERMTEXTURE",      "PERMTEXTURE2D",    "PERMGRADTEXTURE",       "GRADTEXTURE4D",       "HASHNOISETEXTURE",
    "NOISE3DTEXTURE",   "HEIGHTMAPTEXTURE", "HEIGHTLIGHTINGTEXTURE", "HEIGHTCOLOURTEXTURE", "HEIGHTNORMALTEXTURE",
    "REPROJECTHEIGHTMAPTEXTURE"};
// Compared with >=, so every mode from this value up counts as transparent.
constexpr int32_t kAlphaBlended = 2;
// Up to this width the heightmap keeps its single level.
constexpr uint32_t kSingleLevelWidth = 128;
// Halving goes on only while the width is above this: 257 is not halved, 258 is.
constexpr uint32_t kSmallestPyramidWidth = 257;

// A type id is its base's id times the class's own prime. The qualified call skips virtual
// dispatch and yields the plain base id, so the product matches a class one step below the base; a
// class derived further carries another factor and fails.
bool HasExactType(Core::BaseNode& node, uint32_t prime)
{
    auto* scene = dynamic_cast<Scenegraph::BaseNode*>(&node);
    return scene && scene->GetNodeTypeId() == scene->Scenegraph::BaseNode::GetNodeTypeId() * prime;
}

// Covers the whole target from its top left corner; RenderBand then narrows the top and height to
// redraw a strip of rows.
Platform::Gpu::Viewport FullViewport(uint32_t width, uint32_t height)
{
    Platform::Gpu::Viewport viewport;
    viewport.width = float(width);
    viewport.height = float(height);
    viewport.minDepth = 0.0f;
    viewport.maxDepth = 1.0f;
    return viewport;
}

// A null target gives a null texture, so the callers can bind the result without a test of their
// own.
D3D11::Texture* TextureOf(D3D11::RenderTarget* target)
{
    return target ? target->m_texture.Get() : nullptr;
}

// Draws the shared quad into the targets with a viewport; false when the
// targets cannot be bound or the technique is missing.
bool DrawQuadInto(RenderContext& ctx, BaseShader& shader, const char* technique, D3D11::RenderTarget* const* targets,
                  uint32_t count, const Platform::Gpu::Viewport& viewport)
{
    RenderServices* services = ctx.Services();
    BaseGeometry* quad = MeshingBaseRootNode::GetSharedQuad();
    if (!services || !quad)
        return false;
    D3D11::RenderTargetStack& stack = services->TargetStack();
    // From here on the targets are pushed, so each path below has to reach the Pop. A missing
    // technique therefore skips the draw but does not return early.
    if (!stack.Push(targets, count, nullptr, false))
        return false;
    stack.SetViewport(viewport);
    stack.Apply();
    bool drawn = false;
    if (SelectTechnique(shader, technique))
        drawn = quad->Draw(ctx, &shader);
    stack.Pop();
    return drawn;
}

// Holds the context's object index at a value for a job's duration.
class ObjectIndexScope
{
public:
    // The old index is saved in the initialiser list, before the body overwrites it. The
    // destructor puts it back on every way out, such as the early return in DrawTerrain when its
    // technique is missing.
    ObjectIndexScope(RenderContext& ctx, int32_t index) : m_ctx(ctx), m_saved(ctx.m_objectIndex)
    {
        ctx.m_objectIndex = index;
    }
    ~ObjectIndexScope() { m_ctx.m_objectIndex = m_saved; }
    // A copy would write the saved index back a second time, perhaps after another scope has set
    // its own.
    ObjectIndexScope(const ObjectIndexScope&) = delete;
    ObjectIndexScope& operator=(const ObjectIndexScope&) = delete;

private:
    RenderContext& m_ctx;
    int32_t m_saved;
};

} // namespace HeightmapGeneratorDetail


// The four jobs hold a plain pointer to the node, which its destructor clears. A job that outlives
// the node in a frame's list therefore finds null and does nothing.
void MeshingHeightmapGeneratorPreRender::Execute(RenderContext& ctx, RenderManager*)
{
    if (m_node)
        m_node->GenerateMaps(ctx);
}

void MeshingHeightmapGeneratorPostRender::Execute(RenderContext&, RenderManager*)
{
    if (m_node)
        m_node->ReleaseChildrenGPUData();
}

void MeshingHeightmapGeneratorShadowRender::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_node)
        m_node->RenderHeightmapShadows(ctx, renderManager);
}

void MeshingHeightmapGeneratorShadingRender::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_node)
        m_node->RenderHeightmapShading(ctx, renderManager);
}

// ---- Construction -----------------------------------------------------------

MeshingHeightmapGeneratorNode::MeshingHeightmapGeneratorNode()
    : m_preRender(new MeshingHeightmapGeneratorPreRender(this), Core::AdoptRef)
    , m_postRender(new MeshingHeightmapGeneratorPostRender(this), Core::AdoptRef)
    , m_shadowRender(new MeshingHeightmapGeneratorShadowRender(this), Core::AdoptRef)
    , m_shadingRender(new MeshingHeightmapGeneratorShadingRender(this), Core::AdoptRef)
    , m_sharedTemplate(GeneratedProceduralShader::SharedTemplate(
          HeightmapGeneratorDetail::kTemplateKey, HeightmapGeneratorDetail::kTemplateName, EmbeddedEffectText::kMeshingHeightmapGeneratorShaderSource))
{
    m_focusMoverInput.AddAllowedNodeType(kAnyNodePrime);
    m_materialInput.AddAllowedNodeType(kMaterialNodePrime);
    // A second reference to the shared template. RebuildShader falls back to it when no shader is
    // chosen.
    m_defaultShader = Core::Ref<BaseShader>(m_sharedTemplate.Get());
    // The factory may yield nothing; m_geometry then stays null and DrawTerrain declines to draw.
    if (BaseGeometry* grid = CreatePlaneGridGeometry(kTerrainSegments, kTerrainSegments, 0, 1.0f, 1.0f))
        m_geometry = Core::Ref<BaseGeometry>(grid, Core::AdoptRef);
}

MeshingHeightmapGeneratorNode::~MeshingHeightmapGeneratorNode()
{
    // A frame's lists may still hold the jobs; they must not reach back.
    if (m_preRender)
        m_preRender->m_node = nullptr;
    if (m_postRender)
        m_postRender->m_node = nullptr;
    if (m_shadowRender)
        m_shadowRender->m_node = nullptr;
    if (m_shadingRender)
        m_shadingRender->m_node = nullptr;
    // m_shader is a plain pointer, so it must let go of the default shader before the reference
    // below is released.
    if (m_shader == m_defaultShader.Get())
        m_shader = nullptr;
    // The generated shader goes after this class's members: it must not keep
    // views of the noise tables and maps they release, or the last holder of
    // a table would see its texture still referenced.
    if (BaseShader* compiled = CompiledShader())
        for (const char* semantic : HeightmapGeneratorDetail::kHeldTextureSemantics)
            SetTexture(*compiled, semantic, nullptr);
    ReleaseMaps();
    m_defaultShader.Reset();
    m_sharedTemplate.Reset();
}

int32_t MeshingHeightmapGeneratorNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    for (Scenegraph::NodeInput* input : {&m_focusMoverInput, &m_materialInput})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    // The base writes behind the two inputs above and is told only the room that is left.
    return count + MeshingBaseRootNode::GetInputs(out + count, capacity - count);
}

int32_t MeshingHeightmapGeneratorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = MeshingBaseRootNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_heightmapScale, &m_tessellationDistanceScale, &m_maxTessellation, &m_shaderLodDistance, &m_visible,
          &m_renderContoursBlend, &m_contourSpacing, &m_constantColourBlend})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    // The material block writes straight into the remaining places, so it is asked only while
    // there are some.
    if (count < capacity)
        count += m_material.GetEnvelopes(out + count, capacity - count);
    return count;
}

void MeshingHeightmapGeneratorNode::ResetState()
{
    MeshingBaseRootNode::ResetState();
    // With the maps gone, the next GenerateMaps makes new ones and so plans a full regeneration
    // rather than a scroll.
    ReleaseMaps();
}

void MeshingHeightmapGeneratorNode::ReleaseMaps()
{
    m_heightmap.Reset();
    m_colourMap.Reset();
    m_normalMap.Reset();
    m_lightingMap.Reset();
}

// ---- Placement --------------------------------------------------------------

uint32_t MeshingHeightmapGeneratorNode::HeightmapMipCount(uint32_t width)
{
    // Widths up to 128 have one level and wider ones at least two. A width of 256 gets 2, 512 is
    // halved once and gets 3, and 1024 is halved twice, to 256, and gets 4.
    if (width <= HeightmapGeneratorDetail::kSingleLevelWidth)
        return 1;
    uint32_t halvings = 0;
    for (uint32_t w = width; w > HeightmapGeneratorDetail::kSmallestPyramidWidth; w >>= 1)
        ++halvings;
    return 2 + halvings;
}

// Maps a world position into the node's space and on to a texel: local x and z from -scale to
// scale span the width and height. With scale 10 and width 512, local x = 1 gives 512 * 0.55 =
// 281.6, so 281, which then drops to a multiple of kFocusStep. The coarse steps keep the maps
// still while the focus moves a little.
void MeshingHeightmapGeneratorNode::FocusTexel(const Core::Matrix& nodeWorld, const Core::Vector3& worldPosition,
                                               float scale, uint32_t width, uint32_t height, int32_t& texelX,
                                               int32_t& texelY)
{
    Core::Matrix inverse;
    Core::MatrixInverse(inverse, nullptr, nodeWorld);
    Core::Vector3 local;
    Core::Vector3TransformPoint(local, worldPosition, inverse);
    // A scale of 0 would divide by zero and is read as 1.
    const float s = scale != 0.0f ? scale : 1.0f;
    // Integer parts toward zero, then whole steps toward zero.
    const auto x = int32_t(float(width) * (local.x / s * 0.5f + 0.5f));
    const auto y = int32_t(float(height) * (local.z / s * 0.5f + 0.5f));
    texelX = x / kFocusStep * kFocusStep;
    texelY = y / kFocusStep * kFocusStep;
}

// The way back from a texel to the world: with scale 10 and width 512, texel 256 lies at local 0
// and texel 384 at 5. Because FocusTexel rounds to steps, the point is the snapped focus and not
// the mover's exact place.
Core::Vector3 MeshingHeightmapGeneratorNode::FocusPoint(const Core::Matrix& nodeWorld, int32_t texelX,
                                                        int32_t texelY, float scale, uint32_t width,
                                                        uint32_t height)
{
    const float w = float(std::max(width, 1u)), h = float(std::max(height, 1u));
    const Core::Vector3 local((float(texelX) / w * 2.0f - 1.0f) * scale, 0.0f,
                              (float(texelY) / h * 2.0f - 1.0f) * scale);
    Core::Vector3 world;
    Core::Vector3TransformPoint(world, local, nodeWorld);
    return world;
}

// Chooses between redrawing everything, doing nothing, and scrolling by dy rows with a band
// redrawn. Maps scroll along rows only, so a sideways move redraws all, as does a move of the full
// height or more, which leaves no old row to keep. A plan with a row count of 0 means the maps
// still hold.
MeshingHeightmapGeneratorNode::RegenerationPlan MeshingHeightmapGeneratorNode::PlanRegeneration(bool regenerateAll,
                                                                                             int32_t dx, int32_t dy,
                                                                                             uint32_t height)
{
    const auto rows = int32_t(height);
    RegenerationPlan plan;
    plan.m_all = regenerateAll || dx != 0 || std::abs(dy) >= rows;
    if (plan.m_all)
    {
        plan.m_rowCount = rows;
        return plan;
    }
    if (dy == 0)
        return plan;
    plan.m_scrollRows = dy;
    // The band is the rows moved plus a margin that overlaps the kept ones. With a margin of 4 and
    // 512 rows, dy = 16 would redraw 20 rows from row 492, and dy = -16 the 20 rows from row 0.
    const int32_t exposed = dy > 0 ? dy + kBandMargin : kBandMargin - dy;
    // Held one below the full height, so a partial plan keeps at least one scrolled row.
    plan.m_rowCount = std::min(exposed, rows - 1);
    plan.m_firstRow = dy > 0 ? rows - plan.m_rowCount : 0;
    return plan;
}

Core::Vector3 MeshingHeightmapGeneratorNode::FocusWorldPosition() const
{
    auto* self = const_cast<MeshingHeightmapGeneratorNode*>(this);
    // The mover's position is the translation row of its world matrix. Without a mover the focus
    // is the world's origin, not the node's.
    if (self->m_focusMoverInput.GetNumNodes() > 0)
        if (auto* mover = dynamic_cast<Scenegraph::BaseNode*>(self->m_focusMoverInput.GetNode(0)))
            return Core::Vector3(mover->m_worldMatrix.m[3][0], mover->m_worldMatrix.m[3][1],
                                 mover->m_worldMatrix.m[3][2]);
    return Core::Vector3(0.0f, 0.0f, 0.0f);
}

// Reports how far the focus has moved and stores the new one at once. The difference can be read
// only once, so GenerateMaps calls this after its early exits and acts on the result in the same
// run.
void MeshingHeightmapGeneratorNode::UpdateFocus(int32_t& dx, int32_t& dy)
{
    int32_t x = 0, y = 0;
    FocusTexel(m_worldMatrix, FocusWorldPosition(), m_heightmapScale.m_currentValue, m_width, m_height, x, y);
    dx = x - m_focusX;
    dy = y - m_focusY;
    m_focusX = x;
    m_focusY = y;
}

// A translation alone: the node's rotation and scale decide where the focus lands in the world,
// but do not turn or stretch the terrain's matrix.
Core::Matrix MeshingHeightmapGeneratorNode::DrawingMatrix() const
{
    const Core::Vector3 f =
        FocusPoint(m_worldMatrix, m_focusX, m_focusY, m_heightmapScale.m_currentValue, m_width, m_height);
    Core::Matrix world;
    Core::MatrixTranslation(world, f.x, f.y, f.z);
    return world;
}

// The first linked node wins if it is enabled and exactly a material node; otherwise the node's
// own block is used. The reference may point into the linked node, so it should not be kept past
// the frame.
HalvenmarkResource::MaterialParameters& MeshingHeightmapGeneratorNode::ResolveMaterial()
{
    Core::BaseNode* linked = m_materialInput.GetNumNodes() > 0 ? m_materialInput.GetNode(0) : nullptr;
    if (linked && linked->m_enabled && HeightmapGeneratorDetail::HasExactType(*linked, kMaterialNodePrime))
        if (auto* material = dynamic_cast<HalvenmarkResource::MaterialNode*>(linked))
            return material->m_parameters;
    return m_material;
}

// ---- Frame submission -------------------------------------------------------

BaseShader* MeshingHeightmapGeneratorNode::CompiledShader() const
{
    return m_generatedShader.GetCompiledShader();
}

bool MeshingHeightmapGeneratorNode::RebuildShader()
{
    if (!m_shader)
        m_shader = m_defaultShader.Get();
    if (!m_shader)
        return false;
    // The test is made on the graph root, which the compile reads; a new
    // layout makes every map stale.
    Scenegraph::BaseNode* graphRoot = GetGraphRoot();
    if (m_generatedShader.NeedsRebuild(m_shader, graphRoot))
    {
        // The maps go before the compile, so even a compile that fails leaves none made by the old
        // code.
        ReleaseMaps();
        m_generatedShader.CompileForInput(m_shader, graphRoot, false, true);
    }
    return CompiledShader() != nullptr;
}

void MeshingHeightmapGeneratorNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx,
                                                     Scenegraph::BaseRenderManager* rm)
{
    if (!HasActiveFlag() || !IsActiveNow(sceneCtx))
        return;
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    // The jobs run later, when the context may carry another time. They set it back to this one,
    // so the maps, the terrain and the screen passes agree.
    m_storedTime = ctx.m_time;
    if (!m_preRender)
    {
        HM_ASSERT(m_preRender);
        return;
    }
    auto* manager = static_cast<RenderManager*>(rm);
    if (!manager || !RebuildShader())
        return;
    // The jobs are queued only while the pre-render job's usage count is 0, so a further
    // submission does not queue them twice.
    if (m_preRender->m_usageRefCount == 0)
        QueueJobs(*manager);
    // The focus here is still the one from the last GenerateMaps; BindParameters sets the matrix
    // again when the terrain is drawn.
    SetContextWorld(ctx, DrawingMatrix());
    ResolveMaterial().FillSurfaceProperties(ctx.m_surface, ctx, true);
    AddTerrainElement(ctx, *manager);
    // Taken after the element is added: this node keeps the current index and the context moves on
    // to the next, so the following object gets another.
    m_objectIndex = ctx.m_objectIndex++;
}

void MeshingHeightmapGeneratorNode::QueueJobs(RenderManager& manager)
{
    QueueRootJobsByPass(manager, kGBufferPass, kMainPass, m_preRender.Get(),
                        {m_shadowRender.Get(), m_shadingRender.Get()}, nullptr, m_postRender.Get());
}

void MeshingHeightmapGeneratorNode::AddTerrainElement(RenderContext& ctx, RenderManager& manager)
{
    EffectRenderElement* element = manager.AddEffectRenderElement(ctx, m_geometry.Get(), CompiledShader());
    if (!element)
        return;
    element->m_node = this;
    // The element comes back to this node through the callback, with the raw pointer as its data,
    // so the node must live until the frame's elements are drawn.
    element->m_callback = &MeshingHeightmapGeneratorNode::DrawCallback;
    element->m_callbackData = this;
    element->m_frustumTest = 0;
    // The node's own block decides, whichever material draws.
    element->m_transparent = m_material.m_alphaMode >= HeightmapGeneratorDetail::kAlphaBlended ? 1 : 0;
    element->m_lit = m_material.m_lit != 0;
    element->m_castsShadows = m_material.m_castsShadows != 0 ? 1 : 0;
}

// ---- Parameters -------------------------------------------------------------

void MeshingHeightmapGeneratorNode::BindLightRecord(const RenderContext& ctx, BaseShader& shader) const
{
    // The record has room for one light. An empty list still sets a position and a direction, so
    // those two are not left over from an earlier draw.
    if (ctx.m_lightList.GetCount() == 0)
    {
        // Without lights the colours stay as they were.
        shader.SetParam("VOXELLIGHTPOS", Core::Vector3(0.0f, 0.0f, 0.0f));
        shader.SetParam("VOXELLIGHTDIRECTION", Core::Vector3(1.0f, 0.0f, 0.0f));
        return;
    }
    // Only the first light of the list reaches the shader.
    const Scenegraph::LightDescription& light = ctx.m_lightList[0];
    auto colour = [](const float c[4]) { return Core::Vector4(c[0], c[1], c[2], c[3]); };
    shader.SetParam("VOXELLIGHTPOS", light.m_position);
    shader.SetParam("VOXELLIGHTDIRECTION", light.m_direction);
    shader.SetParam("LIGHTAMBIENTCOLOUR", colour(light.m_ambientColour));
    shader.SetParam("LIGHTFALLOFFCOLOUR", colour(light.m_secondColour));
    shader.SetParam("LIGHTREVERSECOLOUR", colour(light.m_thirdColour));
    shader.SetParam("LIGHTCOLOUR", colour(light.m_colour));
}

// Binds what all techniques of the shader share. It also changes the context: the time becomes the
// stored one and the world matrix is left at the drawing matrix, so a caller that needs the old
// matrix saves it first.
void MeshingHeightmapGeneratorNode::BindParameters(RenderContext& ctx, BaseShader& shader)
{
    ctx.m_time = m_storedTime;
    m_noiseTextures.Bind(shader);
    SetUint(shader, "OCTREELEVELOFFSETFROMLEAF", 0u);
    SetInt(shader, "GRIDWIDTH", int32_t(m_width));
    SetInt(shader, "GRIDHEIGHT", int32_t(m_height));
    // Sizes of 0 count as 1, so the inverse grid size stays finite.
    const float w = float(std::max(m_width, 1u)), h = float(std::max(m_height, 1u));
    shader.SetParam("GRIDSIZE", Core::Vector3(w, h, 1.0f));
    shader.SetParam("INVGRIDSIZE", Core::Vector3(1.0f / w, 1.0f / h, 1.0f));
    SetFloat(shader, "HEIGHTMAPSCALE", m_heightmapScale.m_currentValue);
    BindLightRecord(ctx, shader);
    shader.SetParam("HEMISPHERECOL0", m_hemisphereColour0);
    shader.SetParam("HEMISPHERECOL1", m_hemisphereColour1);
    SetFloat(shader, "RENDERCONTOURSBLEND", m_renderContoursBlend.m_currentValue);
    SetFloat(shader, "CONSTANTCOLOURBLEND", m_constantColourBlend.m_currentValue);
    // A spacing of 0 would divide the contour lines by zero.
    SetFloat(shader, "CONTOURSPACING", std::max(m_contourSpacing.m_currentValue, kMinimumContourSpacing));
    Core::Matrix identity;
    identity.SetIdentity();
    // The generated code's parameters are bound under an identity world, not under the focus
    // translation. The order matters: the drawing matrix returns only after BindParams has read
    // the context.
    SetContextWorld(ctx, identity);
    m_generatedShader.BindParams(ctx, &shader, false);
    SetContextWorld(ctx, DrawingMatrix());
}

void MeshingHeightmapGeneratorNode::BindMaps(BaseShader& shader) const
{
    SetTexture(shader, "HEIGHTMAPTEXTURE", m_heightmap.Get());
    SetTexture(shader, "HEIGHTLIGHTINGTEXTURE", HeightmapGeneratorDetail::TextureOf(m_lightingMap.Get()));
    SetTexture(shader, "HEIGHTCOLOURTEXTURE", HeightmapGeneratorDetail::TextureOf(m_colourMap.Get()));
    SetTexture(shader, "HEIGHTNORMALTEXTURE", HeightmapGeneratorDetail::TextureOf(m_normalMap.Get()));
}

void MeshingHeightmapGeneratorNode::BindTessellation(BaseShader& shader) const
{
    SetFloat(shader, "TESSELLATIONDISTANCESCALE", m_tessellationDistanceScale.m_currentValue);
    SetFloat(shader, "MAXTESSELLATION", m_maxTessellation.m_currentValue);
    SetFloat(shader, "SHADERLODDISTANCE", m_shaderLodDistance.m_currentValue);
}

// ---- Map generation ---------------------------------------------------------

void MeshingHeightmapGeneratorNode::ReleaseMapsOfOtherSize()
{
    // Each map is tested by itself. Dropping even one makes MakeMissingMaps report a new map, and
    // that forces a full regeneration.
    auto differs = [this](uint32_t w, uint32_t h) { return w != m_width || h != m_height; };
    if (m_heightmap && differs(m_heightmap->m_desc.width, m_heightmap->m_desc.height))
        m_heightmap.Reset();
    for (D3D11::RenderTargetLease* map : {&m_colourMap, &m_normalMap, &m_lightingMap})
        if (*map && differs((*map)->m_desc.width, (*map)->m_desc.height))
            map->Reset();
}

// True when a map was missing, even if the cache could not supply it, so the caller still has to
// check that all are there. One new map is enough to redraw all four, as a fresh one holds nothing
// to scroll.
bool MeshingHeightmapGeneratorNode::MakeMissingMaps(D3D11::RenderTargetCache& cache)
{
    bool made = false;
    if (!m_heightmap)
    {
        m_heightmap = cache.LeaseTexture(m_width, m_height, HeightmapGeneratorDetail::kHeightmapFormat, HeightmapGeneratorDetail::kHeightmapFormat,
                                         HeightmapMipCount(m_width), false, Platform::Gpu::Format::Unknown);
        made = true;
    }
    for (D3D11::RenderTargetLease* map : {&m_colourMap, &m_normalMap, &m_lightingMap})
        if (!*map)
        {
            *map = cache.LeaseRenderTarget(m_width, m_height, HeightmapGeneratorDetail::kMapFormat, 1);
            made = true;
        }
    return made;
}

// Shifts the kept rows of all four maps by drawing each into a fresh target of the same size and
// format. A texture cannot be read and written at once, so the old map serves as input and the new
// one then takes its place. The rows that come into view are left to RenderBand.
void MeshingHeightmapGeneratorNode::ScrollMaps(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache,
                                               int32_t rows)
{
    SetInt(shader, "REPROJECTOFFSETX", 0);
    SetInt(shader, "REPROJECTOFFSETY", rows);
    const Platform::Gpu::Viewport viewport = HeightmapGeneratorDetail::FullViewport(m_width, m_height);

    // Leased with the same level count as the old one, since it becomes m_heightmap. Only level 0
    // is filled here; RenderBand rebuilds the smaller levels.
    D3D11::TextureLease heightmap = cache.LeaseTexture(m_width, m_height, HeightmapGeneratorDetail::kHeightmapFormat, HeightmapGeneratorDetail::kHeightmapFormat,
                                                       HeightmapMipCount(m_width), false, Platform::Gpu::Format::Unknown);
    if (heightmap && !heightmap->m_levelRenderTargetViews.empty())
    {
        SetTexture(shader, "REPROJECTHEIGHTMAPTEXTURE", m_heightmap.Get());
        D3D11::RenderTarget* target = heightmap->m_levelRenderTargetViews[0].Get();
        (void)HeightmapGeneratorDetail::DrawQuadInto(ctx, shader, "ReprojectHeightmap", &target, 1, viewport);
        m_heightmap = std::move(heightmap);
    }
    for (D3D11::RenderTargetLease* map : {&m_colourMap, &m_lightingMap, &m_normalMap})
    {
        D3D11::RenderTargetLease scrolled = cache.LeaseRenderTarget(m_width, m_height, HeightmapGeneratorDetail::kMapFormat, 1);
        if (!scrolled)
            continue;
        SetTexture(shader, "REPROJECTHEIGHTMAPTEXTURE", HeightmapGeneratorDetail::TextureOf(map->Get()));
        D3D11::RenderTarget* target = scrolled.Get();
        (void)HeightmapGeneratorDetail::DrawQuadInto(ctx, shader, "ReprojectHeightmap", &target, 1, viewport);
        *map = std::move(scrolled);
    }
    // The last map bound has been replaced; its view must not stay in the shader.
    SetTexture(shader, "REPROJECTHEIGHTMAPTEXTURE", nullptr);
}

// Fills the planned rows in three stages: height and colour together, the smaller height levels,
// then lighting and normals, which read the finished heights. It needs all four maps and a level 0
// view; GenerateMaps checks for these, and ScrollMaps swaps in only a heightmap that has one.
void MeshingHeightmapGeneratorNode::RenderBand(RenderContext& ctx, BaseShader& shader, const RegenerationPlan& plan)
{
    Platform::Gpu::Viewport band = HeightmapGeneratorDetail::FullViewport(m_width, m_height);
    if (!plan.m_all)
    {
        band.topLeftY = float(plan.m_firstRow);
        band.height = float(plan.m_rowCount);
    }
    {
        ComputeProfileLabel label("GenerateHeightmap");
        D3D11::RenderTarget* const targets[2] = {m_heightmap->m_levelRenderTargetViews[0].Get(), m_colourMap.Get()};
        (void)HeightmapGeneratorDetail::DrawQuadInto(ctx, shader, "GenerateHeightmap", targets, 2, band);
    }
    // The pyramid: each level from the whole of the one below it.
    const size_t levels = std::min(m_heightmap->m_levelRenderTargetViews.size(), m_heightmap->m_levelShaderViews.size());
    // The smaller levels are redrawn whole even for a band, because a scrolled heightmap arrives
    // with only level 0 filled. A map of width 512 has 3 levels, so this draws 256 and then 128
    // texels across; a single level skips the loop.
    for (size_t j = 1; j < levels; ++j)
    {
        // A view of one level only: level j is the target of this draw, so a view of the whole
        // texture would be input and output at once.
        shader.SetParam("HEIGHTMAPTEXTURE", m_heightmap->m_levelShaderViews[j - 1].Get());
        D3D11::RenderTarget* target = m_heightmap->m_levelRenderTargetViews[j].Get();
        (void)HeightmapGeneratorDetail::DrawQuadInto(ctx, shader, "GenerateMips", &target, 1,
                           HeightmapGeneratorDetail::FullViewport(target->m_desc.width, target->m_desc.height));
    }
    // The loop leaves a single-level view bound; the lighting pass gets the whole heightmap back.
    SetTexture(shader, "HEIGHTMAPTEXTURE", m_heightmap.Get());
    SetTexture(shader, "HEIGHTNORMALTEXTURE", HeightmapGeneratorDetail::TextureOf(m_normalMap.Get()));
    {
        ComputeProfileLabel label("GenerateLightingMap");
        D3D11::RenderTarget* const targets[2] = {m_lightingMap.Get(), m_normalMap.Get()};
        // The normal map is a target here; it must not stay bound as input.
        SetTexture(shader, "HEIGHTNORMALTEXTURE", nullptr);
        (void)HeightmapGeneratorDetail::DrawQuadInto(ctx, shader, "GenerateLightingMap", targets, 2, band);
    }
}

// Brings the maps up to date for this frame: drop maps of a wrong size, move the focus, prepare
// the children, make what is missing, then scroll and redraw as the plan says. The focus moves
// first because the drawing matrix and the plan both depend on it.
void MeshingHeightmapGeneratorNode::GenerateMaps(RenderContext& ctx)
{
    // 1, 2.
    ctx.m_time = m_storedTime;
    ReleaseMapsOfOtherSize();
    BaseShader* shader = CompiledShader();
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!m_shader || !shader || !cache)
        return;
    // 3, 4.
    int32_t dx = 0, dy = 0;
    UpdateFocus(dx, dy);
    // Each return below this point has to put the matrix back.
    const Core::Matrix saved = ctx.m_worldMatrix;
    SetContextWorld(ctx, DrawingMatrix());
    Core::Matrix identity;
    identity.SetIdentity();
    Scenegraph::BaseNode* graphRoot = GetGraphRoot();
    // Only direct children of the meshing kind get their frame step here. It runs even when the
    // plan later finds nothing to redraw, so their own simulations go on.
    for (int32_t i = 0; i < graphRoot->GetNumChildren(); ++i)
        if (auto* child = AsKind<MeshingBaseNode>(graphRoot->GetChild(i)))
            child->PrepareGPUData(ctx, identity, int32_t(m_width), int32_t(m_height), 1, 0, 1);
    // 5, 6.
    BindParameters(ctx, *shader);
    const bool made = MakeMissingMaps(*cache);
    if (!HasAllMaps() || m_heightmap->m_levelRenderTargetViews.empty())
    {
        SetContextWorld(ctx, saved);
        return;
    }
    // 7-9.
    m_lastPlan = PlanRegeneration(m_alwaysRegenerate != 0 || made, dx, dy, m_height);
    // The focus has not moved by a step and no map is new, so the maps of an earlier frame are
    // kept as they are.
    if (m_lastPlan.m_rowCount == 0)
    {
        SetContextWorld(ctx, saved);
        return;
    }
    if (m_lastPlan.m_scrollRows != 0)
        ScrollMaps(ctx, *shader, *cache, m_lastPlan.m_scrollRows);
    BindParameters(ctx, *shader);
    // 10-13.
    RenderBand(ctx, *shader, m_lastPlan);
    // Counts the runs that reached the drawing stage; frames that kept their maps do not add to
    // it.
    ++m_generationCount;
    SetContextWorld(ctx, saved);
}

// ---- Drawing ----------------------------------------------------------------

bool MeshingHeightmapGeneratorNode::DrawCallback(void* data, EffectRenderElement*, RenderContext& ctx,
                                                 RenderManager* renderManager, int32_t passId, BaseShader*)
{
    auto* node = static_cast<MeshingHeightmapGeneratorNode*>(data);
    if (!node)
        return true;
    // Other passes draw nothing. The result of DrawTerrain is dropped, so the callback returns
    // false whether or not the terrain was drawn; true comes back only for null data.
    if (passId == kForwardPass || passId == kCapturePass || passId == kGBufferPass)
        (void)node->DrawTerrain(ctx, renderManager, passId);
    return false;
}

bool MeshingHeightmapGeneratorNode::DrawTerrain(RenderContext& ctx, RenderManager* renderManager, int32_t passId)
{
    BaseShader* shader = CompiledShader();
    // The maps may be missing when generation stopped early, so they are tested again at draw
    // time.
    if (!shader || !HasAllMaps() || !HasActiveFlag() || m_visible.m_currentValue < kVisibleThreshold || !m_geometry)
        return false;
    const char* technique = nullptr;
    const char* profile = nullptr;
    if (passId == kGBufferPass)
    {
        if (!renderManager || renderManager->m_renderLayers.GetCount() == 0)
            return false;
        technique = "RenderHeightmapGeometryTessellationDeferred";
        profile = "RenderHeightmapGeometryDeferred";
    }
    else
    {
        technique = "RenderHeightmapGeometryTessellation";
        profile = "RenderHeightmapGeometry";
    }
    // The terrain's pixels carry the index its screen jobs look for.
    HeightmapGeneratorDetail::ObjectIndexScope index(ctx, m_objectIndex);
    BindParameters(ctx, *shader);
    BindMaps(*shader);
    BindTessellation(*shader);
    // The map's normals, not the faces'.
    SetFloat(*shader, "NORMALSMOOTHING", 1.0f);
    m_geometry->m_topology = HeightmapGeneratorDetail::kPatchListTopology;
    ComputeProfileLabel label(profile);
    if (!SelectTechnique(*shader, technique))
        return false;
    return m_geometry->Draw(ctx, shader);
}

// ---- Screen jobs after the G-buffer -----------------------------------------

RenderLayer* MeshingHeightmapGeneratorNode::FirstLayer(RenderManager* renderManager)
{
    if (!renderManager || renderManager->m_renderLayers.GetCount() == 0)
        return nullptr;
    return renderManager->m_renderLayers[0];
}

// The shared precondition of both screen jobs. They dereference the compiled shader and the first
// layer without a further test, so those two checks must stay here.
bool MeshingHeightmapGeneratorNode::CanRunScreenJob(RenderManager* renderManager) const
{
    return CompiledShader() && HasAllMaps() && HasActiveFlag() && FirstLayer(renderManager) != nullptr;
}

// Binds the terrain's maps and the layer's buffers as inputs. The colour target is among them, so
// a job that calls this must not draw into that same target.
void MeshingHeightmapGeneratorNode::BindScreenInputs(RenderContext& ctx, BaseShader& shader, RenderLayer& layer)
{
    ctx.m_time = m_storedTime;
    SetContextWorld(ctx, DrawingMatrix());
    BindParameters(ctx, shader);
    BindMaps(shader);
    SetTexture(shader, "DEPTHBUFFER", layer.GetDepthTexture(ctx));
    SetTexture(shader, "NORMALBUFFER", HeightmapGeneratorDetail::TextureOf(layer.m_normalTarget.Get()));
    SetTexture(shader, "COLOURBUFFER", HeightmapGeneratorDetail::TextureOf(layer.m_colourTarget.Get()));
    // The terrain's object code lives beside the baked lighting.
    SetTexture(shader, "BAKEDLIGHTINGBUFFER", HeightmapGeneratorDetail::TextureOf(layer.m_bakedLightingTarget.Get()));
    BindTessellation(shader);
}

void MeshingHeightmapGeneratorNode::RenderHeightmapShadows(RenderContext& ctx, RenderManager* renderManager)
{
    if (!CanRunScreenJob(renderManager))
        return;
    RenderLayer& layer = *FirstLayer(renderManager);
    // Not one of the inputs that BindScreenInputs binds, so the job can draw straight into the
    // layer's own target.
    D3D11::RenderTarget* shadow = layer.m_bakedShadowTarget.Get();
    if (!shadow)
        return;
    BaseShader& shader = *CompiledShader();
    const Core::Matrix saved = ctx.m_worldMatrix;
    {
        HeightmapGeneratorDetail::ObjectIndexScope index(ctx, m_objectIndex);
        BindScreenInputs(ctx, shader, layer);
        ComputeProfileLabel label("RenderHeightmapShadows");
        (void)HeightmapGeneratorDetail::DrawQuadInto(ctx, shader, "RenderHeightmapShadows", &shadow, 1,
                           HeightmapGeneratorDetail::FullViewport(shadow->m_desc.width, shadow->m_desc.height));
    }
    // BindScreenInputs leaves the drawing matrix in the context; the jobs that follow get the old
    // one back.
    SetContextWorld(ctx, saved);
}

// Recolours the terrain's pixels of the first layer. The pass reads the colour buffer it is to
// change, so it draws into a leased target of equal size and format and swaps that in afterwards.
void MeshingHeightmapGeneratorNode::RenderHeightmapShading(RenderContext& ctx, RenderManager* renderManager)
{
    if (!CanRunScreenJob(renderManager))
        return;
    RenderLayer& layer = *FirstLayer(renderManager);
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    D3D11::RenderTarget* colour = layer.m_colourTarget.Get();
    if (!cache || !colour)
        return;
    D3D11::RenderTargetLease recoloured =
        cache->LeaseRenderTarget(colour->m_desc.width, colour->m_desc.height, colour->m_desc.format, 1);
    if (!recoloured)
        return;
    BaseShader& shader = *CompiledShader();
    const Core::Matrix saved = ctx.m_worldMatrix;
    bool drawn = false;
    {
        HeightmapGeneratorDetail::ObjectIndexScope index(ctx, m_objectIndex);
        BindScreenInputs(ctx, shader, layer);
        ComputeProfileLabel label("RenderHeightmapShading");
        D3D11::RenderTarget* target = recoloured.Get();
        drawn = HeightmapGeneratorDetail::DrawQuadInto(ctx, shader, "RenderHeightmapColours", &target, 1,
                             HeightmapGeneratorDetail::FullViewport(colour->m_desc.width, colour->m_desc.height));
    }
    // Unbound before the swap, so the shader keeps no view of a buffer that goes back to the
    // cache.
    SetTexture(shader, "COLOURBUFFER", nullptr);
    SetContextWorld(ctx, saved);
    // The old colour buffer goes back to the cache only for a new one that
    // holds the whole picture.
    if (drawn)
        layer.m_colourTarget = std::move(recoloured);
}

} // namespace Halvenmark::Fwd
