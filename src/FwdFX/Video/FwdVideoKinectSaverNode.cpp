/*
 * Writes what reaches the node into a ".kinect" recording by rendering the node's layer again, one
 * step of time after another. RunAction checks the action and gets a path from the dialog, then
 * hands over to OptimiseKinectSequence. That method fixes the image sizes and the time range,
 * begins the writer, and alternates between rendering one moment and calling StoreFrame, which
 * passes the node's two read-back textures to the writer. Both textures must hold images before an
 * export starts, because the recording's sizes are taken from them.
 */
#include "FwdFX/Video/FwdVideoKinectSaverNode.h"

#include <algorithm>
#include <cmath>

#include "Base/LogMessage.h"
#include "D3D11/Texture.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Time.h"
#include "FXBase/Resource/FileDialog.h"
#include "Fwd/Video/KinectSequenceWriter.h"
#include "FwdFX/ExportLayerRendering.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace KinectSaverWrapperDetail {

// Both copies are read as 32-bit texels: 8-bit colour with alpha on top,
// and float depth.
constexpr uint32_t kTexelBytes = 4;
// Export times count hundredths of a second, so this divided by a frame rate is the time between
// frames: 100 / 25 = 4.
constexpr double kHundredths = 100.0;

// The images' sizes, when both have one and 32-bit texels.
bool SizesOf(const D3D11::Texture* colour, const D3D11::Texture* depth, Fwd::KinectSequenceWriter::Sizes& sizes)
{
    if (!colour || !depth || !colour->m_texture || !depth->m_texture)
        return false;
    if (D3D11::Texture::BytesPerPixel(colour->m_desc.format) != kTexelBytes ||
        D3D11::Texture::BytesPerPixel(depth->m_desc.format) != kTexelBytes)
        return false;
    // Filled only after both checks have passed, so a false answer leaves the caller's sizes
    // untouched.
    sizes.colourWidth = colour->m_desc.width;
    sizes.colourHeight = colour->m_desc.height;
    sizes.depthWidth = depth->m_desc.width;
    sizes.depthHeight = depth->m_desc.height;
    return true;
}

} // namespace KinectSaverWrapperDetail

FwdVideoKinectSaverNode::FwdVideoKinectSaverNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    AddIntProperty(kAttributesGroup, kExportColour, "0", &m_exportColour);
    AddIntProperty(kAttributesGroup, kFramerate, "30", &m_framerate);
    SetName(kTypeName);
}

FwdVideoKinectSaverNode::~FwdVideoKinectSaverNode() = default;

bool FwdVideoKinectSaverNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return WrapperQueries::AnswerSwitch(query, {kExportColour}) || FwdBaseVideoProcessingNode::QueryProperty(query);
}

void FwdVideoKinectSaverNode::GetActions(std::vector<std::string>& actions)
{
    actions.push_back(KinectOptimiseActions::kFullRate);
    actions.push_back(KinectOptimiseActions::kHalfRate);
}

void FwdVideoKinectSaverNode::RunAction(const std::string& action, void* argument)
{
    // The last call below takes any name other than the half-rate one as full rate; without this
    // guard an unknown action would start a full-rate export.
    if (!KinectOptimiseActions::IsAction(action))
        return;
    auto* dialog = static_cast<FXBase::FileDialog*>(argument);
    if (!dialog)
    {
        HM_WARNING() << "\"" << action << "\" needs a file dialog to choose the \".kinect\" file; there is none here, "
                     << "so nothing is exported";
        return;
    }
    std::string path;
    if (!dialog->ChooseFileToSave(KinectOptimiseActions::SaveRequest(), path) || path.empty())
        return;
    if (path.size() > FXBase::FileDialog::kMaxPathLength)
    {
        HM_WARNING() << "\"" << action << "\": the chosen path is longer than " << FXBase::FileDialog::kMaxPathLength
                     << " characters; nothing is exported";
        return;
    }
    (void)OptimiseKinectSequence(path, action == KinectOptimiseActions::kHalfRate);
}

int32_t FwdVideoKinectSaverNode::ExportFrameRate(bool halfRate) const
{
    // Clamping comes before halving, so a Framerate of 90 becomes 60 and then 30, not 45. Integer
    // division turns 25 into 12 and 1 into 0; the lower limit lifts that 0 back to 1, which keeps
    // the caller's 100 / fps finite.
    const int32_t rate = std::clamp(m_framerate, kMinFrameRate, kMaxFrameRate);
    return halfRate ? std::max(kMinFrameRate, rate / 2) : rate;
}

