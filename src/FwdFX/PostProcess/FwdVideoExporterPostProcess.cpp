/*
 * Records a post-process node's output to a video. Values flow from the property texts to the
 * members, then into m_exportSettings, and from there to the exporter; WriteExportSettings takes
 * the opposite way. An export is started by BeginExport, fed by repeated calls to ExportNextFrame
 * and finished by EndExport. The exporter, the readback handler and the node's capturing flag
 * belong to one running export and are dropped together in ReleaseExport.
 */
#include "FwdFX/PostProcess/FwdVideoExporterPostProcess.h"

#include <cstdio>
#include <cstdlib>

#include "Core/Renderer/BaseRenderDevice.h"
#include "Core/Renderer/BaseRenderReadbackHandler.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Export/CreateVideoProcessExporter.h"
#include "FXBase/Export/VideoProcessExporter.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Geometry/FwdGeometryExporterNode.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace VideoExporterDetail {

using WrapperQueries::kAttributes;

constexpr const char* kExportProperties = "Export Properties";
constexpr const char* kFilename = "Filename";
constexpr const char* kWidth = "Width";
constexpr const char* kHeight = "Height";
constexpr const char* kExportType = "Export Type";
constexpr const char* kCodec = "Codec";
constexpr const char* kQuality = "Quality";
constexpr const char* kFps = "FPS";
constexpr const char* kWriteAlpha = "Write Alpha Channel";
constexpr const char* kWriteAudio = "Write Audio";
constexpr const char* kAudioOffset = "Audio Offset (Frames)";

// The list order, which is not the value order: the second AVI writer
// sits beside the first.
constexpr WrapperQueries::Option kExportTypes[FwdVideoExporterPostProcess::kExportTypeCount] = {
    {0, "Quicktime GPU (.mov)"},
    {1, "Quicktime for Windows (.mov)"},
    {2, "Windows Media (.avi)"},
    {5, "Windows Media 2.0 (.avi)"},
    {3, "Image Frame Sequence (.png, .jpg, .bmp)"},
    {4, "Animated Gif (.gif)"},
};

// The format must hold exactly one integer conversion. The longest "%d" result, "-2147483648",
// takes 11 characters and a terminator, well within the 32 bytes.
std::string Format(const char* format, int32_t value)
{
    char text[32];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

} // namespace VideoExporterDetail

FwdVideoExporterPostProcess::FwdVideoExporterPostProcess() : FwdBaseVideoProcessingNode(kTypeName, false, false, false)
{
    using namespace VideoExporterDetail;
    // No member stands behind this property; QueryProperty gives it a widget of its own kind.
    AddUnboundIntProperty(kAttributes, kExportProperties);
    AddStringProperty(kAttributes, kFilename, "export.mov", &m_filename);
    AddIntProperty(kAttributes, kWidth, "1280", &m_width);
    AddIntProperty(kAttributes, kHeight, "720", &m_height);
    AddIntProperty(kAttributes, kExportType, "0", &m_exportType);
    // Kept as text here, though the settings hold the codec as a number; ReadExportSettings and
    // WriteExportSettings convert between the two.
    AddStringProperty(kAttributes, kCodec, "", &m_codec);
    AddIntProperty(kAttributes, kQuality, "100", &m_quality);
    AddFloatProperty(kAttributes, kFps, "30", &m_fps);
    AddIntProperty(kAttributes, kWriteAlpha, "1", &m_writeAlphaChannel);
    AddIntProperty(kAttributes, kWriteAudio, "1", &m_writeAudio);
    AddIntProperty(kAttributes, kAudioOffset, "0", &m_audioOffsetFrames);
    SetName(kTypeName);
    // The settings start as the properties do, so that the engine's alpha
    // switch and the settings agree before the first read.
    m_exportSettings.m_width = m_width;
    m_exportSettings.m_height = m_height;
    m_exportSettings.m_quality = m_quality;
    m_exportSettings.m_fps = m_fps;
    m_exportSettings.m_alphaEnabled = true;
    m_exportSettings.m_audioEnabled = true;
    m_exportSettings.m_maxFrames = 0;
}

FwdVideoExporterPostProcess::~FwdVideoExporterPostProcess()
{
    // An export left running is ended, so the encoder process is not left
    // waiting for frames.
    EndExport();
}

bool FwdVideoExporterPostProcess::Initialise()
{
    // Only records whether the name is usable. A bad name does not make initialisation fail, since
    // the result is the base's alone.
    ValidateFilename();
    return FwdBaseVideoProcessingNode::Initialise();
}

void FwdVideoExporterPostProcess::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::ExportVideoPostProcessNode& target = FwdBaseModifier::ChooseEngineNode(engineNode, m_node);
    target.m_width = m_width;
    target.m_height = m_height;
    target.m_changed = true;
    // The alpha switch reaches the engine through the settings, which
    // ReadExportSettings fills from "Write Alpha Channel".
    target.m_writeAlpha = m_exportSettings.m_alphaEnabled;
    // The editor shows the name's state as soon as it is edited.
    ValidateFilename();
}

