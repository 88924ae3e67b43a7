#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceImporter.h"
#include "FwdFX/Resources/FileResourceImporter.h"
#include "Fwd/Geometry/FacialDataRecording.h"

namespace Halvenmark::FwdFX {

// A ".frecord" booth recording: the loaded packets (none until a file is
// read) that the booth graph source plays back.
class FwdFacialDataRecordingResource : public FXBase::Resource
{
public:
    static constexpr const char* kClassId = "96FF6CB7-FE21-473E-8394-A58E3231E7FD";

    explicit FwdFacialDataRecordingResource(FXBase::ResourceImporter* importer);
    ~FwdFacialDataRecordingResource() override;

    const char* GetClassId() const override { return kClassId; }
    std::string GetName() const override;
    std::string GetTypeName() const override { return "Facial Data Recording"; }
    int32_t GetCategory() const override { return kCategoryProfile; }
    bool IsLoaded() const override { return m_recording != nullptr; }

    // Reads the recording; on failure none is held.
    bool Load(const std::string& path);
    const Fwd::FacialDataRecording* GetRecording() const { return m_recording.get(); }

    std::string m_filename;
    std::unique_ptr<Fwd::FacialDataRecording> m_recording;
};

// The "Facial Data Recording" importer: one "Filename".
class LoadFacialDataRecording : public FileResourceImporter<FwdFacialDataRecordingResource>
{
public:
    LoadFacialDataRecording();
    ~LoadFacialDataRecording() override;

    bool Browse(FXBase::FileDialog* dialog, FXBase::Resource* resource, int32_t flags) override;
    bool AcceptsExtension(const std::string& extension) const override;
};

} // namespace Halvenmark::FwdFX
