#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FXBase/Resource/Resource.h"
#include "FwdFX/Resources/FileResourceImporter.h"
#include "Fwd/Video/KinectStream.h"

namespace Halvenmark::FwdFX {

// A ".kinect" depth-camera recording and the ".kskel" skeleton records
// beside it, or a ".kskel" file on its own. The Kinect source's wrapper
// hands the stream to its engine node; the skeleton records stay here for
// their readers.
class FwdKinectStreamResource : public FXBase::Resource
{
public:
    static constexpr const char* kClassId = "AFAB48FF-8147-47cf-83B1-CA51E576E015";
    // The node made when the resource is dropped into a layer: the Kinect
    // source.
    static constexpr const char* kDefaultNodeClassId = "E3C168EF-0548-450D-BF2E-1E975B6E143F";
    static constexpr const char* kNodePropertyName = "Kinect Stream";
    static constexpr const char* kSkeletonExtension = ".kskel";

    explicit FwdKinectStreamResource(FXBase::ResourceImporter* importer);
    ~FwdKinectStreamResource() override;

    const char* GetClassId() const override { return kClassId; }
    std::string GetName() const override;
    // The trailing blank is part of the name projects know.
    std::string GetTypeName() const override { return "Kinect Stream "; }
    std::string GetInfoText() const override;
    std::string GetDefaultNodeClassId() const override { return kDefaultNodeClassId; }
    // Any node with an "Attributes" "Kinect Stream" takes the resource's id.
    void AssignToNode(FXBase::Node* node) override;
    int32_t GetCategory() const override { return kCategoryOther; }
    bool IsLoaded() const override { return m_stream != nullptr; }

    // A ".kskel" path (any case) loads skeleton records only; true when
    // they loaded. Any other path is a recording: offline, it is read from
    // the disk even while a project archive is mounted; when it opens, the
    // stream is kept. The skeleton records of the same path with the
    // extension ".kskel" are loaded beside it when there are any. True when
    // the stream opened.
    bool Load(const std::string& path, bool offline = false);
    // The ".kskel" path beside a recording.
    static std::string SkeletonPathOf(const std::string& path);
    // The files the resource read: the skeleton first, then the recording.
    std::vector<std::string> GetFiles() const;

    Fwd::KinectStream* GetStream() const { return m_stream.get(); }
    const Fwd::KinectSkeletonRecording* GetSkeleton() const { return m_skeleton.get(); }

    std::string m_filename;
    std::string m_skeletonFilename;
    std::unique_ptr<Fwd::KinectStream> m_stream;
    std::unique_ptr<Fwd::KinectSkeletonRecording> m_skeleton;

private:
    bool LoadSkeleton(const std::string& path);
    bool LoadStream(const std::string& path, bool offline);
};

// The "Kinect Stream" importer: "Filename" and "Resource Offline". A
// recording that does not open leaves an empty resource in the document.
class LoadKinectStream : public FileResourceImporter<FwdKinectStreamResource>
{
public:
    static constexpr const char* kSourceName = "LoadKinectStream";

    LoadKinectStream();
    ~LoadKinectStream() override;

    // A chosen skeleton file travels inside the exported project: it turns
    // "Resource Offline" off.
    bool Browse(FXBase::FileDialog* dialog, FXBase::Resource* resource, int32_t flags) override;
    bool AcceptsExtension(const std::string& extension) const override;
    // Nothing while offline, else the files the last resource read.
    void GetFiles(std::vector<std::string>& files) const override;
};

} // namespace Halvenmark::FwdFX
