/*
 * Draws a picture flat over the output by turning the node's links, textures and envelope values
 * into one render element per submit. SubmitRenderJobs drives the work: it takes the shared
 * objects, picks the textures, then fills the surface in the render context from the UV, aspect
 * and colour helpers before the element is added. That surface is shared state, so it is reset
 * first and has to be complete when AddEffectRenderElement is called. Linked textures win over the
 * node's own ones throughout. The aspect scale depends on the device's current viewport as well as
 * on the picture.
 */
#include "Fwd/Geometry/Image2DNode.h"

#include <initializer_list>

#include "Base/LogMessage.h"
#include "Core/Renderer/BaseRenderDevice.h"
#include "Core/System/Video.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/Texture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Materials/ColourRampNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Scenegraph/Modifiers/ColourCorrectModifierNode.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kImage2DShaderSource[];
}

namespace Halvenmark::Fwd {

namespace {

// The set of every Image 2D node, apart from the image plane's.

bool AlwaysDraw(void*, EffectRenderElement*, RenderContext&, RenderManager*, int32_t, BaseShader*)
{
    return true;
}

} // namespace

// Limits the colour correction input to the two node types that ApplyColourCorrection handles. A
// further type needs a branch there as well, because that loop passes over what it doesn't
// recognise.
Image2DNode::Image2DNode()
{
    m_colourCorrectionInput.AddAllowedNodeType(Scenegraph::ColourCorrectModifierNode::m_nodeTypeId);
    m_colourCorrectionInput.AddAllowedNodeType(ColourRampNode::m_nodeTypeId);
}

Image2DNode::~Image2DNode()
{
    m_sharedShader.Reset();
    ReleaseSharedPictureObjects();
}

// Runs on each active submit. Without services or a device it leaves the members as they are, so a
// later submit tries again; a shader already held is not asked for a second time.
void Image2DNode::TakeSharedObjects(RenderServices* services)
{
    if (!services || !D3D11::GpuDevice())
        return;
    if (!m_sharedShader)
        m_sharedShader = services->SharedEffect("Image2DNode/sharedImage2DShader", kShaderName,
                                                EmbeddedEffectText::kImage2DShaderSource, nullptr);
    TakeSharedPictureObjects(*services, "Image2DNode/sharedImage2D", true);
}

// The node's own inputs come first and the base class fills what is left of the array.
// GetEnvelopes does it the other way round, so code that relies on positions can't treat the two
// alike.
int32_t Image2DNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    for (Core::NodeInput* input : std::initializer_list<Core::NodeInput*>{
             &m_imageInput, &m_alphaImageInput, &m_uvRemapImageInput, &m_colourCorrectionInput})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t Image2DNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Core::Envelope* envelope : std::initializer_list<Core::Envelope*>{
             &m_colourR, &m_colourG, &m_colourB, &m_colourA, &m_colour, &m_alpha, &m_alphaSortBias, &m_frame,
             &m_uvOffsetX, &m_uvOffsetY, &m_uvScaleX, &m_uvScaleY, &m_frameRate, &m_frameOffset, &m_loopEndFrame,
             &m_cropLeft, &m_cropRight, &m_cropTop, &m_cropBottom})
        Scenegraph::AppendBounded(out, capacity, count, envelope);
    return count;
}

Core::Matrix Image2DNode::AspectScaleFor(int32_t mode, uint32_t w, uint32_t h, uint32_t outputW, uint32_t outputH)
{
    // These zeros would be divisors below. A width of 0 passes here and is caught once the ratio
    // is known.
    if (mode == kAspectDisabled || h == 0 || outputH == 0 || outputW == 0)
        return ImageFrame::Scaling(1.0f, 1.0f, 1.0f);
    // Picture aspect over output aspect. A 1920 x 1080 picture on a 1000 x 1000 output gives 1.78
    // / 1 = 1.78: the picture is 1.78 times too wide for the output's shape.
    const float l = (float(w) / float(h)) / (float(outputW) / float(outputH));
    // Written as a negation so that a NaN fails too. A ratio of 0, from a width of 0, must not
    // reach the 1 / l below.
    if (!(l > 0.0f))
        return ImageFrame::Scaling(1.0f, 1.0f, 1.0f);
    const Core::Matrix scaleX = ImageFrame::Scaling(l, 1.0f, 1.0f);
    const Core::Matrix scaleY = ImageFrame::Scaling(1.0f, 1.0f / l, 1.0f);
    switch (mode)
    {
    case kAspectScaleX: return scaleX;
    case kAspectScaleY: return scaleY;
    // Larger and smaller compare the picture's own sides, not the picture with the output. For
    // 1000 x 500 on a square output l is 2: larger doubles x and runs past the edges, smaller
    // halves y. A square picture takes scaleX in both modes.
    case kAspectLarger: return w >= h ? scaleX : scaleY;
    case kAspectSmaller: return h >= w ? scaleX : scaleY;
    // The image always fits inside the output.
    case kAspectAuto: return l < 1.0f ? scaleX : scaleY;
    default: return ImageFrame::Scaling(1.0f, 1.0f, 1.0f);
    }
}

