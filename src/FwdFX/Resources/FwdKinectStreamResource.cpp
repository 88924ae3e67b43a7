#include "FwdFX/Resources/FwdKinectStreamResource.h"

#include <utility>

#include "Core/System/StringUtils.h"

namespace Halvenmark::FwdFX {

FwdKinectStreamResource::FwdKinectStreamResource(FXBase::ResourceImporter* importer) : FXBase::Resource(importer)
{
}

FwdKinectStreamResource::~FwdKinectStreamResource() = default;

std::string FwdKinectStreamResource::GetName() const
{
    return Core::GetPathWithoutDrive(m_filename);
}

std::string FwdKinectStreamResource::GetInfoText() const
{
    return m_stream ? std::to_string(m_stream->m_frameCount) + " Frames" : std::string();
}

std::string FwdKinectStreamResource::SkeletonPathOf(const std::string& path)
{
    std::string drive, directory, name, extension;
    Core::SplitPath(path, drive, directory, name, extension);
    return Core::MakePath(drive, directory, name, ".kskel");
}

bool FwdKinectStreamResource::Load(const std::string& path)
{
    m_filename = path;
    m_stream.reset();
    auto stream = std::make_unique<Fwd::KinectStream>();
    if (stream->Open(path))
        m_stream = std::move(stream);

    m_skeleton.reset();
    m_skeletonFilename.clear();
    const std::string skeletonPath = SkeletonPathOf(path);
    auto skeleton = std::make_unique<Fwd::KinectSkeletonRecording>();
    if (skeleton->Load(skeletonPath))
    {
        m_skeleton = std::move(skeleton);
        m_skeletonFilename = skeletonPath;
    }
    return m_stream != nullptr;
}

} // namespace Halvenmark::FwdFX
