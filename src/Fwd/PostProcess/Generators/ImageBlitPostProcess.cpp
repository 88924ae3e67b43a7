/*
 * Draws a picture as a transformed quad over a copy of the chain's image and hands the result on
 * as the new chain image. Render picks the picture, writes UV, crop, colour and textures into the
 * context's surface, builds the world matrix, then leases a target, draws and swaps.
 * FlipBookTransform supplies the page's UV rectangle and ComputeAspectMatrix the scaling for the
 * picture's shape. Render replaces the context's world matrix and must put it back on every way
 * out after that; the surface values stay as written.
 */
#include "Fwd/PostProcess/Generators/ImageBlitPostProcess.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Base/LogMessage.h"
#include "Core/System/Video.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/Core/GBufferOverlay.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kImageBlitShader;
extern const size_t kImageBlitShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

constexpr const char* kImageBlitShaderKey = "ImageBlitPostProcess/builtInShader";
// The source line the missing-device assertion names, kept across edits of
// this file so reports can be matched between builds.
constexpr int32_t kNoDeviceLine = 237;
// What the image inputs take besides every image input's types: video
// processing, field roots, render-to-texture nodes, image file loaders and
// 2D texture generators.
constexpr uint32_t kImageBlitSourceTypes[] = {577, 1489, 1483, 1597, 1823};

Core::Matrix Scaling(float x, float y)
{
    Core::Matrix m;
    m.SetScaling(x, y, 1.0f);
    return m;
}

// Truncates toward zero, saturating at the int range.
int32_t Truncate(float value)
{
    // NaN is the one value that differs from itself; it is caught here because converting it to an
    // integer is undefined.
    if (!(value == value))
        return 0;
    // 2147483520 is the largest float below 2^31, where neighbouring floats lie 128 apart, so
    // anything above it would not fit the cast.
    if (value >= 2147483520.0f)
        return 2147483520;
    if (value <= -2147483520.0f)
        return -2147483520;
    return int32_t(value);
}

} // namespace

ImageBlitPostProcess::ImageBlitPostProcess()
{
    for (ImageNodeInput* input : {&m_alphaImageInput, &m_uvRemapImageInput, &m_imageInput})
        for (uint32_t prime : kImageBlitSourceTypes)
            input->AddAllowedNodeType(prime);
    m_rotationBank.m_isAngle = 1;
}