Core::Matrix Image2DNode::GetAspectScale(const D3D11::Texture* texture) const
{
    if (m_aspectMode == kAspectDisabled || !texture)
        return ImageFrame::Scaling(1.0f, 1.0f, 1.0f);
    Core::BaseRenderDevice* device = Core::BaseRenderDevice::GetInstance();
    if (!device)
    {
        Core::LogMessage(Core::Assert, "Image2DNode", 330, "false").Stream();
        return ImageFrame::Scaling(1.0f, 1.0f, 1.0f);
    }
    // The viewport is read at the time of the call, so the scale follows whatever viewport is set
    // while the node submits.
    uint32_t x = 0, y = 0, width = 0, height = 0;
    device->GetViewport(x, y, width, height);
    return AspectScaleFor(m_aspectMode, texture->m_desc.width, texture->m_desc.height, width, height);
}

ImageFrame::UvTransform Image2DNode::ComputeUvTransform(float time)
{
    ImageFrame::UvTransform uv = SheetCellAt(time);
    uv.scale.x *= m_uvScaleX.m_currentValue;
    uv.scale.y *= m_uvScaleY.m_currentValue;
    // The offset is in units of the whole page. On a sheet of 4 columns a cell is 0.25 wide, so an
    // offset of 0.1 moves the picture by 0.4 of a cell.
    uv.offset.x += m_uvOffsetX.m_currentValue;
    uv.offset.y += m_uvOffsetY.m_currentValue;
    return uv;
}

// The colour is both input and output. Matrices accumulate over the links, while a ramp overwrites
// all four components, so the last active ramp decides the colour and its alpha.
Core::Matrix Image2DNode::ApplyColourCorrection(RenderContext& ctx, Core::Vector4& colour) const
{
    Core::Matrix transform;
    transform.SetIdentity();
    for (int32_t i = 0; i < m_colourCorrectionInput.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_colourCorrectionInput.GetNode(i);
        if (!node || node->m_enabled == 0 || !Scenegraph::IsInWindowAt(*node, ctx.m_baseTime))
            continue;
        if (auto* correct = AsKind<Scenegraph::ColourCorrectModifierNode>(node))
            transform = transform * correct->GetColourMatrix();
        else if (auto* ramp = AsKind<ColourRampNode>(node))
            colour = ramp->GetCurrentColour(ctx);
    }
    return transform;
}

const char* Image2DNode::ChooseTechnique(bool hasUvRemap) const
{
    if (!hasUvRemap)
        return "Alpha";
    return m_uvRemapFiltering != 0 ? "AlphaUvRemap" : "AlphaUvRemapNoFilter";
}

Core::Matrix Image2DNode::PlacedWorld(const Core::Matrix& aspect) const
{
    // Translation sits in row 3, so aspect * world scales the quad along its own axes before the
    // world matrix turns and places it.
    if (m_applyAspectBeforeRotation == 0)
        return aspect * m_worldMatrix;
    // The aspect acts along the output's axes on the placed quad and leaves
    // its position alone.
    Core::Matrix placed = m_worldMatrix;
    // Left in, the position would be scaled as well: x = 0.5 under a scale of 0.56 would slide to
    // 0.28.
    placed.m[3][0] = placed.m[3][1] = placed.m[3][2] = 0.0f;
    placed = placed * aspect;
    placed.m[3][0] = m_worldMatrix.m[3][0];
    placed.m[3][1] = m_worldMatrix.m[3][1];
    placed.m[3][2] = m_worldMatrix.m[3][2];
    return placed;
}

