/*
 * Saves the layer's image to disk at intervals and leaves the chain image as it was. Render counts
 * m_countdown down by the frame's time step; when it runs out, the image goes to an RGBA8 target,
 * then to the staging texture, then to a file. NextFileName decides the name and may refuse, in
 * which case the capture is skipped but the countdown still restarts. RenderSelf and Render share
 * m_countdown: zero means that the next enabled frame captures.
 */
#include "Fwd/PostProcess/ImageProcessing/CaptureFramePostProcessNode.h"

#include "Base/LogMessage.h"
#include "Core/File/FileUtils.h"
#include "Core/System/StringUtils.h"
#include "D3D11/Files/TextureFileSaver.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/VisionCacheOf.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace CaptureFrameDetail {

constexpr float kEnabledThreshold = 0.5f;
// Swizzle codes: the colour channels kept, alpha made one.
constexpr int32_t kRed = 0;
constexpr int32_t kGreen = 1;
constexpr int32_t kBlue = 2;
constexpr int32_t kOne = 5;

} // namespace CaptureFrameDetail

// The folder, prefix and format still have their defaults here, so the search starts at
// screenshot_0000.png in the current folder. NextFileName searches again with the settings then in
// force.
CaptureFramePostProcessNode::CaptureFramePostProcessNode()
{
    // Numbering starts past the files already there.
    while (Core::FileUtils::FileExists(NumberedName(m_fileCounter)))
        ++m_fileCounter;
}

CaptureFramePostProcessNode::~CaptureFramePostProcessNode() = default;

Core::BaseNode* CaptureFramePostProcessNode::CreateClone()
{
    return new CaptureFramePostProcessNode();
}

int32_t CaptureFramePostProcessNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BaseImagePostProcessNode::GetEnvelopes(out, capacity);
    for (Core::Envelope* envelope : {&m_captureEnabled, &m_captureRate})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void CaptureFramePostProcessNode::RenderSelf(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                                             Scenegraph::BaseRenderManager* rm)
{
    BaseImagePostProcessNode::RenderSelf(parent, ctx, rm);
    if (!m_subtreeEnabled || !HasActiveFlag() || !IsActiveNow(ctx))
        m_countdown = 0.0;
}

const char* CaptureFramePostProcessNode::ExtensionOf(int32_t format)
{
    switch (format)
    {
    case kFormatPng:
        return "png";
    case kFormatJpeg:
        return "jpg";
    case kFormatBmp:
        return "bmp";
    default:
        return "";
    }
}

std::string CaptureFramePostProcessNode::NumberedName(int32_t counter) const
{
    if (m_directory.empty())
        return Core::FormatString("%s%04d.%s", m_filePrefix.c_str(), counter, ExtensionOf(m_imageFormat));
    return Core::FormatString("%s\\%s%04d.%s", m_directory.c_str(), m_filePrefix.c_str(), counter,
                              ExtensionOf(m_imageFormat));
}

std::string CaptureFramePostProcessNode::FixedName() const
{
    if (m_directory.empty())
        return Core::FormatString("%s.%s", m_filePrefix.c_str(), ExtensionOf(m_imageFormat));
    return Core::FormatString("%s\\%s.%s", m_directory.c_str(), m_filePrefix.c_str(), ExtensionOf(m_imageFormat));
}

bool CaptureFramePostProcessNode::IsPlainFileName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    return name.find_first_of("/\\") == std::string::npos;
}

void CaptureFramePostProcessNode::ReportRefused(const std::string& what)
{
    // With a rate of 0 this can be reached every frame, so a text equal to the last one is not
    // logged again.
    if (what == m_lastRefusal)
        return;
    m_lastRefusal = what;
    HM_WARNING() << "Capture Image File: " << what << "; nothing is written";
}

