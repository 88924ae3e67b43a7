#pragma once

#include <memory>
#include <string>

#include "FXBase/Resource/Resource.h"
#include "Fwd/Video/KinectStream.h"

namespace Halvenmark::FwdFX {

// A ".kinect" depth-camera recording and the ".kskel" skeleton records
// beside it. The Kinect source's wrapper hands the stream to its engine
// node; the skeleton records stay here for their readers.
class FwdKinectStreamResource : public FXBase::Resource
{
public:
    static constexpr const char* kClassId = "AFAB48FF-8147-47cf-83B1-CA51E576E015";
    // The node made when the resource is dropped into a layer: the Kinect
    // source.
    static constexpr const char* kDefaultNodeClassId = "E3C168EF-0548-450D-BF2E-1E975B6E143F";

    explicit FwdKinectStreamResource(FXBase::ResourceImporter* importer);
    ~FwdKinectStreamResource() override;

    const char* GetClassId() const override { return kClassId; }
    std::string GetName() const override;
    // The trailing blank is part of the name projects know.
    std::string GetTypeName() const override { return "Kinect Stream "; }
    std::string GetInfoText() const override;
    std::string GetDefaultNodeClassId() const override { return kDefaultNodeClassId; }
    int32_t GetCategory() const override { return kCategoryOther; }
    bool IsLoaded() const override { return m_stream != nullptr; }

    // Opens the recording (no stream is kept when that fails) and loads
    // the skeleton records of the same path with the extension ".kskel"
    // (none kept when there are none). True when the stream opened.
    bool Load(const std::string& path);
    // The ".kskel" path beside a recording.
    static std::string SkeletonPathOf(const std::string& path);

    Fwd::KinectStream* GetStream() const { return m_stream.get(); }
    const Fwd::KinectSkeletonRecording* GetSkeleton() const { return m_skeleton.get(); }

    std::string m_filename;
    std::string m_skeletonFilename;
    std::unique_ptr<Fwd::KinectStream> m_stream;
    std::unique_ptr<Fwd::KinectSkeletonRecording> m_skeleton;
};

} // namespace Halvenmark::FwdFX
