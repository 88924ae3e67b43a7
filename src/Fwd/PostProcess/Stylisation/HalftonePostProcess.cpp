/*
 * Turns the image in the slot into a screen of dots in two passes and puts the result back in the
 * slot. Render sets the effect's parameters, leases a dot target like the input, and has
 * DrawScreens draw the point grid into it; Composite then draws the dots with the input into a
 * second lease. The grid size runs from CellSize through PointsAcross to PointsPerScreen, which
 * gives the draw count. Parameters live in the effect, so each must be set before the draw that
 * reads it. An early return leaves the slot's image as it was.
 */
#include "Fwd/PostProcess/Stylisation/HalftonePostProcess.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "D3D11/EmbeddedShaderSource.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/Texture.h"
#include "Fwd/Geometry/GeometryTopology.h"
#include "Fwd/Materials/ColourRampNode.h"
#include "Fwd/PostProcess/Stylisation/ScopedViewportRecord.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kHalftoneShader;
extern const size_t kHalftoneShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

constexpr const char* kHalftoneShaderKey = "HalftonePostProcess/builtInShader";
constexpr float kPi = 3.14159265358979f;
// Below this value of "Active" Render leaves the image untouched; a value equal to it still draws.
constexpr float kHalftoneActiveThreshold = 0.1f;

// Black, cyan, magenta, yellow.
constexpr float kScreenBaseColours[HalftonePostProcess::kScreenCount][3] = {
    {1.0f, 1.0f, 1.0f}, {0.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 0.0f}};
constexpr float kScreenAngles[HalftonePostProcess::kScreenCount] = {kPi / 4.0f, -kPi / 8.0f, kPi / 8.0f, 0.0f};

// The inversion of a screen colour component: black, red, green and blue
// for the four screens.
float InvertScreenComponent(float x)
{
    // 0 gives 1, and 1 gives -1, which is raised to 0, so cyan (0, 1, 1) becomes red (1, 0, 0).
    // Anything from 0.5 up already gives 0.
    return std::max(1.0f - 2.0f * x, 0.0f);
}

D3D11::RenderTargetLease LeaseTargetLike(D3D11::RenderTargetCache& cache, const D3D11::RenderTarget& like)
{
    // Size, format and sample count all follow the given target, so the new one can take its place
    // in the slot. The lease may come back empty, and callers test it before use.
    const Platform::Gpu::Texture2DDesc& desc = like.m_desc;
    return cache.LeaseRenderTarget(desc.width, desc.height, desc.format, desc.sampleDesc.count);
}

} // namespace

// The geometry is made once per node. Its counts are left to Render, since they depend on the
// input's width and the current cell size.
HalftonePostProcess::HalftonePostProcess() : m_points(CreateStreamlessGeometry(GeometryTopology::kPointList)) {}

HalftonePostProcess::~HalftonePostProcess()
{
    // The pointer is cleared before the reference is dropped, so it does not outlast this node's
    // hold on the effect. A replacement effect compares unequal and is left alone.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
    m_points = nullptr;
}

uint32_t HalftonePostProcess::CellSize(float maxPointSize)
{
    // NaN compares false both ways and ends at the smallest cell.
    const float limited = maxPointSize >= kMinCellSize ? std::min(maxPointSize, kMaxCellSize) : kMinCellSize;
    // 12.7 becomes 12, 0 and negative sizes become 1, and 20000 becomes 10000. The limits come
    // before the cast because converting a float that uint32_t cannot hold is undefined. The
    // result is at least 1, so it can serve as a divisor.
    return std::max(static_cast<uint32_t>(limited), 1u);
}

uint32_t HalftonePostProcess::PointsAcross(uint32_t width, uint32_t cell)
{
    // Width 1920 with cell 10 gives 1921 / 10 = 192. The added 1 lets a width of 9 still give one
    // point, while 8 gives none.
    return cell == 0 ? 0 : (width + 1) / cell;
}

uint32_t HalftonePostProcess::PointsPerScreen(uint32_t pointsAcross)
{
    // 192 across gives 192 + 96 = 288, so 82944 points. The half is an integer division: 5 gives 5
    // + 2 = 7, so 49 points. 0 stays 0, which Render takes as nothing to draw.
    const uint32_t m = pointsAcross + pointsAcross / 2;
    return m * m;
}

float HalftonePostProcess::ScreenAngle(uint32_t screen)
{
    return screen < kScreenCount ? kScreenAngles[screen] : 0.0f;
}

