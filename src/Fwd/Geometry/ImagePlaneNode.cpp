/*
 * Draws a picture on a square placed in the scene, shaded as a material with roughness,
 * displacement, normal map and shadow settings. ResetExposedResources sets up the replaceable
 * shader slot, and SubmitRenderJobs later compares the slot's current shader with its default to
 * see whether something replaced it. A submit resets the context's surface, works out picture, UVs
 * and matrices, lets FillSurface write the material values, and binds the square's buffers just
 * for the time the element is added. Surface and deform context belong to the render context and
 * are seen by other nodes, so both the resets at the start and the clearing at the end matter.
 */
#include "Fwd/Geometry/ImagePlaneNode.h"

#include <initializer_list>
#include <iterator>

#include "Core/System/Video.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/Texture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/DefaultShaderInstance.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/ObjectDeformContext.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"

namespace Halvenmark::Fwd {

namespace {

// The set of every image plane, apart from the Image 2D node's.

// Blend function -> the surface's blend code.
constexpr int32_t kBlendCodes[] = {1, 2, 3, 0, 4, 5, 6, 7, 11};

} // namespace

ImagePlaneNode::ImagePlaneNode()
{
    m_exposedShader.m_name = "Shader";
}

ImagePlaneNode::~ImagePlaneNode()
{
    m_defaultShader.reset();
    m_planeQuad.Reset();
    ReleaseSharedPictureObjects();
}

// Called from both ResetExposedResources and SubmitRenderJobs, so whichever runs first does the
// work. The default shader instance is made for this node alone; the quad and the no-image
// textures come from the services under a shared key.
void ImagePlaneNode::TakeSharedObjects(RenderServices* services)
{
    if (!services || !D3D11::GpuDevice())
        return;
    if (!m_defaultShader)
        m_defaultShader = std::make_unique<DefaultShaderInstance>();
    TakeSharedNoImageTextures(*services, "ImagePlaneNode/sharedPlane");
    if (!m_planeQuad)
        m_planeQuad = services->Shared<ImagePlaneQuad>("ImagePlaneNode/sharedSquare",
                                                       [] { return ImagePlaneQuad::Create(); });
}

int32_t ImagePlaneNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    for (Core::NodeInput* input :
         std::initializer_list<Core::NodeInput*>{&m_imageInput, &m_alphaImageInput, &m_uvRemapImageInput})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t ImagePlaneNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Core::Envelope* envelope : std::initializer_list<Core::Envelope*>{
             &m_colourR,      &m_colourG,     &m_colourB,       &m_colourA,      &m_colour,       &m_alpha,
             &m_alphaSortBias, &m_frame,      &m_uvOffsetX,     &m_uvOffsetY,    &m_uvScaleX,     &m_uvScaleY,
             &m_textureMipBias, &m_displacement, &m_roughness,  &m_specularity,  &m_luminosity,   &m_metallicness,
             &m_frameRate,    &m_frameOffset, &m_loopEndFrame,  &m_cropLeft,     &m_cropRight,    &m_cropTop,
             &m_cropBottom})
        Scenegraph::AppendBounded(out, capacity, count, envelope);
    return count;
}

int32_t ImagePlaneNode::GetExposedResources(Scenegraph::ExposedResource** out, int32_t capacity)
{
    int32_t count = ImageSourceNode::GetExposedResources(out, capacity);
    Scenegraph::AppendBounded<Scenegraph::ExposedResource>(out, capacity, count, &m_exposedShader);
    return count;
}

// The shared objects are taken first because the default shader has to exist before it can become
// the slot's default. The choice of shader here must match the one in SubmitRenderJobs, or an
// untouched slot would look like a replacement there.
void ImagePlaneNode::ResetExposedResources(Scenegraph::RenderContext& ctx)
{
    TakeSharedObjects(RenderServices::Current());
    Shader* shader = m_renderShader ? m_renderShader : (m_defaultShader ? &m_defaultShader->Get() : nullptr);
    m_exposedShader.SetDefault(shader);
    // A slot whose default is none would keep what a modifier set before.
    m_exposedShader.m_currentShader = shader;
    ImageSourceNode::ResetExposedResources(ctx);
}

// The first link in order that passes all tests wins. A video that is active and in its time
// window but has no output texture is skipped in favour of a later one; null means none qualified.
Scenegraph::BaseNode* ImagePlaneNode::FindActiveVideoNode(float sceneTime) const
{
    for (int32_t i = 0; i < m_imageInput.GetNumNodes(); ++i)
    {
        auto* video = AsKind<VideoProcessingBaseNode>(m_imageInput.GetNode(i));
        if (video && video->HasActiveFlag() && Scenegraph::IsInWindowAt(*video, sceneTime) &&
            video->GetOutputTexture())
            return video;
    }
    return nullptr;
}