// Prefers the property's own text over m_filename, because the member follows only after the
// properties are evaluated. The member serves when the property cannot be found.
std::string FwdVideoExporterPostProcess::FilenameText() const
{
    const FXBase::Property* property = FindProperty(VideoExporterDetail::kAttributes, VideoExporterDetail::kFilename);
    return property ? property->GetValueString() : m_filename;
}

void FwdVideoExporterPostProcess::ValidateFilename()
{
    // Names are judged by the same rule as for geometry exports. The result is merely stored;
    // BeginExport is where an invalid name stops the work.
    m_filenameValid = FwdGeometryExporterNode::IsValidFilename(FilenameText());
}

// Refreshes the settings from the properties and the node's time range. It overwrites the frame
// rate too, which is why BeginExport saves the caller's rate first.
void FwdVideoExporterPostProcess::ReadExportSettings()
{
    // The storage follows the properties' texts once evaluated; these
    // settings are constant over time.
    UpdateEnvelopes(0.0f, 0.0f);
    FXBase::ExportVideoProfile& settings = m_exportSettings;
    settings.m_width = m_width;
    settings.m_height = m_height;
    settings.m_exportType = m_exportType;
    // Text that does not begin with a number gives codec 0.
    settings.m_codec = std::atoi(m_codec.c_str());
    settings.m_quality = m_quality;
    settings.m_fps = m_fps;
    const FXBase::Time& time = GetTime();
    FXBase::Layer* layer = GetLayer();
    // The node's frames are local to its layer, so they are converted to timeline frames; without
    // a layer they are used as they are.
    settings.m_startTime = layer ? layer->GetTime().LocalToTimeline(time.GetStartFrame(), nullptr)
                                 : time.GetStartFrame();
    settings.m_endTime = layer ? layer->GetTime().LocalToTimeline(time.GetEndFrame(), nullptr) : time.GetEndFrame();
    settings.m_maxFrames = 0;
    // Any nonzero value counts as on, so a 2 in the property would come back as "1" from
    // WriteExportSettings.
    settings.m_alphaEnabled = m_writeAlphaChannel != 0;
    settings.m_audioEnabled = m_writeAudio != 0;
    settings.m_audioOffset = m_audioOffsetFrames;
    ValidateFilename();
}

// Searches the attributes group only, and a name not found there is passed over silently.
void FwdVideoExporterPostProcess::SetPropertyText(const char* name, const std::string& text)
{
    if (FXBase::Property* property = FindProperty(VideoExporterDetail::kAttributes, name))
        property->SetValueText(text.c_str());
}

// The reverse of ReadExportSettings, except that the start and end times are not written, as they
// come from the node and its layer. The filename is not written either.
void FwdVideoExporterPostProcess::WriteExportSettings()
{
    using namespace VideoExporterDetail;
    const FXBase::ExportVideoProfile& settings = m_exportSettings;
    SetPropertyText(kWidth, Format("%d", settings.m_width));
    SetPropertyText(kHeight, Format("%d", settings.m_height));
    SetPropertyText(kExportType, Format("%d", settings.m_exportType));
    SetPropertyText(kQuality, Format("%d", settings.m_quality));
    SetPropertyText(kAudioOffset, Format("%d", settings.m_audioOffset));
    char text[64];
    std::snprintf(text, sizeof(text), "%u", static_cast<unsigned>(settings.m_codec));
    SetPropertyText(kCodec, text);
    // "%f" keeps six decimals, so 29.97 is stored as "29.970000" and finer digits are rounded
    // away.
    std::snprintf(text, sizeof(text), "%f", settings.m_fps);
    SetPropertyText(kFps, text);
    SetPropertyText(kWriteAlpha, Format("%d", settings.m_alphaEnabled ? 1 : 0));
    SetPropertyText(kWriteAudio, Format("%d", settings.m_audioEnabled ? 1 : 0));
    // Evaluates the new texts so that the members match them at once; without this, m_width and
    // the others would keep their old values until the next evaluation.
    UpdateEnvelopes(0.0f, 0.0f);
    ValidateFilename();
}

// Both arguments are ignored: the destination is the "Filename" property and the options are the
// other properties.
bool FwdVideoExporterPostProcess::BeginExport(const std::string& /*path*/, int32_t /*flags*/)
{
    ReadExportSettings();
    // A copy, so the profile passed on is not the object that the next call rewrites.
    const FXBase::ExportVideoProfile profile = m_exportSettings;
    return BeginExport(profile);
}