ImageBlitPostProcess::~ImageBlitPostProcess()
{
    // m_shader may be a second pointer to the effect owned by m_builtInShader, so it is cleared
    // before that reference is released.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

BaseShader* ImageBlitPostProcess::GetBuiltInShader()
{
    if (!m_builtInShader)
        m_builtInShader =
            RenderServices::CurrentBuiltInEffect(kImageBlitShaderKey, EmbeddedEffectBlob::kImageBlitShader,
                                                 EmbeddedEffectBlob::kImageBlitShaderSize);
    return m_builtInShader.Get();
}

void ImageBlitPostProcess::SetVideoSource(Core::Video* movie)
{
    // Both are cleared first, so passing null also drops the texture taken from the previous
    // movie.
    m_imageTexture = nullptr;
    m_videoSource = nullptr;
    if (!movie)
        return;
    m_imageTexture = movie->GetTexture();
    // A plain pointer, not owned here: Render calls into the movie on each draw, so it has to stay
    // alive until another source or null is set.
    m_videoSource = movie;
}

Core::Matrix ImageBlitPostProcess::ComputeAspectMatrix(D3D11::Texture* picture) const
{
    Core::Matrix identity;
    identity.SetIdentity();
    if (m_aspectMode == kAspectDisabled || !picture)
        return identity;
    if (!D3D11::g_renderDevice)
    {
        Core::LogMessage(Core::Assert, "ImageBlitPostProcess", kNoDeviceLine, "false").Stream()
            << "the image blit's aspect correction needs a render device";
        return identity;
    }
    uint32_t vx = 0, vy = 0, vw = 0, vh = 0;
    // Render calls this before it pushes its own output target, so the viewport is the one in
    // force when the node's turn comes.
    D3D11::g_renderDevice->GetViewport(vx, vy, vw, vh);
    const float w = float(picture->m_desc.width), h = float(picture->m_desc.height);
    // A degenerate picture or viewport has no aspect to correct.
    if (w <= 0.0f || h <= 0.0f || vw == 0 || vh == 0)
        return identity;
    // The picture's aspect over the viewport's. A 1000 x 1000 picture in a 1600 x 800 viewport
    // gives 1 / 2 = 0.5: scaling X by 0.5 makes a viewport-filling quad 800 x 800, scaling Y by 1
    // / 0.5 = 2 makes it 1600 x 1600, and both are square again.
    const float r = (w / h) / (float(vw) / float(vh));
    switch (m_aspectMode)
    {
    case kAspectScaleX: return Scaling(r, 1.0f);
    case kAspectScaleY: return Scaling(1.0f, 1.0f / r);
    // This mode and the next choose the axis by the picture's own sides, not by the viewport; a
    // square picture is scaled in X by both.
    case kAspectLarger: return w >= h ? Scaling(r, 1.0f) : Scaling(1.0f, 1.0f / r);
    case kAspectSmaller: return w > h ? Scaling(1.0f, 1.0f / r) : Scaling(r, 1.0f);
    // Neither factor can exceed 1 here, so the quad only shrinks. A 2000 x 500 picture in a 1600 x
    // 800 viewport has r = 2, so Y is halved and the quad becomes 1600 x 400.
    case kAspectAuto: return r >= 1.0f ? Scaling(1.0f, 1.0f / r) : Scaling(r, 1.0f);
    default: return identity;
    }
}

// Pages run left to right, then down the rows. With 4 columns, 2 rows, rate 25, frame offset 2 and
// time 0.5, the frame is 14.5 cut to 14, the page 14 % 8 = 6, which is column 2 of row 1: scale
// (0.25, 0.5), offset (0.5, 0.5).
void ImageBlitPostProcess::FlipBookTransform(float time, float& scaleX, float& scaleY, float& offsetX,
                                             float& offsetY)
{
    scaleX = scaleY = 1.0f;
    offsetX = offsetY = 0.0f;
    if (m_flipBook == 0)
        return;
    int32_t frame = Truncate(m_frameRate.m_currentValue * time + m_frameOffset.m_currentValue);
    // A negative frame would give a negative remainder and so a negative page; it shows the first
    // page instead.
    frame = std::max(frame, 0);
    m_flipBookColumns = std::max(m_flipBookColumns, 1);
    m_flipBookRows = std::max(m_flipBookRows, 1);
    // Multiplied in 64 bits because two large counts overflow an int: 65536 x 65536 is already
    // 2^32.
    const int64_t product = int64_t(m_flipBookColumns) * m_flipBookRows;
    int32_t pages = product > 2147483647 ? 2147483647 : int32_t(product);
    pages = std::max(pages, 1);
    // The loop end can only shorten the book: 5 on an 8-page book repeats pages 0 to 4, while
    // 10000 leaves it whole. The floor of 1 keeps the remainder below defined when the loop end is
    // zero or negative.
    if (float(pages) > m_loopEndFrame.m_currentValue)
        pages = std::max(1, Truncate(m_loopEndFrame.m_currentValue));
    const int32_t page = frame % pages;
    scaleX = 1.0f / float(m_flipBookColumns);
    scaleY = 1.0f / float(m_flipBookRows);
    offsetX = float(page % m_flipBookColumns) / float(m_flipBookColumns);
    offsetY = float(page / m_flipBookColumns) / float(m_flipBookRows);
}

void ImageBlitPostProcess::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // Render takes the built-in effect itself when no shader is chosen.
    ExecuteStandard(ctx, renderManager, false);
}

