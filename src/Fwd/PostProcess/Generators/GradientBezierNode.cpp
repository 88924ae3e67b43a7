/*
 * Draws one quad whose colours come from a grid of control points, either as a background or
 * placed in the scene by the node's world matrix. SubmitRenderJobs adds the quad to the frame as
 * an effect element, and the element's callback leads back to RenderPatch, which sets the effect
 * and draws. The element keeps plain pointers to the node, so the node has to outlive the elements
 * that refer to it.
 */
#include "Fwd/PostProcess/Generators/GradientBezierNode.h"

#include <algorithm>
#include <new>

#include "Fwd/PostProcess/Core/GBufferOverlay.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Materials/ColourRampNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kGradientBezierShader;
extern const size_t kGradientBezierShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

constexpr const char* kBezierShaderKey = "GradientBezierNode/builtInShader";
constexpr const char* kBezierQuadKey = "GradientBezierNode/sharedQuad";

} // namespace

GradientBezierNode::GradientBezierNode()
{
    m_colourRamp.AddAllowedNodeType(ColourRampNode::m_nodeTypeId);
    SetControlPointGridSize(kMinPoints, kMinPoints);
}

GradientBezierNode::~GradientBezierNode()
{
    if (m_quad)
        BaseGeometry::UnbindAll();
    m_quad.Reset();
    m_builtInShader.Reset();
}

void GradientBezierNode::SetControlPointGridSize(int32_t columns, int32_t rows)
{
    // An unchanged size returns early and so keeps positions that were moved by hand. A new size
    // resets the positions of the grid in use but leaves the colours at their indices.
    if (columns == m_columnCount && rows == m_rowCount)
        return;
    // The lower bound must stay above 1, because the positions below are divided by the count
    // minus 1.
    m_columnCount = std::clamp(columns, kMinPoints, kMaxPoints);
    m_rowCount = std::clamp(rows, kMinPoints, kMaxPoints);
    for (int32_t r = 0; r < m_rowCount; ++r)
    {
        for (int32_t c = 0; c < m_columnCount; ++c)
        {
            // Points lie row by row with the current column count as stride: with 4 columns,
            // column 1 of row 2 is index 1 + 2 * 4 = 9. Changing the column count therefore gives
            // an index another place in the grid.
            ControlPoint& point = m_controlPoints[c + r * m_columnCount];
            // Positions run evenly from -1 to 1: with 4 columns, column 0 gives -1, column 1 about
            // -0.33 and column 3 gives 1.
            point.m_x = float(c) / float(m_columnCount - 1) * 2.0f - 1.0f;
            point.m_y = float(r) / float(m_rowCount - 1) * 2.0f - 1.0f;
        }
    }
}

BaseShader* GradientBezierNode::GetEffect()
{
    if (m_shader)
        return m_shader;
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(kBezierShaderKey,
                                                               EmbeddedEffectBlob::kGradientBezierShader,
                                                               EmbeddedEffectBlob::kGradientBezierShaderSize);
    // The built-in effect is also stored in m_shader, which SubmitRenderJobs passes on directly
    // after calling this. m_builtInShader keeps the reference that holds it alive.
    m_shader = m_builtInShader.Get();
    return m_shader;
}

void GradientBezierNode::TakeSharedObjects(RenderContext& ctx)
{
    RenderServices* services = ctx.Services();
    // Both the submit and the draw call this; without services the quad stays empty until a later
    // call.
    if (services && !m_quad)
        m_quad = services->Shared<BaseGeometry>(kBezierQuadKey, [] { return CreateQuadGeometry(false, false, false); });
}

void GradientBezierNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneContext, Scenegraph::BaseRenderManager* rm)
{
    auto* renderManager = dynamic_cast<RenderManager*>(rm);
    if (!renderManager || !HasActiveFlag() || !sceneContext.m_renderCoreContext || !GetEffect())
        return;
    // The cast is unchecked and relies on this renderer's manager being given this renderer's own
    // context.
    auto& ctx = static_cast<RenderContext&>(sceneContext);
    TakeSharedObjects(ctx);
    if (!m_quad)
        return;
    // The context must carry the node's placement before the element is added with it. It is not
    // restored afterwards.
    ctx.m_worldMatrix = m_worldMatrix;
    ctx.UpdateWorldMatrices();
    EffectRenderElement* element = renderManager->AddEffectRenderElement(ctx, m_quad.Get(), m_shader);
    if (!element)
        return;
    element->m_node = this;
    // The callback casts this void pointer straight back to GradientBezierNode, so it must be
    // stored as exactly that type.
    element->m_callbackData = this;
    element->m_callback = &GradientBezierNode::RenderElementCallback;
    // A background is drawn without the node's placement, so a frustum test based on that
    // placement could not tell whether it shows.
    element->m_frustumTest = 0;
    element->m_castsShadows = 0;
    element->m_sortLayer = m_applyMode == kApplyBackground ? kBackgroundSortLayer : 0.0f;
}

bool GradientBezierNode::RenderElementCallback(void* node, EffectRenderElement*, RenderContext& ctx,
                                               RenderManager* renderManager, int32_t passKind, BaseShader*)
{
    // Transparent elements are asked into the shadow, depth and G-buffer
    // passes too; the patch only ever shows in the transparent one.
    if (node && passKind == ElementPass::kTransparent)
        static_cast<GradientBezierNode*>(node)->RenderPatch(ctx, renderManager);
    // RenderPatch has done the drawing by now, so false keeps the element from drawing the quad
    // again.
    return false;
}

void GradientBezierNode::RenderPatch(RenderContext& ctx, RenderManager* renderManager)
{
    BaseShader* const shader = GetEffect();
    if (!shader || !renderManager || renderManager->m_renderLayers.GetCount() == 0)
        return;
    TakeSharedObjects(ctx);
    const bool background = m_applyMode == kApplyBackground;
    // A background leaves out world, view and projection, so it ignores the camera. Otherwise the
    // quad goes from node to world to view to clip space.
    shader->SetMatrixBySemantic("GRADIENTRENDERTRANSFORM",
                                background ? Core::Matrix() : m_worldMatrix * ctx.m_view * ctx.m_projection);
    shader->SetFloatParam("GRADIENTDEPTH", background ? kBackgroundDepth : 0.0f);
    shader->SetFloatParam("GRADIENTALPHA", m_alpha.m_currentValue);
    Core::Vector4 colours[kMaxControlPoints];
    // The whole array is sent whatever the grid size; the two counts below tell the effect which
    // part is in use and how long a row is.
    for (int32_t i = 0; i < kMaxControlPoints; ++i)
        colours[i] = m_controlPoints[i].m_colour;
    shader->SetParam("CONTROLPOINTCOLOURS", static_cast<const Core::Vector4*>(colours), uint32_t(kMaxControlPoints));
    shader->SetIntParam("NUMCONTROLPOINTSX", m_columnCount);
    shader->SetIntParam("NUMCONTROLPOINTSY", m_rowCount);
    D3D11::ShaderTechnique* technique = shader->GetTechniqueByName("GradientQuad");
    // An effect from the resource that has no technique of this name draws nothing.
    if (!technique || !m_quad)
        return;
    shader->SetTechnique(technique);
    (void)m_quad->Draw(ctx, shader);
}

int32_t GradientBezierNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // The base class writes its envelopes first and this node's follows, while GetInputs puts the
    // node's own entry first.
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_alpha);
    return count;
}

int32_t GradientBezierNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_colourRamp);
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

Core::BaseNode* GradientBezierNode::CreateClone()
{
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(GradientBezierNode));
    // Only the defaults are set here: the grid, colours and effect of this node are not copied.
    return memory ? new (memory) GradientBezierNode() : nullptr;
}

} // namespace Halvenmark::Fwd
