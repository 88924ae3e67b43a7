/*
 * Reads a motion-capture recording from disk and keeps it for replay: Load decides whether
 * m_recording is set, and the info text depends on that, while the name comes from the path alone.
 */
#include "FwdFX/Resources/FwdPNMocapStreamResource.h"

#include "Core/System/StringUtils.h"

namespace Halvenmark::FwdFX {

FwdPNMocapStreamResource::FwdPNMocapStreamResource(FXBase::ResourceImporter* importer)
    : FXBase::Resource(importer)
{
}

FwdPNMocapStreamResource::~FwdPNMocapStreamResource() = default;

std::string FwdPNMocapStreamResource::GetName() const
{
    return Core::GetPathWithoutDrive(m_filename);
}

std::string FwdPNMocapStreamResource::GetInfoText() const
{
    if (!m_recording)
        return std::string();
    return Core::FormatString("%d Frames, %.1f Seconds", m_recording->GetNumFrames(), m_recording->GetDuration());
}

bool FwdPNMocapStreamResource::Load(const std::string& path)
{
    m_filename = path;
    // Reading goes into a fresh object that replaces m_recording only on success; a failed reload
    // drops the earlier recording too, though m_filename already names the new path.
    auto recording = std::make_unique<Core::MocapRecording>();
    if (!recording->Load(path))
    {
        m_recording = nullptr;
        return false;
    }
    m_recording = std::move(recording);
    return true;
}

LoadPNMocapStream::LoadPNMocapStream()
    : MocapStreamImporter("LoadPNMocapStream",
                          {"Load Mocap Stream", {"Mocap Stream Files (*.pnmocap)", "*.pnmocap"}, {".pnmocap"}})
{
}

LoadPNMocapStream::~LoadPNMocapStream() = default;

} // namespace Halvenmark::FwdFX