void Image2DNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    auto* renderManager = static_cast<RenderManager*>(rm);
    if (!HasActiveFlag() || !renderManager)
        return;
    TakeSharedObjects(ctx.Services());
    // An effect set on the node takes precedence over the shared one.
    BaseShader* shader = m_effectShader ? m_effectShader : m_sharedShader.Get();
    if (!shader || !m_quadGeometry || ctx.m_drawFlag == 0)
        return;
    using Surface = HalvenmarkResource::SurfaceProperties;
    Surface& surface = ctx.m_surface;
    surface.Reset();

    // Asked for even when a linked image replaces the result below.
    D3D11::Texture* texture = CurrentPicture(ctx.m_time, ctx.m_timeStep);

    D3D11::Texture* alpha = m_alphaImageInput.GetFirstTexture();
    if (!alpha)
        alpha = m_alphaTexture;
    D3D11::Texture* colourTexture = m_imageInput.GetFirstTexture();
    if (!colourTexture)
        colourTexture = texture;
    D3D11::Texture* remap = m_uvRemapImageInput.GetFirstTexture();
    if (!remap)
        remap = m_uvRemapTexture;

    const ImageFrame::UvTransform uv = ComputeUvTransform(ctx.m_time);
    surface.m_uvScale = uv.scale;
    surface.m_uvOffset = uv.offset;
    surface.m_uvCrop = Core::Vector4(m_cropLeft.m_currentValue, m_cropRight.m_currentValue,
                                     m_cropTop.m_currentValue, m_cropBottom.m_currentValue);

    // Measures the texture that is really drawn, linked or own, and must be set before the context
    // updates its world matrices.
    ctx.m_worldMatrix = PlacedWorld(GetAspectScale(colourTexture));
    ctx.UpdateWorldMatrices();

    Core::Vector4 colour(m_colourR.m_currentValue, m_colourG.m_currentValue, m_colourB.m_currentValue,
                         m_colourA.m_currentValue);
    surface.m_textures[Surface::kColourSlot] = {colourTexture, &m_imageInput};
    // Has to come before the fade: a ramp replaces the alpha, and a fade already multiplied in
    // would be lost.
    const Core::Matrix correction = ApplyColourCorrection(ctx, colour);
    surface.m_textures[Surface::kAlphaSlot] = {alpha, &m_alphaImageInput};
    const float alphaScale = m_alpha.m_currentValue;
    colour.w *= alphaScale;
    // These two blends weigh the source by its alpha themselves, so the
    // colour carries the fade too.
    if (m_blendMode == kBlendScreen || m_blendMode == kBlendPremultiplied)
    {
        // Only the m_alpha fade goes in here, not the colour's own alpha. At a fade of 0.5, red
        // 0.8 becomes 0.4.
        colour.x *= alphaScale;
        colour.y *= alphaScale;
        colour.z *= alphaScale;
    }
    surface.m_colour = colour;
    surface.m_secondaryTransform = correction;
    surface.m_blendMode = m_blendMode;
    surface.m_uvRemapFiltering = m_uvRemapFiltering;
    surface.m_textures[Surface::kUvRemapSlot] = {remap, &m_uvRemapImageInput};

    EffectRenderElement* element = renderManager->AddEffectRenderElement(ctx, m_quadGeometry.Get(), shader);
    if (element)
    {
        element->m_transparent = 1;
        // A quad in clip coordinates has no place in the world to cull or
        // to cast a shadow from.
        element->m_frustumTest = 0;
        element->m_castsShadows = 0;
        element->m_node = this;
        element->m_sortLayer = m_alphaSortBias.m_currentValue;
        // Follows the alpha texture chosen above, so the node's own texture switches it on just as
        // a link does.
        element->AddIntParameter("ALPHAIMAGEENABLED", alpha ? 1 : 0);
        element->m_callback = &AlwaysDraw;
        element->m_callbackData = this;
        element->m_techniqueName = ChooseTechnique(remap != nullptr);
    }
    // Advances even when no element was handed out.
    ++ctx.m_objectIndex;
}

} // namespace Halvenmark::Fwd