void ImageBlitPostProcess::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    if (!m_shader)
        m_shader = GetBuiltInShader();
    BaseShader* const shader = m_shader;
    D3D11::RenderTarget* const input = inOut;
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    // Leaving here does not touch inOut, so the picture passes down the chain unchanged.
    if (!shader || !HasActiveFlag() || !input || !cache)
        return;
    SetBlendParameters(shader);
    shader->SetIntParam("USEALPHA", m_useImageAlpha);
    D3D11::ShaderTechnique* technique = shader->GetTechniqueByName(kTechnique);
    if (!technique)
        return;

    Core::Matrix translation;
    translation.SetTranslation(m_positionX.m_currentValue, m_positionY.m_currentValue, 0.0f);
    Core::Matrix rotation;
    Core::MatrixRotationZXY(rotation, 0.0f, 0.0f, m_rotationBank.m_currentValue);
    Core::Matrix scaling;
    scaling.SetScaling(m_scaleX.m_currentValue, m_scaleY.m_currentValue, 1.0f);

    // The movie is moved to its frame before its texture is asked for again, which overwrites any
    // texture set by hand. At time 2 with rate 25 and offset 10 the frame asked for is 60.
    if (m_videoSource)
    {
        const float rate = m_frameRate.m_currentValue;
        (void)m_videoSource->SetFrame(ctx.m_time * rate + m_frameOffset.m_currentValue, rate, ctx.m_timeStep, true);
        m_imageTexture = m_videoSource->GetTexture();
    }
    D3D11::Texture* linked = m_imageInput.GetFirstTexture();
    // A linked image wins over the movie or stored texture. With neither, the picture is null and
    // the draw still goes ahead, without aspect correction.
    D3D11::Texture* const picture = linked ? linked : m_imageTexture;
    // Asked as the effect's inputs are every frame; the answers are not
    // drawn by the built-in effect.
    (void)m_alphaImageInput.GetFirstTexture();
    (void)m_uvRemapImageInput.GetFirstTexture();

    float scaleX, scaleY, offsetX, offsetY;
    FlipBookTransform(ctx.m_time, scaleX, scaleY, offsetX, offsetY);
    scaleX *= m_uvScaleX.m_currentValue;
    scaleY *= m_uvScaleY.m_currentValue;
    // The envelope's offset is added without being scaled to the page: with four columns, 0.25 is
    // a step of one whole page.
    offsetX += m_uvOffsetX.m_currentValue;
    offsetY += m_uvOffsetY.m_currentValue;

    using Surface = HalvenmarkResource::SurfaceProperties;
    Surface& surface = ctx.m_surface;
    surface.m_uvScale = Core::Vector2(scaleX, scaleY);
    surface.m_uvOffset = Core::Vector2(offsetX, offsetY);
    // The surface belongs to the context, so the second UV transform is reset lest values left by
    // an earlier user apply to this quad.
    surface.m_diffuseUvScale = Core::Vector2(1.0f, 1.0f);
    surface.m_diffuseUvOffset = Core::Vector2(0.0f, 0.0f);
    surface.m_uvCrop = Core::Vector4(m_cropLeft.m_currentValue, m_cropRight.m_currentValue, m_cropTop.m_currentValue,
                                     m_cropBottom.m_currentValue);
    surface.m_textures[Surface::kColourSlot].m_texture = picture;
    surface.m_textures[Surface::kColourSlot].m_sourceInput = &m_imageInput;
    surface.m_textures[Surface::kAlphaSlot].m_texture = m_alphaTexture;
    surface.m_textures[Surface::kAlphaSlot].m_sourceInput = &m_alphaImageInput;
    surface.m_textures[Surface::kUvRemapSlot].m_texture = m_uvRemapTexture;
    surface.m_textures[Surface::kUvRemapSlot].m_sourceInput = &m_uvRemapImageInput;
    // The two alphas multiply: 0.5 in each gives 0.25.
    surface.m_colour = Core::Vector4(m_colourR.m_currentValue, m_colourG.m_currentValue, m_colourB.m_currentValue,
                                     m_colourA.m_currentValue * m_alpha.m_currentValue);
    surface.m_backfaceCullMode = 0;

    const Core::Matrix aspect = ComputeAspectMatrix(picture);
    // Factors apply from left to right. A nonzero flag corrects the aspect after the rotation,
    // along the screen's axes; zero corrects it first, along the quad's own axes. Translation
    // comes last in both, so the position is not scaled or turned.
    const Core::Matrix world = m_aspectBeforeRotation != 0 ? scaling * rotation * aspect * translation
                                                           : aspect * scaling * rotation * translation;
    const Core::Matrix savedWorld = ctx.m_worldMatrix;
    ctx.m_worldMatrix = world;
    ctx.UpdateWorldMatrices();

    const Platform::Gpu::Texture2DDesc& desc = input->m_desc;
    // Size, format and sample count match the input because CopyResource below needs like
    // resources.
    D3D11::RenderTargetLease output =
        cache->LeaseRenderTarget(desc.width, desc.height, desc.format, desc.sampleDesc.count);
    // The world matrix is already replaced at this point, so it is restored before giving up.
    if (!output)
    {
        ctx.m_worldMatrix = savedWorld;
        ctx.UpdateWorldMatrices();
        return;
    }
    // The quad covers part of the target at most: the rest keeps the
    // picture below.
    if (Platform::Gpu::DeviceContext* context = D3D11::GpuContext())
        context->CopyResource(output->m_texture->m_texture.Get(), input->m_texture->m_texture.Get());
    // The effect reads the picture below from the input while drawing into the output, as Direct3D
    // 11 does not let a draw sample the target it writes.
    BindOverlaySampleTexture(*shader, "ORIGINALCOLOURBUFFER", input->m_texture.Get());
    shader->SetIntParam("OVERLAYSAMPLECOUNT", int32_t(std::max(1u, desc.sampleDesc.count)));
    shader->SetIntParam("ALPHAIMAGEENABLED", m_alphaTexture ? 1 : 0);

    D3D11::RenderTarget* const targets[1] = {output.Get()};
    // If the push fails the swap is skipped and the chain keeps its input image.
    if (services->TargetStack().Push(targets, 1, nullptr, false))
    {
        shader->SetTechnique(technique);
        if (m_quad)
            (void)m_quad->Draw(ctx, shader);
        (void)services->TargetStack().Pop();
        // Done after the pop, so the new image is no longer bound as this draw's target when the
        // next user reads it.
        ReplaceChainImage(*cache, inOut, output);
    }
    ctx.m_worldMatrix = savedWorld;
    ctx.UpdateWorldMatrices();
}

