/*
 * Reads a motion file into a reader object and describes it to the editor by path, frame count and
 * length, while the importer only supplies dialog texts and the extension to its base.
 */
#include "FwdFX/Resources/FwdBVHResource.h"

#include "Core/System/StringUtils.h"

namespace Halvenmark::FwdFX {

FwdBVHResource::FwdBVHResource(FXBase::ResourceImporter* importer) : FXBase::Resource(importer) {}

FwdBVHResource::~FwdBVHResource() = default;

std::string FwdBVHResource::GetName() const
{
    return Core::GetPathWithoutDrive(m_filename);
}

std::string FwdBVHResource::GetInfoText() const
{
    if (!m_bvh)
        return std::string();
    const int32_t frames = m_bvh->GetNumFrames();
    // Frame time is in seconds per frame: 90 frames of 0.04 give "90 Frames, 3.6 Seconds".
    const double seconds = double(frames) * m_bvh->GetFrameTime();
    return Core::FormatString("%d Frames, %.1f Seconds", frames, seconds);
}

bool FwdBVHResource::Load(const std::string& path)
{
    m_filename = path;
    auto reader = std::make_unique<HalvenmarkResource::BvhFileReader>();
    if (!reader->Load(path))
    {
        // A failed reload also discards the earlier reader, so IsLoaded turns false.
        m_bvh = nullptr;
        return false;
    }
    m_bvh = std::move(reader);
    return true;
}

LoadBVHResource::LoadBVHResource()
    : MocapStreamImporter("LoadBVHResource", {"Load Mocap Stream", {"BVH Stream Files (*.bvh)", "*.bvh"}, {".bvh"}})
{
}

LoadBVHResource::~LoadBVHResource() = default;

} // namespace Halvenmark::FwdFX
