#pragma once

#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"

namespace Halvenmark::Scenegraph {
class BaseNode;
class MappingNode;
} // namespace Halvenmark::Scenegraph

namespace Halvenmark::Fwd {

// Binds a mapping node into an effect that scales its work by a mapping:
// "MAPPINGENABLED", "MAPPINGTRANSFORM", "MAPPINGTYPE",
// "MAPPINGSOURCECHANNEL", "MAPPINGDIMENSION", "MAPPINGUVSCALE" and
// "MAPPINGUVOFFSET"; null disables mapping. Transform, type, source channel
// and per-pixel switch are recorded in the context's surface as well, since
// every dispatch binds those from the context.
void BindMappingParams(Scenegraph::MappingNode* mapping, RenderContext& ctx, BaseShader& effect);

// Binds the image and noise settings of a mapping-image node:
// "MAPPINGIMAGETEXTURE" (the texture given), "MAPPINGIMAGETYPE",
// "MAPPINGIMAGETHRESHOLD", "MAPPINGIMAGERAMP", "MAPPINGNOISEAMOUNT",
// "MAPPINGNOISESCALE", "MAPPINGNOISEOCTAVES", "MAPPINGNOISETRANSFORM" and
// "MAPPINGNOISEANIMATIONTIME"; nothing for a null node. No image or noise
// node kind exists in the engine yet, so every node binds the neutral
// settings: no image (type 0, threshold 0, ramp 1) and no noise (amount 0,
// scale 1, one octave, identity transform, time 0).
void BindMappingTextureParams(Scenegraph::BaseNode* node, RenderContext& ctx, BaseShader& effect,
                              D3D11::Texture* texture);

} // namespace Halvenmark::Fwd