Core::Vector4 HalftonePostProcess::ScreenColour(uint32_t screen, bool invert, const ColourRampNode* ramp)
{
    // A screen number past the last takes the last colour instead of reading beyond the table.
    const float* base = kScreenBaseColours[std::min(screen, kScreenCount - 1)];
    Core::Vector4 colour(base[0], base[1], base[2], 1.0f);
    if (invert)
        colour = Core::Vector4(InvertScreenComponent(colour.x), InvertScreenComponent(colour.y),
                               InvertScreenComponent(colour.z), 1.0f);
    // This comes after the inversion, so a ramp entry replaces an inverted colour as well. A ramp
    // with two colours sets screens 0 and 1 and leaves 2 and 3 with the built-in ones. The second
    // test keeps the index inside the array whatever the count says.
    if (ramp && ramp->m_colourCount > screen && screen < ColourRampNode::kMaxColours)
    {
        const Core::Vector4& entry = ramp->m_colours[screen];
        colour = Core::Vector4(entry.x, entry.y, entry.z, 1.0f);
    }
    return colour;
}

ColourRampNode* HalftonePostProcess::ColourController() const
{
    Core::BaseNode* first = m_colourController.GetNode(0);
    // The cast passes a null node through, so an unlinked input ends at the same null return as a
    // node of another type.
    auto* node = dynamic_cast<Scenegraph::BaseNode*>(first);
    if (!node || !node->IsAKindOf(ColourRampNode::m_nodeTypeId))
        return nullptr;
    return dynamic_cast<ColourRampNode*>(node);
}

BaseShader* HalftonePostProcess::GetBuiltInShader()
{
    // A failed load is not remembered: the reference stays empty and the next call tries again.
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(kHalftoneShaderKey, EmbeddedEffectBlob::kHalftoneShader,
                                                               EmbeddedEffectBlob::kHalftoneShaderSize);
    return m_builtInShader.Get();
}

void HalftonePostProcess::DrawScreens(BaseShader& shader, RenderContext& ctx)
{
    const bool invert = m_invertColour != 0;
    if (m_greyscale != 0)
    {
        // The tint inverts as 1 - x, not by the screens' max(1 - 2x, 0): 0.25 becomes 0.75 here
        // but would become 0.5 there. The ramp is not consulted in this mode.
        const Core::Vector4& tint = m_tintColour;
        const Core::Vector4 colour = invert ? Core::Vector4(1.0f - tint.x, 1.0f - tint.y, 1.0f - tint.z, 1.0f)
                                            : Core::Vector4(tint.x, tint.y, tint.z, 1.0f);
        shader.SetUIntParam("CMYKCHANNEL", kGreyscaleChannel);
        shader.SetFloatParam("ROTANGLE", kPi / 4.0f);
        shader.SetParam("CHANNELCOLOUR", colour);
        (void)m_points->Draw(ctx, &shader);
        return;
    }
    ColourRampNode* ramp = ColourController();
    if (ramp)
        ramp->UpdateRampTextures();
    // Colour, channel and angle are set anew before each draw. The technique and point counts come
    // from Render and hold for all the screens.
    for (uint32_t screen = 0; screen < kScreenCount; ++screen)
    {
        shader.SetParam("CHANNELCOLOUR", ScreenColour(screen, invert, ramp));
        shader.SetUIntParam("CMYKCHANNEL", screen);
        shader.SetFloatParam("ROTANGLE", ScreenAngle(screen));
        (void)m_points->Draw(ctx, &shader);
    }
}

bool HalftonePostProcess::Composite(BaseShader& shader, D3D11::RenderTarget*& inOut, D3D11::RenderTargetLease& dots,
                                    RenderContext& ctx)
{
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services->Cache();
    D3D11::ShaderTechnique* copy = shader.GetTechniqueByName("CopyToScreen");
    if (!copy || !m_quad)
    {
        // A replacement effect without the composite: the dot image itself
        // is the result, rather than a cache target nothing was drawn into.
        ReplaceChainImage(*cache, inOut, dots);
        return true;
    }
    // The dot target must be off the target stack by now: Direct3D 11 does not let a resource be
    // read as a texture while it is bound for output.
    D3D11::Texture* const dotTexture = dots->m_texture.Get();
    shader.SetTextureParam("PROCESSEDBUFFER", &dotTexture);
    D3D11::RenderTargetLease output = LeaseTargetLike(*cache, *inOut);
    // Returning before ReplaceChainImage keeps the input in the slot.
    if (!output)
        return false;
    D3D11::RenderTarget* const targets[1] = {output.Get()};
    if (!services->TargetStack().Push(targets, 1, nullptr, false))
        return false;
    shader.SetTechnique(copy);
    (void)m_quad->Draw(ctx, &shader);
    (void)services->TargetStack().Pop();
    // The dot target's lease ends with Render and another pass may then draw into it, so the
    // effect must not go on naming it as a source.
    D3D11::Texture* const none = nullptr;
    shader.SetTextureParam("PROCESSEDBUFFER", &none);
    ReplaceChainImage(*cache, inOut, output);
    return true;
}