std::string CaptureFramePostProcessNode::NextFileName()
{
    if (!IsPlainFileName(m_filePrefix))
    {
        ReportRefused("the file name \"" + m_filePrefix + "\" must name a file of the folder alone");
        return {};
    }
    // The directory test by itself also accepts a missing path, so existence is tested as well.
    if (!m_directory.empty() &&
        !(Core::FileUtils::FileExists(m_directory) && Core::FileUtils::IsDirectoryOrMissing(m_directory)))
    {
        ReportRefused("the folder \"" + m_directory + "\" does not exist");
        return {};
    }
    // Once both checks pass the stored text is dropped, so the same refusal is reported anew if it
    // comes back later.
    m_lastRefusal.clear();
    std::string name;
    if (m_incrementalNames)
    {
        // With 0000 and 0001 on disk and the counter at 0, this stops at 2. The counter is not
        // advanced after the name is taken; the next capture moves on to 3 only if file 0002
        // exists by then.
        while (Core::FileUtils::FileExists(NumberedName(m_fileCounter)))
            ++m_fileCounter;
        name = NumberedName(m_fileCounter);
    }
    else
    {
        name = FixedName();
    }
    // Matters for the fixed name only, as the numbered search ends at a name that is free.
    if (!m_overwriteFile && Core::FileUtils::FileExists(name))
        return {};
    return name;
}

bool CaptureFramePostProcessNode::PrepareStaging(uint32_t width, uint32_t height)
{
    if (m_stagingTexture && (m_stagingTexture->m_desc.width != width || m_stagingTexture->m_desc.height != height ||
                             m_stagingTexture->m_desc.format != Platform::Gpu::Format::R8G8B8A8_Unorm))
        m_stagingTexture.Reset();
    if (m_stagingTexture)
        return true;
    // The member is set only after creation succeeds, so a failure leaves it null and the next
    // capture tries again.
    auto staging = Core::MakeRefAdopted(new D3D11::Texture);
    if (!staging->CreateStaging(width, height, Platform::Gpu::Format::R8G8B8A8_Unorm))
        return false;
    m_stagingTexture = staging;
    return true;
}

void CaptureFramePostProcessNode::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    if (!HasActiveFlag())
        return;
    if (m_captureEnabled.m_currentValue < CaptureFrameDetail::kEnabledThreshold)
    {
        m_countdown = 0.0;
        return;
    }
    // The countdown restarts from the full rate and drops any overshoot. At a rate of 0.5 and
    // steps of 0.2 it goes 0.3, 0.1, -0.1, so a capture comes every third frame, 0.6 seconds
    // apart. A rate of 0 captures every frame.
    m_countdown -= double(ctx.m_timeStep);
    if (m_countdown > 0.0)
        return;
    D3D11::RenderTargetCache* const cache = VisionCacheOf(ctx);
    RenderServices* const services = ctx.Services();
    Platform::Gpu::DeviceContext* const context = services ? services->Device().GetContext() : nullptr;
    // The countdown is left at or below zero here, so the capture is tried again on the next frame
    // instead of a full interval later.
    if (!inOut || !inOut->m_texture || !cache || !context)
        return;
    D3D11::Texture* const input = inOut->m_texture.Get();
    if (!PrepareStaging(input->m_desc.width, input->m_desc.height))
    {
        m_countdown = m_captureRate.m_currentValue;
        return;
    }
    D3D11::RenderTargetLease copy = m_visionUtils.CopyToNewTargetRGBA8(input, ctx);
    if (copy && !m_writeAlpha)
    {
        D3D11::RenderTargetLease opaque = HoldVisionTarget(
            *cache, m_visionUtils.Swizzle(copy->m_texture.Get(), ctx, CaptureFrameDetail::kRed,
                                          CaptureFrameDetail::kGreen, CaptureFrameDetail::kBlue,
                                          CaptureFrameDetail::kOne));
        if (opaque)
            copy = std::move(opaque);
    }
    if (copy)
    {
        // CopyResource does not scale or convert, which is why the image was first brought to
        // RGBA8 and the staging texture has the input's size.
        context->CopyResource(m_stagingTexture->m_texture.Get(), copy->m_texture->m_texture.Get());
        const std::string name = NextFileName();
        // A failed write makes no file, so the next capture tries the same
        // name again.
        if (!name.empty())
            (void)D3D11::SaveTextureToFile(m_stagingTexture.Get(), D3D11::ImageFileFormat::Png, name);
    }
    m_countdown = m_captureRate.m_currentValue;
}

} // namespace Halvenmark::Fwd
