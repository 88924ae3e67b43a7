/*
 * Draws a flat shape, such as a circle, ring or box, as one shared quad whose shader forms the
 * outline. SubmitRenderJobs picks the shader and the material block, adds a render element and
 * selects the shape through a compile switch of the shader. The radii, softness and blend state
 * follow later, when the element's callback reaches BindShapeParameters. The quad and the default
 * shader are shared between nodes through RenderServices and fetched on demand.
 */
#include "Fwd/GeometryII/Primitive2DNode.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "D3D11/DeviceAccess.h"
#include "D3D11/ShaderParam.h"
#include "Fwd/NodePlacement.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Shader.h"
#include "Resource/MaterialNode.h"

namespace Halvenmark::EmbeddedEffectText {
// Zero-terminated effect source, so its length can be taken with strlen.
extern const char kPrimitive2DShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

// Elements take the blend states of this table, as the element draws do.
constexpr int32_t kShape2DBlendTable = 1;

// By shape type: 0 circle, 1 ring, 2 box, 3 rounded box, 4 box with hole,
// 5 line, 6 chevron.
constexpr const char* kShape2DSwitches[] = {
    "PRIMITIVE_TYPE_CIRCLE",  "PRIMITIVE_TYPE_RING", "PRIMITIVE_TYPE_BOX",     "PRIMITIVE_TYPE_ROUNDEDBOX",
    "PRIMITIVE_TYPE_HOLEBOX", "PRIMITIVE_TYPE_LINE", "PRIMITIVE_TYPE_CHEVRON",
};

BaseGeometry* MakeShape2DQuad()
{
    return CreateQuadGeometry(false, false, false);
}

Shader* MakeShape2DShader()
{
    const char* text = EmbeddedEffectText::kPrimitive2DShaderSource;
    return new Shader(text, std::strlen(text));
}

} // namespace

Primitive2DNode::Primitive2DNode()
{
    m_materialInput.AddAllowedNodeType(HalvenmarkResource::MaterialNode::m_nodeTypeId);
    // Without services or a device this takes nothing; SubmitRenderJobs asks again.
    TakeSharedObjects(RenderServices::Current());
}

Primitive2DNode::~Primitive2DNode()
{
    // A plain pointer that may refer to the shared shader, so it is cleared before that reference
    // is released.
    m_drawShader = nullptr;
    m_shapeShader.Reset();
    m_quadGeometry.Reset();
}

void Primitive2DNode::TakeSharedObjects(RenderServices* services)
{
    if (!services || !D3D11::GpuDevice())
        return;
    // Each object is tested on its own, so a later call fetches just what is still missing.
    if (!m_quadGeometry)
        m_quadGeometry = services->Shared<BaseGeometry>(kSharedQuadKey, MakeShape2DQuad);
    if (!m_shapeShader)
        m_shapeShader = services->Shared<Shader>(kSharedShaderKey, MakeShape2DShader);
}

int32_t Primitive2DNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_materialInput);
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t Primitive2DNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_visible, &m_softness, &m_innerRadius, &m_outerRadius})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    // The material block gets the room that is left, and zero rather than a negative number when
    // the array is full.
    count += m_material.GetEnvelopes(out + count, capacity > count ? capacity - count : 0);
    return count;
}

const char* Primitive2DNode::CompileSwitchOf(int32_t primitiveType)
{
    // Types outside the table give null, and the caller then sets no switch. Type 3 gives
    // PRIMITIVE_TYPE_ROUNDEDBOX.
    if (primitiveType < 0 || primitiveType >= int32_t(std::size(kShape2DSwitches)))
        return nullptr;
    return kShape2DSwitches[primitiveType];
}