void HalftonePostProcess::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    if (!HasActiveFlag() || m_active.m_currentValue < kHalftoneActiveThreshold)
        return;
    if (!m_shader)
        m_shader = GetBuiltInShader();
    D3D11::RenderTarget* input = inOut;
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!m_shader || !input || !input->m_texture || !cache || !m_points)
        return;
    BaseShader& shader = *m_shader;

    // The grid is laid out with the whole-pixel cell, while MAXPOINTSIZE receives the untruncated
    // value: for 12.7 they are 12 and 12.7.
    const uint32_t cell = CellSize(m_maxPointSize.m_currentValue);
    SetBlendParameters(&shader);
    shader.SetFloatParam("MAXPOINTSIZE", m_maxPointSize.m_currentValue);
    shader.SetFloatParam("POINTSCALE", m_pointScale.m_currentValue);
    shader.SetFloatParam("ROTATIONRANDOMNESS", m_rotationRandomness.m_currentValue);
    D3D11::Texture* const halftoneTexture = m_halftoneTexture;
    shader.SetTextureParam("HALFTONETEXTURE", &halftoneTexture);
    D3D11::Texture* const inputTexture = input->m_texture.Get();
    shader.SetTextureParam("INPUTBUFFER", &inputTexture);
    shader.SetParam("TINTCOLOUR", m_tintColour);

    D3D11::ShaderTechnique* technique = shader.GetTechniqueByName(m_halftoneTexture ? "HalftoneTextured" : "Halftone");
    if (!technique)
        return;

    // The dot image is a lease that goes back to the cache when the pass
    // ends, unless the composite hands it on as the result.
    D3D11::RenderTargetLease dots = LeaseTargetLike(*cache, *input);
    if (!dots)
        return;
    // The dots are blended additively, so whatever the leased target held before would show
    // through without this clear.
    dots->Clear(m_backgroundColour.x, m_backgroundColour.y, m_backgroundColour.z, m_backgroundColour.w);
    D3D11::RenderTarget* const targets[1] = {dots.Get()};
    if (!services->TargetStack().Push(targets, 1, nullptr, false))
        return;
    const ScopedViewportRecord viewport(services->Device(), input->m_desc.width, input->m_desc.height);
    const uint32_t across = PointsAcross(input->m_desc.width, cell);
    shader.SetUIntParam("NUMPOINTSX", across);
    shader.SetUIntParam("NUMPOINTSY", across);
    shader.SetIntParam("INVERTCOLOUR", m_invertColour);
    shader.SetTechnique(technique);
    const uint32_t points = PointsPerScreen(across);
    // In a point list each vertex is one primitive, so both counts are the same.
    m_points->m_vertexCount = points;
    m_points->m_primitiveCount = points;
    // No points (an image narrower than a cell) draws nothing: the
    // composite then shows the background over the input.
    if (points > 0)
        DrawScreens(shader, ctx);
    (void)services->TargetStack().Pop();

    (void)Composite(shader, inOut, dots, ctx);
    // The texture is borrowed, so the effect lets go of it once the pass is over.
    D3D11::Texture* const none = nullptr;
    shader.SetTextureParam("HALFTONETEXTURE", &none);
}

void HalftonePostProcess::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    ExecuteStandard(ctx, renderManager, true);
}

int32_t HalftonePostProcess::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_maxPointSize);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_pointScale);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_rotationRandomness);
    return count;
}

int32_t HalftonePostProcess::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_colourController);
    // The count so far moves the array start and shrinks the capacity alike, so the base's entries
    // follow this one.
    return count + BasePostProcessNode::GetInputs(out + count, capacity - count);
}

Core::BaseNode* HalftonePostProcess::CreateClone()
{
    // The clone is default constructed in the allocated memory; no setting of this node is copied
    // here. A failed allocation gives null.
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(HalftonePostProcess));
    return memory ? new (memory) HalftonePostProcess() : nullptr;
}

} // namespace Halvenmark::Fwd