int32_t ImageBlitPostProcess::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_positionX,   &m_positionY, &m_scaleX,         &m_scaleY,    &m_rotationBank, &m_colourR,
          &m_colourG,     &m_colourB,   &m_colourA,        &m_colour,    &m_alpha,        &m_alphaSortBias,
          &m_frame,       &m_uvOffsetX, &m_uvOffsetY,      &m_uvScaleX,  &m_uvScaleY,     &m_frameRate,
          &m_frameOffset, &m_loopEndFrame, &m_cropLeft,    &m_cropRight, &m_cropTop,      &m_cropBottom})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

int32_t ImageBlitPostProcess::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    for (ImageNodeInput* input : {&m_imageInput, &m_alphaImageInput, &m_uvRemapImageInput})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    // Calls Scenegraph::BaseNode directly, so inputs that BasePostProcessNode might list are not
    // asked for.
    return count + Scenegraph::BaseNode::GetInputs(out + count, capacity - count);
}

Core::BaseNode* ImageBlitPostProcess::CreateClone()
{
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(ImageBlitPostProcess));
    // The clone is built with the constructor's defaults; no settings are copied here, and a
    // failed allocation gives null.
    return memory ? new (memory) ImageBlitPostProcess() : nullptr;
}

} // namespace Halvenmark::Fwd
