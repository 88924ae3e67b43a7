/*
 * Loads a facial recording from disk and keeps it for playback. The importer's base creates the
 * resource and calls Load, and this importer adds its own file dialog and extension test.
 */
#include "FwdFX/Resources/FwdFacialDataRecordingResource.h"

#include "Base/LogMessage.h"
#include "Core/System/StringUtils.h"

namespace Halvenmark::FwdFX {

FwdFacialDataRecordingResource::FwdFacialDataRecordingResource(FXBase::ResourceImporter* importer)
    : FXBase::Resource(importer)
{
}

FwdFacialDataRecordingResource::~FwdFacialDataRecordingResource() = default;

std::string FwdFacialDataRecordingResource::GetName() const
{
    return Core::GetPathWithoutDrive(m_filename);
}

bool FwdFacialDataRecordingResource::Load(const std::string& path)
{
    m_filename = path;
    // Read into a local object first, so m_recording never holds a partly read recording; failure
    // clears it, including one from an earlier load.
    auto recording = std::make_unique<Fwd::FacialDataRecording>();
    if (!recording->Load(path))
    {
        m_recording = nullptr;
        return false;
    }
    m_recording = std::move(recording);
    return true;
}

// No policy is passed, so the base's default applies and a recording that fails to load is
// dropped.
LoadFacialDataRecording::LoadFacialDataRecording() : FileResourceImporter("LoadFacialDataRecording", "unable to load Facial Data Recording: ")
{
}

LoadFacialDataRecording::~LoadFacialDataRecording() = default;

bool LoadFacialDataRecording::Browse(FXBase::FileDialog* dialog, FXBase::Resource* /*resource*/, int32_t /*flags*/)
{
    // Always from the document's last folder for recordings.
    return BrowseForFilename(dialog, nullptr, "Load Facial Data Recording",
                             {{"Facial Data Recording (*.frecord)", "*.frecord"}, {"All Files (*.*)", "*.*"}});
}

bool LoadFacialDataRecording::AcceptsExtension(const std::string& extension) const
{
    // Case is ignored, so ".FRECORD" is accepted too; the leading dot is part of the comparison.
    return Core::CompareNoCase(extension, ".frecord") == 0;
}

} // namespace Halvenmark::FwdFX