// Takes only the frame rate from the profile. Everything else is read afresh from the properties,
// so a caller with other values must first store them there, as WriteExportSettings does.
bool FwdVideoExporterPostProcess::BeginExport(const FXBase::ExportVideoProfile& profile)
{
    // The profile may be the settings themselves, which the read below
    // overwrites.
    const double fps = profile.m_fps;
    // Any export still running is finished before the checks below, so it is over even when this
    // call returns false.
    EndExport();
    ReadExportSettings();
    m_frameIndex = 0;
    if (!m_node.HasActiveFlag())
        return false;
    ValidateFilename();
    if (!m_filenameValid)
        return false;

    // Set before the exporter begins; the failure path clears it again through ReleaseExport.
    m_node.m_capturing = true;
    // The caller's rate replaces the one just read from "FPS", for this export's settings only;
    // the property keeps its text.
    m_exportSettings.m_fps = fps;
    m_exportSettings.m_extraValue = 0;

    Core::BaseRenderDevice* device = Core::BaseRenderDevice::GetInstance();
    // With no render device the handler stays null, and the test below turns that into a failed
    // start.
    m_readback.reset(device ? device->CreateRenderReadbackHandler() : nullptr);
    m_exporter = FXBase::CreateVideoProcessExporter(static_cast<unsigned>(m_exportSettings.m_exportType));
    const std::string filename = FilenameText();
    const FXBase::ExportVideoProfile& settings = m_exportSettings;
    // The order matters: Begin is reached only when both objects exist. A failed start goes to
    // ReleaseExport rather than EndExport, so End is not called on an exporter that never began.
    if (!m_readback || !m_exporter ||
        !m_exporter->Begin(filename, m_readback.get(), static_cast<uint32_t>(settings.m_width),
                           static_cast<uint32_t>(settings.m_height), settings.m_fps, settings.m_alphaEnabled,
                           static_cast<uint32_t>(settings.m_codec), static_cast<uint32_t>(settings.m_quality), 0))
    {
        ReleaseExport();
        return false;
    }
    // The handler keeps the address of a member, which holds because the destructor releases the
    // handler before m_node is destroyed.
    m_readback->m_sourceNode = &m_node;
    m_exportSettings.m_extraText1 = filename;
    return true;
}

bool FwdVideoExporterPostProcess::ExportNextFrame()
{
    // TakeFrameReady comes last, so it is not called while the node is inactive or no export is
    // running. False therefore means that no frame was written in this call, not necessarily that
    // something failed.
    if (!m_node.HasActiveFlag() || !m_exporter || !m_readback || !m_node.TakeFrameReady())
        return false;
    // A failed capture leaves the index alone, so the next attempt uses the same frame number.
    if (!m_exporter->CaptureFrame(m_readback.get(), m_frameIndex))
        return false;
    ++m_frameIndex;
    // Holds the number of frames captured so far: the first frame is captured with index 0, and
    // this then becomes 1.
    m_exportSettings.m_extraValue = m_frameIndex;
    return true;
}

void FwdVideoExporterPostProcess::EndExport()
{
    // End needs the handler, so it runs before the release. With no export running it is skipped
    // and only the release is repeated, which makes a second call harmless.
    if (m_exporter && m_readback)
        m_exporter->End(m_readback.get());
    ReleaseExport();
}

void FwdVideoExporterPostProcess::ReleaseExport()
{
    // The exporter goes first: it may still hold the handler.
    m_exporter.reset();
    m_readback.reset();
    m_node.m_capturing = false;
}

bool FwdVideoExporterPostProcess::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace VideoExporterDetail;
    // In the switch below, break means "not ours" and leads to the base at the end, while return
    // true ends the query here.
    const std::string name = WrapperQueries::NameOf(query);
    switch (query.m_kind)
    {
    case FXBase::kQueryOptions:
        if (name != kExportType)
            break;
        WrapperQueries::AppendOptions(query, kExportTypes);
        return true;
    case FXBase::kQueryWidget:
        if (WrapperQueries::AnswerSwitch(query, {kWriteAudio, kWriteAlpha}) ||
            WrapperQueries::AnswerWidget(query, FXBase::kWidgetChoice, {kExportType}) ||
            WrapperQueries::AnswerWidget(query, FXBase::kWidgetNoCopyNotify, {kExportProperties}))
            return true;
        break;
    case FXBase::kQueryFlag12:
        // These five names get a false flag; other names go on to the base.
        if (!WrapperQueries::IsOneOf(name, {kCodec, kQuality, kFps, kWriteAudio, kAudioOffset}))
            break;
        query.m_kind12Flag = false;
        return true;
    case FXBase::kQueryComputedValue:
        if (name != kFilename)
            break;
        query.m_kind13Flag = true;
        return true;
    case FXBase::kQueryExposable:
        // Answers for every name, including properties declared by the base, which is not asked.
        query.m_kind15Flag = false;
        return true;
    default: break;
    }
    return FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
