/*
 * Submits one quad per call for the shadow effect, with a parameter that tells where the shadow is
 * cast from. SubmitRenderJobs leaves early without the active flag, a light or a manager;
 * otherwise it takes the shared shader, quad and white texture if they are still missing. It then
 * writes placement, tint, texture and UV transform into the context, and only after that asks for
 * the element. The shared objects are held by reference for the node's life, while m_texture and
 * m_shader are plain pointers.
 */
#include "Fwd/Geometry/DropShadowImageNode.h"

#include <cmath>

#include "D3D11/DeviceAccess.h"
#include "D3D11/Texture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/NodePlacement.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Scenegraph/Objects/LightNode.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kDropShadowSource[];
}

namespace Halvenmark::Fwd {

DropShadowImageNode::DropShadowImageNode()
{
    m_lightInput.AddAllowedNodeType(Scenegraph::kLightPrime);
}

DropShadowImageNode::~DropShadowImageNode()
{
    m_defaultShader.Reset();
    m_quadGeometry.Reset();
    m_defaultTexture.Reset();
}

// Each object is fetched only while its reference is empty, so one that could not be had is asked
// for again at the next submit and the others are left alone.
void DropShadowImageNode::TakeSharedObjects(RenderServices* services)
{
    if (!services || !D3D11::GpuDevice())
        return;
    if (!m_defaultShader)
        m_defaultShader = services->SharedEffect("DropShadowImageNode/sharedShader", kShaderName,
                                                 EmbeddedEffectText::kDropShadowSource, nullptr);
    if (!m_quadGeometry)
        m_quadGeometry = services->Shared<BaseGeometry>("DropShadowImageNode/sharedQuad",
                                                        [] { return CreateQuadGeometry(false, false, false); });
    if (!m_defaultTexture)
        m_defaultTexture = services->WhiteTexture();
}

int32_t DropShadowImageNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_lightInput);
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t DropShadowImageNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_alpha, &m_alphaSortBias, &m_uvOffsetX, &m_uvOffsetY, &m_uvScaleX,
                                           &m_uvScaleY, &m_frameRate, &m_frameOffset, &m_loopEndFrame})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

// Only link 0 counts: a light linked second is not looked at, even when the first link is null or
// of another kind.
Scenegraph::Node* DropShadowImageNode::FindLight() const
{
    if (m_lightInput.GetNumNodes() < 1)
        return nullptr;
    Core::BaseNode* first = m_lightInput.GetNode(0);
    if (!first || !first->IsAKindOf(Scenegraph::kLightPrime))
        return nullptr;
    return Scenegraph::Node::AsTransformable(first);
}

DropShadowImageNode::UvTransform DropShadowImageNode::ComputeUvTransform(float time)
{
    UvTransform uv;
    if (m_isTextureAnimationPage != 0)
    {
        double frame = std::trunc(double(time) * m_frameRate.m_currentValue + m_frameOffset.m_currentValue);
        // Negated so that NaN, as well as a negative frame, becomes 0.
        if (!(frame >= 0.0))
            frame = 0.0;
        if (m_numFramesX < 1)
            m_numFramesX = 1;
        if (m_numFramesY < 1)
            m_numFramesY = 1;
        const int64_t x = m_numFramesX;
        const int64_t y = m_numFramesY;
        int64_t count = x * y;
        // The loop end shortens the page but never lengthens it, and at least one frame remains,
        // so the fmod below never divides by zero: a 4 by 2 page with loop end 6 counts 6 frames,
        // with 0.5 it counts 1.
        if (double(count) > m_loopEndFrame.m_currentValue)
        {
            const double limit = std::trunc(double(m_loopEndFrame.m_currentValue));
            count = limit < 1.0 ? 1 : static_cast<int64_t>(limit);
        }
        // A frame number beyond 64 bits would not convert; the page repeats,
        // so reducing it first keeps the cell.
        const int64_t f = static_cast<int64_t>(std::fmod(frame, double(count)));
        // Frames fill one row of cells before the next: on a 4 by 2 page with loop end 6, frame 7
        // becomes f = 1, giving scale (0.25, 0.5) and offset (0.25, 0).
        uv.scale = Core::Vector2(1.0f / float(x), 1.0f / float(y));
        uv.offset = Core::Vector2(float(f % x) / float(x), float(f / x) / float(y));
    }
    // Offsets are added before the scale envelopes apply, so they count in cells: 1 on a page four
    // cells wide shifts by 0.25. Without a page the cell is the whole image.
    uv.offset.x += uv.scale.x * m_uvOffsetX.m_currentValue;
    uv.offset.y += uv.scale.y * m_uvOffsetY.m_currentValue;
    uv.scale.x *= m_uvScaleX.m_currentValue;
    uv.scale.y *= m_uvScaleY.m_currentValue;
    return uv;
}

Core::Vector3 DropShadowImageNode::ShadowPosition(const Scenegraph::Node& light) const
{
    const auto* lightNode = dynamic_cast<const Scenegraph::LightNode*>(&light);
    if (lightNode && lightNode->m_lightType == Scenegraph::LightNode::Directional)
    {
        Core::Vector3 axis = light.m_worldMatrix.GetRow3(2);
        axis.Normalise();
        // With the node at the origin and the axis (0, -1, 0) the result is (0, 100, 0).
        // Normalising first keeps the distance free of the light's scale.
        return m_worldMatrix.GetTranslation() - axis * kDirectionalDistance;
    }
    return light.m_worldMatrix.GetTranslation();
}

void DropShadowImageNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    auto* renderManager = static_cast<RenderManager*>(rm);
    Scenegraph::Node* light = FindLight();
    if (!HasActiveFlag() || !light || !renderManager)
        return;
    TakeSharedObjects(ctx.Services());
    // m_shader holds no reference of its own; m_defaultShader, kept until the destructor, does.
    if (!m_shader)
        m_shader = m_defaultShader.Get();
    D3D11::Texture* texture = m_texture ? m_texture : m_defaultTexture.Get();
    if (!m_shader || !texture || !m_quadGeometry)
        return;

    PlaceNodeInContext(ctx, *this);

    HalvenmarkResource::SurfaceProperties& surface = ctx.m_surface;
    surface.m_colour = Core::Vector4(m_colour[0], m_colour[1], m_colour[2], m_colour[3] * m_alpha.m_currentValue);
    auto& slot = surface.m_textures[HalvenmarkResource::SurfaceProperties::kColourSlot];
    slot.m_texture = texture;
    slot.m_sourceInput = nullptr;
    const UvTransform uv = ComputeUvTransform(ctx.m_time);
    surface.m_uvScale = uv.scale;
    surface.m_uvOffset = uv.offset;

    EffectRenderElement* element = renderManager->AddEffectRenderElement(ctx, m_quadGeometry.Get(), m_shader);
    if (!element)
        return;
    element->m_node = this;
    element->m_techniqueName = "Alpha";
    element->m_sortLayer = m_alphaSortBias.m_currentValue;
    element->AddFloat3Parameter("DROPSHADOWPOSITION", ShadowPosition(*light));
}

} // namespace Halvenmark::Fwd
