/*
 * Turns a mapping node's settings into effect parameters and a matching record in the context's
 * surface, and resets the image and noise parameters to neutral values. Both functions look
 * parameters up by semantic, so an effect that declares only some of them can still be bound.
 */
#include "Fwd/Deformers/BindMappingParams.h"

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/ShaderParam.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Scenegraph/Objects/MappingNode.h"

namespace Halvenmark::Fwd {

namespace {

// T is deduced from the argument, so the int32_t casts and f suffixes at the calls decide which
// type reaches the parameter. A semantic the effect lacks is skipped.
template <typename T>
void Set(BaseShader& effect, const char* semantic, const T& value)
{
    if (D3D11::ShaderParam* param = effect.GetParamBySemantic(semantic))
        param->Set(value);
}

} // namespace

void BindMappingParams(Scenegraph::MappingNode* mapping, RenderContext& ctx, BaseShader& effect)
{
    HalvenmarkResource::SurfaceProperties& surface = ctx.m_surface;
    Core::Matrix transform;
    if (mapping)
        mapping->GetMappingMatrix(transform, ctx);
    // Written for a null mapping as well, so that a mapping bound earlier does not stay in the
    // surface.
    surface.m_mappingTransform = transform;
    surface.m_mappingType = mapping ? mapping->m_mappingType : 0;
    surface.m_mappingSourceChannel = mapping ? mapping->m_sourceChannel : 0;
    surface.m_mappingPerPixel = mapping ? mapping->m_generatePerPixel : 0;
    Set(effect, "MAPPINGENABLED", int32_t(mapping ? 1 : 0));
    Set(effect, "MAPPINGTRANSFORM", transform);
    Set(effect, "MAPPINGTYPE", surface.m_mappingType);
    Set(effect, "MAPPINGSOURCECHANNEL", surface.m_mappingSourceChannel);
    Set(effect, "MAPPINGDIMENSION", int32_t(mapping ? mapping->m_dimension : 3));
    // Takes the values the envelopes hold now, without evaluating them here. A null mapping gives
    // scale (1, 1) and offset (0, 0).
    const Core::Vector2 scale = mapping ? Core::Vector2(mapping->m_uvScaleX.m_currentValue,
                                                        mapping->m_uvScaleY.m_currentValue)
                                        : Core::Vector2(1.0f, 1.0f);
    const Core::Vector2 offset = mapping ? Core::Vector2(mapping->m_uvOffsetX.m_currentValue,
                                                         mapping->m_uvOffsetY.m_currentValue)
                                         : Core::Vector2(0.0f, 0.0f);
    Set(effect, "MAPPINGUVSCALE", scale);
    Set(effect, "MAPPINGUVOFFSET", offset);
}

void BindMappingTextureParams(Scenegraph::BaseNode* node, RenderContext&, BaseShader& effect,
                              D3D11::Texture* texture)
{
    // Returns before touching the effect, which therefore keeps whatever was bound before.
    if (!node)
        return;
    if (D3D11::ShaderParam* param = effect.GetParamBySemantic("MAPPINGIMAGETEXTURE"))
        param->Set(texture);
    // These are written on each call because the effect keeps its parameter values between
    // dispatches.
    Set(effect, "MAPPINGIMAGETYPE", int32_t(0));
    Set(effect, "MAPPINGIMAGETHRESHOLD", 0.0f);
    Set(effect, "MAPPINGIMAGERAMP", 1.0f);
    Set(effect, "MAPPINGNOISEAMOUNT", 0.0f);
    Set(effect, "MAPPINGNOISESCALE", 1.0f);
    Set(effect, "MAPPINGNOISEOCTAVES", int32_t(1));
    Set(effect, "MAPPINGNOISETRANSFORM", Core::Matrix());
    Set(effect, "MAPPINGNOISEANIMATIONTIME", 0.0f);
}

} // namespace Halvenmark::Fwd
