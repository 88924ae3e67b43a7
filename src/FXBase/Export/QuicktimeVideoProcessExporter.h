#pragma once

#include "FXBase/Export/VideoProcessExporter.h"

namespace Halvenmark::FXBase {

// Kind 1 and the uncompressed exporters built on it: RGBA frames, red and
// blue exchanged by the readback, width x height x 4 bytes each.
class QuicktimeVideoProcessExporter : public VideoProcessExporter
{
public:
    bool Begin(const std::string& path, Core::BaseRenderReadbackHandler* handler, uint32_t width, uint32_t height,
               double framesPerSecond, bool alpha, uint32_t codec, uint32_t quality, uint32_t extra) override;
    bool SendFrame(Core::BaseRenderReadbackHandler* handler, bool wait) override;
    bool CaptureFrame(Core::BaseRenderReadbackHandler* handler, int32_t frameNumber) override;

protected:
    // The kind, extension and readback format the uncompressed exporters differ in.
    virtual uint32_t GetKind() const { return 1; }
    virtual const char* GetExtension() const { return ".mov"; }
    virtual int32_t GetReadbackFormat() const { return 0; }
    // The image sequence waits for each frame; the movies let frames trail.
    virtual bool WaitsForEachFrame() const { return false; }
};

class AviVideoProcessExporter : public QuicktimeVideoProcessExporter
{
protected:
    uint32_t GetKind() const override { return 2; }
    const char* GetExtension() const override { return ".avi"; }
};

class ImageSeqVideoProcessExporter : public QuicktimeVideoProcessExporter
{
protected:
    uint32_t GetKind() const override { return 3; }
    const char* GetExtension() const override { return nullptr; }
    bool WaitsForEachFrame() const override { return true; }
};

class GifVideoProcessExporter : public QuicktimeVideoProcessExporter
{
public:
    bool Begin(const std::string& path, Core::BaseRenderReadbackHandler* handler, uint32_t width, uint32_t height,
               double framesPerSecond, bool alpha, uint32_t codec, uint32_t quality, uint32_t extra) override;

protected:
    uint32_t GetKind() const override { return 4; }
    const char* GetExtension() const override { return ".gif"; }
    int32_t GetReadbackFormat() const override { return 1; }

private:
    bool m_alpha = false;
};

class Avi2VideoProcessExporter : public QuicktimeVideoProcessExporter
{
protected:
    uint32_t GetKind() const override { return 5; }
    const char* GetExtension() const override { return ".avi"; }
};

} // namespace Halvenmark::FXBase