// Works from the picture's shape alone, without the output's. For 1920 x 1080 the aspect is 1.78,
// so wide stretches x by 1.78 and tall shrinks y to 0.56; both give the same shape at different
// sizes.
Core::Matrix ImagePlaneNode::AspectScaleFor(int32_t mode, uint32_t w, uint32_t h)
{
    if (mode == kAspectDisabled || h == 0)
        return ImageFrame::Scaling(1.0f, 1.0f, 1.0f);
    const float a = float(w) / float(h);
    // A width of 0 ends here, before 1 / a is formed.
    if (!(a > 0.0f))
        return ImageFrame::Scaling(1.0f, 1.0f, 1.0f);
    const Core::Matrix wide = ImageFrame::Scaling(a, 1.0f, 1.0f);
    const Core::Matrix tall = ImageFrame::Scaling(1.0f, 1.0f / a, 1.0f);
    switch (mode)
    {
    case kAspectScaleX: return wide;
    case kAspectScaleY: return tall;
    // Larger never shrinks and smaller never grows. At 1000 x 500 larger scales x by 2 and smaller
    // scales y by 0.5; at 500 x 1000 larger scales y by 2 and smaller scales x by 0.5.
    case kAspectLarger: return w < h ? tall : wide;
    case kAspectSmaller: return h < w ? tall : wide;
    default: return ImageFrame::Scaling(1.0f, 1.0f, 1.0f);
    }
}

Core::Matrix ImagePlaneNode::GetAspectScale(const D3D11::Texture* texture) const
{
    if (!texture)
        return ImageFrame::Scaling(1.0f, 1.0f, 1.0f);
    return AspectScaleFor(m_aspectMode, texture->m_desc.width, texture->m_desc.height);
}

// Translates through the table instead of passing the value on: function 3 becomes code 0 and
// function 8 becomes code 11. Values outside the table, such as -1 or 9, get the code of the plain
// blend function.
int32_t ImagePlaneNode::BlendCode(int32_t blendFunction)
{
    if (blendFunction < 0 || blendFunction >= int32_t(std::size(kBlendCodes)))
        return kBlendCodes[kFunctionBlend];
    return kBlendCodes[blendFunction];
}

ImageFrame::UvTransform ImagePlaneNode::ComputeUvTransform(float time)
{
    ImageFrame::UvTransform uv = SheetCellAt(time);
    // The offset counts in cells, so it has to be applied while the scale is still the bare cell
    // size. With 4 columns an offset of 0.5 moves by 0.125; after a UV scale of 2 had been
    // multiplied in, it would move by 0.25.
    uv.offset.x += m_uvOffsetX.m_currentValue * uv.scale.x;
    uv.offset.y += m_uvOffsetY.m_currentValue * uv.scale.y;
    uv.scale.x *= m_uvScaleX.m_currentValue;
    uv.scale.y *= m_uvScaleY.m_currentValue;
    return uv;
}

// Writes everything but the UV scale and offset, which the caller has already put into the same
// surface. It must therefore not reset the surface itself.
void ImagePlaneNode::FillSurface(RenderContext& ctx, D3D11::Texture* colour, D3D11::Texture* alpha,
                                 D3D11::Texture* remap)
{
    using Surface = HalvenmarkResource::SurfaceProperties;
    Surface& surface = ctx.m_surface;
    const float fade = m_alpha.m_currentValue;
    surface.m_colour = Core::Vector4(m_colourR.m_currentValue, m_colourG.m_currentValue, m_colourB.m_currentValue,
                                     m_colourA.m_currentValue * fade);
    // Screen weighs nothing by the source alpha, so the colour carries the
    // fade itself.
    if (m_blendFunction == kFunctionScreen)
    {
        // Uses the fade alone, without the colour's own alpha: at a fade of 0.25, a green of 0.8
        // becomes 0.2.
        surface.m_colour.x *= fade;
        surface.m_colour.y *= fade;
        surface.m_colour.z *= fade;
    }
    surface.m_textures[Surface::kColourSlot] = {colour, &m_imageInput};
    surface.m_textures[Surface::kAlphaSlot] = {alpha, &m_alphaImageInput};
    surface.m_textures[Surface::kUvRemapSlot] = {remap, &m_uvRemapImageInput};
    // The normal map has no input on this node, hence the null link.
    surface.m_textures[Surface::kNormalMapSlot] = {m_normalMapTexture, nullptr};
    surface.m_specularColour = Core::Vector4(1.0f, 1.0f, 1.0f, 0.0f);
    surface.m_displacement = m_displacement.m_currentValue;
    surface.m_specularity = m_specularity.m_currentValue;
    surface.m_emissiveness = m_luminosity.m_currentValue;
    surface.m_roughness = m_roughness.m_currentValue;
    surface.m_metallicness = m_metallicness.m_currentValue;
    surface.m_textureMipBias = m_textureMipBias.m_currentValue;
    // With cropping off every coordinate passes.
    constexpr float kOpen = Surface::kOpenUvRange;
    surface.m_uvCrop = m_cropEnabled != 0
                           ? Core::Vector4(m_cropLeft.m_currentValue, m_cropRight.m_currentValue,
                                           m_cropTop.m_currentValue, m_cropBottom.m_currentValue)
                           : Core::Vector4(-kOpen, kOpen, -kOpen, kOpen);
    surface.m_uvRemapFiltering = m_uvRemapFiltering;
    // The names cross over here: the node's blend mode becomes the surface's alpha mode, and the
    // node's blend function supplies the surface's blend mode.
    surface.m_alphaMode = m_blendMode;
    surface.m_blendMode = BlendCode(m_blendFunction);
    // Parallax modes map onto the normal map plus its parallax kind.
    surface.m_normalMapMode = m_normalMapMode > 0 ? 1 : 0;
    // Mode 0 gives no normal map, mode 1 a normal map without parallax, and mode 3 a normal map
    // with parallax kind 2.
    surface.m_parallaxMapping = m_normalMapMode > 1 ? m_normalMapMode - 1 : 0;
    surface.m_lit = m_lit;
    surface.m_castsShadows = m_castsShadows;
    // No colour correction is applied by this node, so the transform stays neutral.
    surface.m_secondaryTransform.SetIdentity();
}

void ImagePlaneNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    auto* renderManager = static_cast<RenderManager*>(rm);
    if (!HasActiveFlag() || !renderManager)
        return;
    TakeSharedObjects(ctx.Services());
    Shader* shader = m_renderShader ? m_renderShader : (m_defaultShader ? &m_defaultShader->Get() : nullptr);
    // A replacement uber-shader set for this frame draws instead.
    if (m_exposedShader.m_currentShader && m_exposedShader.m_currentShader != m_exposedShader.m_defaultShader)
        shader = m_exposedShader.m_currentShader;
    // Comes before the early return, so a node that draws nothing still leaves a reset surface
    // behind.
    ctx.m_surface.Reset();
    if (!shader || !m_planeQuad || ctx.m_drawFlag == 0)
        return;
    D3D11::Texture* texture = CurrentPicture(ctx.m_time, ctx.m_timeStep);
    D3D11::Texture* connected = m_imageInput.GetFirstTexture();
    // A linked picture wins over the node's own. Alpha and remap below come from their links
    // alone, with no texture of the node to fall back on.
    D3D11::Texture* colour = connected ? connected : texture;
    D3D11::Texture* alpha = m_alphaImageInput.GetFirstTexture();
    D3D11::Texture* remap = m_uvRemapImageInput.GetFirstTexture();

    const ImageFrame::UvTransform uv = ComputeUvTransform(ctx.m_time);
    ctx.m_surface.m_uvScale = uv.scale;
    ctx.m_surface.m_uvOffset = uv.offset;

    const Core::Matrix aspect = GetAspectScale(colour);
    // Aspect on the left scales the square in its own axes, before the world matrix rotates and
    // places it.
    ctx.m_worldMatrix = aspect * m_worldMatrix;
    // The previous matrix gets the same aspect. Otherwise a plane at rest would have two different
    // matrices, and the scale would pass for movement.
    ctx.m_prevWorldMatrix = aspect * m_prevWorldMatrix;
    ctx.UpdateWorldMatrices();
    FillSurface(ctx, colour, alpha, remap);

    // The material shader reads every corner from the bound buffers; with
    // none bound the square collapses to the origin and draws nothing.
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    // Clears what an earlier node may have left bound before the square's own buffers go in. They
    // must be in place when the element is added.
    deform.Reset();
    m_planeQuad->Bind(deform);
    EffectRenderElement* element = renderManager->AddMaterialRenderElement(ctx, m_planeQuad->Geometry(), shader);
    if (element)
    {
        element->m_node = this;
        // Only the alpha blend mode marks the element as transparent; the blend function has no
        // say in it.
        element->m_transparent = m_blendMode == kAlphaBlend ? 1 : 0;
        element->m_sortLayer = m_alphaSortBias.m_currentValue;
        element->m_castsShadows = m_castsShadows != 0 ? 1 : 0;
        element->m_lit = m_lit != 0;
    }
    // Unbinds the square again, so that the next node doesn't start with its buffers. This runs
    // whether or not an element was handed out.
    deform.Reset();
    ++ctx.m_objectIndex;
    // Nodes submitting after this one see no crop of its.
    constexpr float kOpen = HalvenmarkResource::SurfaceProperties::kOpenUvRange;
    ctx.m_surface.m_uvCrop = Core::Vector4(-kOpen, kOpen, -kOpen, kOpen);
}

} // namespace Halvenmark::Fwd
