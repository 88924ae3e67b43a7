#pragma once

#include <cstdint>
#include <string>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/PostProcess/Core/BaseImagePostProcessNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Writes the image at its place in the layer's chain to PNG files, once
// per "Capture Rate" seconds, under a fixed name or under numbered names
// that never replace an existing file. The image passes on unchanged.
// Files are written synchronously on the render thread from a staging copy
// kept between captures.
//
// Names stay inside "Directory": a "Filename" holding a path separator or
// naming ".." is refused with a report, and so is a "Directory" that does
// not name an existing folder; an empty "Directory" is the current folder.
class CaptureFramePostProcessNode : public BaseImagePostProcessNode
{
public:
    // Image-file formats by their saver numbers; only PNG is written.
    static constexpr int32_t kFormatBmp = 0;
    static constexpr int32_t kFormatJpeg = 1;
    static constexpr int32_t kFormatPng = 3;

    CaptureFramePostProcessNode();
    ~CaptureFramePostProcessNode() override;

    // The base's; then a node that is off or outside its time range zeroes
    // the countdown, so that it captures as soon as it is back.
    void RenderSelf(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                    Scenegraph::BaseRenderManager* rm) override;
    // "Active", "Blend Amount", "Capture Enabled", "Capture Rate".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BaseImagePostProcessNode::Render;
    Core::BaseNode* CreateClone() override;
    bool WritesFrames() override { return true; }

    // "png", "jpg", "bmp", or empty for another format.
    static const char* ExtensionOf(int32_t format);
    // The numbered and the fixed file names in the system's path form; a
    // name in the current folder when the directory is empty.
    std::string NumberedName(int32_t counter) const;
    std::string FixedName() const;
    // Whether the prefix names a file of the directory alone: no path
    // separator, not "." or "..", not empty.
    static bool IsPlainFileName(const std::string& name);

    Scenegraph::Envelope m_captureEnabled{"Capture Enabled", 1.0f};
    Scenegraph::Envelope m_captureRate{"Capture Rate", 0.0f};
    std::string m_directory;
    std::string m_filePrefix = "screenshot_";
    int32_t m_fileCounter = 0;
    uint8_t m_incrementalNames = 1;
    uint8_t m_overwriteFile = 1;
    uint8_t m_writeAlpha = 1;
    double m_countdown = 0.0;
    int32_t m_imageFormat = kFormatPng;
    Core::Ref<D3D11::Texture> m_stagingTexture;

private:
    // The name the next capture writes, or empty when nothing is to be
    // written (a refused name, a missing folder, a file not to replace).
    std::string NextFileName();
    // The staging texture of the image's size, made or remade as needed.
    bool PrepareStaging(uint32_t width, uint32_t height);
    // Reports a refused name once until the name changes.
    void ReportRefused(const std::string& what);

    std::string m_lastRefusal;
};

} // namespace Halvenmark::Fwd
