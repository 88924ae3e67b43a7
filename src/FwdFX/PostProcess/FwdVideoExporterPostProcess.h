#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "FXBase/Document/RenderQueue.h"
#include "Fwd/PostProcess/ImageProcessing/ExportVideoPostProcessNode.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"

namespace Halvenmark::Core {
class BaseRenderReadbackHandler;
}

namespace Halvenmark::FXBase {
class VideoProcessExporter;
}

namespace Halvenmark::FwdFX {

// "Video Exporter": the document side of the post effect that captures its
// layer at the export size. It turns its properties into an export profile,
// and during an export drives a video-process exporter that reads the
// engine node's capture back through a render readback handler and hands
// each frame to the separate encoder process.
//
// An export runs: ReadExportSettings (and, after the settings were edited,
// WriteExportSettings), BeginExport, ExportNextFrame after every rendered
// frame, EndExport. The exporter's calls block: a frame waits (bounded) for
// the process to take the one before, and the end waits for it to exit.
class FwdVideoExporterPostProcess : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Exporter";

    // The "Export Type" values the list offers, in list order; type 6 (DXV)
    // can be set but is not offered.
    static constexpr int32_t kExportTypeCount = 6;

    FwdVideoExporterPostProcess();
    ~FwdVideoExporterPostProcess() override;

    bool Initialise() override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::ExportVideoPostProcessNode& GetNode() { return m_node; }
    bool QueryProperty(FXBase::PropertyQuery& query) override;

    bool IsValid() const override { return m_filenameValid; }
    bool IsExporter() const override { return true; }
    void ReadExportSettings() override;
    void WriteExportSettings() override;
    void* GetExportSettings() override { return &m_exportSettings; }
    const FXBase::ExportVideoProfile& GetSettings() const { return m_exportSettings; }
    // The export with the caller's profile, whose frame rate wins over
    // "FPS"; false, with no exporter left behind, when it cannot start.
    bool BeginExport(const FXBase::ExportVideoProfile& profile);
    // The document's form: the export at the rate "FPS" gives.
    bool BeginExport(const std::string& path, int32_t flags) override;
    // Hands the latest capture over; false when nothing new was captured
    // since the last call or the exporter could not write it.
    bool ExportNextFrame() override;
    void EndExport() override;

    // Whether "Filename" is a full path (on this system an absolute one,
    // whose root stands for the drive) with a name and an extension in a
    // folder that exists. The extension is not checked against the type.
    void ValidateFilename();

    bool IsExporting() const { return m_exporter != nullptr; }
    int32_t GetFrameIndex() const { return m_frameIndex; }
    // What the running export hands over and reads through; null outside
    // an export.
    FXBase::VideoProcessExporter* GetExporter() const { return m_exporter.get(); }
    Core::BaseRenderReadbackHandler* GetReadbackHandler() const { return m_readback.get(); }

    // Carried in the profile's spare members, which no file stores: the
    // output file name of the running export and the count of frames
    // written.
    static const std::string& OutputFilename(const FXBase::ExportVideoProfile& profile)
    {
        return profile.m_extraText1;
    }
    static int32_t FramesWritten(const FXBase::ExportVideoProfile& profile) { return profile.m_extraValue; }

private:
    // The text of "Filename", which a property change sets before the
    // storage follows it.
    std::string FilenameText() const;
    void SetPropertyText(const char* name, const std::string& text);
    void ReleaseExport();

    Fwd::ExportVideoPostProcessNode m_node;
    std::string m_filename = "export.mov";
    int32_t m_width = 1280;
    int32_t m_height = 720;
    int32_t m_exportType = 0;
    std::string m_codec;
    int32_t m_quality = 100;
    float m_fps = 30.0f;
    int32_t m_writeAlphaChannel = 1;
    int32_t m_writeAudio = 1;
    int32_t m_audioOffsetFrames = 0;

    FXBase::ExportVideoProfile m_exportSettings;
    bool m_filenameValid = false;
    std::unique_ptr<FXBase::VideoProcessExporter> m_exporter;
    std::unique_ptr<Core::BaseRenderReadbackHandler> m_readback;
    int32_t m_frameIndex = 0;
};

} // namespace Halvenmark::FwdFX