HalvenmarkResource::MaterialParameters& Primitive2DNode::ResolveMaterial()
{
    Core::BaseNode* linked = m_materialInput.GetNumNodes() > 0 ? m_materialInput.GetNode(0) : nullptr;
    auto* node = dynamic_cast<HalvenmarkResource::MaterialNode*>(linked);
    // Type ids are products of the ids along the class chain. Comparing the whole product, and not
    // just the cast, turns away a derived class that answers with a further factor.
    const bool exact = node && node->GetNodeTypeId() == node->Scenegraph::BaseNode::GetNodeTypeId() *
                                                            HalvenmarkResource::MaterialNode::m_nodeTypeId;
    // A disabled material node counts as none, and the node's own block is used.
    return exact && node->m_enabled ? node->m_parameters : m_material;
}

void Primitive2DNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    auto* manager = static_cast<RenderManager*>(rm);
    if (!m_enabled)
        return;
    // Repeated here because services or device may have been absent at construction.
    TakeSharedObjects(ctx.Services());
    // Always the node's own block: a linked material lends its colour and
    // flags, never its shader.
    m_drawShader = m_material.m_shader ? m_material.m_shader : m_shapeShader.Get();
    PlaceNodeInContext(ctx, *this);
    // Written as a negated comparison so that a NaN visibility also skips the draw.
    if (!m_drawShader || !m_quadGeometry || !manager || !(m_visible.GetCurrentValue() > kVisibleThreshold))
        return;

    HalvenmarkResource::MaterialParameters& block = ResolveMaterial();
    // The surface values go into the context before the element is added from that same context.
    block.FillSurfaceProperties(ctx.m_surface, ctx, true);
    EffectRenderElement* element = manager->AddMaterialRenderElement(ctx, m_quadGeometry.Get(), m_drawShader);
    // Counts up before the null test, so an object whose element was refused uses up an index too.
    ++ctx.m_objectIndex;
    if (!element)
        return;
    element->m_node = this;
    element->m_callback = &Primitive2DNode::DrawCallback;
    // The callback gets the node as a plain pointer, so the node has to outlive the element.
    element->m_callbackData = this;
    element->m_sortLayer = block.m_alphaSortBias.GetCurrentValue();
    // Any mode but opaque, "Alpha To Coverage" too, sorts with the
    // transparent shapes.
    element->m_transparent = block.m_alphaMode != 0 ? 1 : 0;
    element->m_castsShadows = block.m_castsShadows != 0 ? 1 : 0;
    // Adds the bit to those already in the variant value instead of replacing them.
    if (const char* name = CompileSwitchOf(m_primitiveType))
        element->m_variantValue |= int32_t(m_drawShader->GetCompileSwitchBit(name));
}

// Reads the node when the element is drawn, so the envelope values are those of that moment and
// not of the submit.
bool Primitive2DNode::DrawCallback(void* data, EffectRenderElement* /*element*/, RenderContext& ctx,
                                   RenderManager* renderManager, int32_t /*passKind*/, BaseShader* shader)
{
    static_cast<Primitive2DNode*>(data)->BindShapeParameters(ctx, shader, renderManager);
    return true;
}

void Primitive2DNode::BindShapeParameters(RenderContext& ctx, BaseShader* shader, RenderManager* renderManager)
{
    if (!shader)
        return;
    // The context's manager stands in when the callback was given none; with neither, the blend
    // state is left unset but the shape values are still written.
    RenderManager* manager = renderManager ? renderManager : ctx.m_renderManager;
    // The node's own blend mode, also when a linked material drew the shape.
    if (manager)
        if (D3D11::ShaderParam* blend = shader->GetParamByName("CurrentBlendState"))
            blend->Set(
                manager->GetBlendState(kShape2DBlendTable, std::clamp(m_material.m_blendMode, 0, kLastBlendMode)));
    // Set by name on the shader passed in, which is the one in use for this draw and need not be
    // m_drawShader.
    shader->SetParam("INNERRADIUS", m_innerRadius.GetCurrentValue());
    shader->SetParam("OUTERRADIUS", m_outerRadius.GetCurrentValue());
    shader->SetParam("SOFTNESS", m_softness.GetCurrentValue());
}

} // namespace Halvenmark::Fwd