bool FwdVideoKinectSaverNode::StoreFrame(Fwd::KinectSequenceWriter& writer, bool& reported)
{
    using namespace KinectSaverWrapperDetail;
    D3D11::Texture* colour = m_node.m_colourReadBack.Get();
    D3D11::Texture* depth = m_node.m_depthReadBack.Get();
    Fwd::KinectSequenceWriter::Sizes sizes;
    if (!SizesOf(colour, depth, sizes))
        return false;
    // The header holds one pair of sizes: frames of other sizes stay out.
    if (!(sizes == writer.GetSizes()))
    {
        if (!reported)
            HM_WARNING() << "Kinect export: the images changed size during the export; those frames are skipped";
        reported = true;
        return false;
    }
    bool depthMapped = false;
    bool stored = false;
    // AddFrame needs both images at once, so the depth is mapped inside the colour's callback and
    // both pointers are used only there. The row pitches go along because a mapped row can be
    // longer than width times 4 bytes.
    if (!colour->ReadMapped(0, true, [&](const D3D11::TextureMapping& colourMap) {
            depthMapped = depth->ReadMapped(0, true, [&](const D3D11::TextureMapping& depthMap) {
                stored = writer.AddFrame(static_cast<const uint8_t*>(colourMap.data), colourMap.rowPitch,
                                         static_cast<const uint8_t*>(depthMap.data), depthMap.rowPitch);
            });
        }))
        return false;
    // Shares `reported` with the size warning above, so one export logs at most one of the two,
    // whichever comes first.
    if (!depthMapped && !reported)
    {
        HM_WARNING() << "Kinect export: an image could not be read back; that frame is skipped";
        reported = true;
    }
    return stored;
}

bool FwdVideoKinectSaverNode::OptimiseKinectSequence(const std::string& path, bool halfRate)
{
    using namespace KinectSaverWrapperDetail;
    Fwd::KinectSequenceWriter::Sizes sizes;
    if (!SizesOf(m_node.m_colourReadBack.Get(), m_node.m_depthReadBack.Get(), sizes))
    {
        HM_WARNING() << "Kinect export: no colour and depth images have reached the node; nothing exported";
        return false;
    }
    FXBase::Layer* layer = GetLayer();
    if (!layer)
    {
        HM_WARNING() << "Kinect export: the node is in no layer to render; nothing exported";
        return false;
    }
    const int32_t fps = ExportFrameRate(halfRate);
    const double step = kHundredths / double(fps);
    const double start = double(GetTime().GetStartFrame());
    // The earlier of the node's end and the layer's end (its start plus its
    // length); a layer without time has no frames to give.
    const FXBase::Time& layerTime = layer->GetTime();
    const double layerEnd = layerTime.GetNumSegments() > 0 ? double(layerTime.GetEndFrame()) : start;
    const double limit = std::min(double(GetTime().GetEndFrame()), layerEnd);
    // The end is exclusive: from 0 to 100 at 25 fps the step is 4 and 25 frames are expected, at
    // 0, 4 and so on to 96. An end at or before the start gives 0.
    const double expected = limit > start ? std::ceil((limit - start) / step) : 0.0;

    Fwd::KinectSequenceWriter writer;
    // The estimate is capped at the index size while still a double, so the conversion to an
    // integer stays in range however long the layer is.
    if (!writer.Begin(path, sizes, m_exportColour != 0, uint64_t(std::min<double>(expected, kDepthRecordingIndexEntries))))
        return false;
    bool reported = false;
    std::vector<FXBase::Node*> nodes;
    // Each time is the start plus a whole number of real steps, so rounding
    // never gathers into an extra frame at the end.
    for (int32_t frame = 0;; ++frame)
    {
        const double t = start + double(frame) * step;
        if (!(t < limit))
            break;
        // Tested after the time check, so a recording that fills up exactly on its last frame ends
        // without the warning.
        if (writer.IsFull())
        {
            HM_WARNING() << "Kinect export: " << path << " holds at most " << kDepthRecordingIndexEntries
                         << " frames; the export stops at " << t << " hundredths";
            break;
        }
        // Rendering has to come before StoreFrame, which reads whatever the node's read-back
        // textures hold. A skipped frame is not tried again; the loop goes on to the next time.
        RenderLayerForExport(layer, t, 1.0 / double(fps), frame, nodes);
        (void)StoreFrame(writer, reported);
        // A write that failed fails the whole file: no point rendering on.
        if (writer.HasFailed())
            break;
    }
    return writer.Finish();
}

} // namespace Halvenmark::FwdFX
