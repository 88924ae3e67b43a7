#include "FwdFX/Resources/FwdKinectStreamResource.h"

#include <optional>
#include <utility>

#include "Core/File/BaseFileStream.h"
#include "Core/File/FileStream.h"
#include "Core/System/StringUtils.h"
#include "FXBase/Property/Property.h"
#include "FwdFX/Resources/ImportSteps.h"

namespace Halvenmark::FwdFX {

namespace {

bool IsSkeletonPath(const std::string& path)
{
    return Core::CompareNoCase(Core::GetExtensionFromPath(path), FwdKinectStreamResource::kSkeletonExtension) == 0;
}

} // namespace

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
    return m_stream ? Core::FormatString("%d Frames", m_stream->m_frameCount) : std::string();
}

void FwdKinectStreamResource::AssignToNode(FXBase::Node* node)
{
    if (ImportSteps::IsAssignableNode(node, nullptr))
        ImportSteps::SetNodeAttribute(node, kNodePropertyName, Core::FormatString("%d", GetId()));
}

std::string FwdKinectStreamResource::SkeletonPathOf(const std::string& path)
{
    std::string drive, directory, name, extension;
    Core::SplitPath(path, drive, directory, name, extension);
    return Core::MakePath(drive, directory, name, kSkeletonExtension);
}

std::vector<std::string> FwdKinectStreamResource::GetFiles() const
{
    std::vector<std::string> files;
    for (const std::string* file : {&m_skeletonFilename, &m_filename})
        if (!file->empty() && (files.empty() || files.front() != *file))
            files.push_back(*file);
    return files;
}

bool FwdKinectStreamResource::Load(const std::string& path, bool offline)
{
    m_filename = path;
    if (IsSkeletonPath(path))
        return LoadSkeleton(path);
    const bool opened = LoadStream(path, offline);
    // The skeleton records recorded with the stream, when there are any:
    // they stay readable even when the depth frames do not.
    (void)LoadSkeleton(SkeletonPathOf(path));
    return opened;
}

bool FwdKinectStreamResource::LoadSkeleton(const std::string& path)
{
    m_skeleton.reset();
    m_skeletonFilename.clear();
    auto skeleton = std::make_unique<Fwd::KinectSkeletonRecording>();
    if (!skeleton->Load(path))
        return false;
    m_skeleton = std::move(skeleton);
    m_skeletonFilename = path;
    return true;
}

bool FwdKinectStreamResource::LoadStream(const std::string& path, bool offline)
{
    m_stream.reset();
    // An offline recording lies on the disk, never in the project archive.
    std::optional<Core::DiskAccessScope> disk;
    if (offline)
        disk.emplace();
    {
        Core::FileStream probe;
        if (!probe.Open(path))
            return false;
    }
    auto stream = std::make_unique<Fwd::KinectStream>();
    if (!stream->Open(path))
        return false;
    m_stream = std::move(stream);
    return true;
}

LoadKinectStream::LoadKinectStream()
    : FileResourceImporter(kSourceName, "unable to kinect stream: ", ImportSteps::FailurePolicy::kKeep)
{
    AddOfflineProperty();
}

LoadKinectStream::~LoadKinectStream() = default;

bool LoadKinectStream::Browse(FXBase::FileDialog* dialog, FXBase::Resource* resource, int32_t /*flags*/)
{
    if (!BrowseForFilename(dialog, resource, "Load Kinect Stream",
                           {{"Kinect Stream Files (*.kinect)", "*.kinect"},
                            {"Kinect Skeleton Files (*.kskel)", "*.kskel"},
                            {"All Files (*.*)", "*.*"}}))
        return false;
    if (IsSkeletonPath(GetFilename()))
        if (FXBase::Property* offline = GetOfflineProperty())
            offline->SetValueString("0");
    return true;
}

bool LoadKinectStream::AcceptsExtension(const std::string& extension) const
{
    return Core::CompareNoCase(extension, ".kinect") == 0;
}

void LoadKinectStream::GetFiles(std::vector<std::string>& files) const
{
    const FwdKinectStreamResource* resource = GetResource();
    ImportSteps::ListFiles(ImportSteps::FileListForm::kResourceFilesUnlessOffline, *this,
                           resource ? resource->GetFiles() : std::vector<std::string>{}, files);
}

} // namespace Halvenmark::FwdFX
