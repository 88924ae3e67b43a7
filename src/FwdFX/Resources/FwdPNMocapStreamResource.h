#pragma once

#include <memory>
#include <string>

#include "Core/System/MocapRecording.h"
#include "FXBase/Resource/Resource.h"
#include "FwdFX/Resources/MocapMotionResource.h"
#include "FwdFX/Resources/MocapStreamImporter.h"

namespace Halvenmark::FwdFX {

// A ".pnmocap" recording of a motion-capture suit, replayed by the "Mocap
// Stream" node in place of a live suit. Holds the recording while its file
// loaded, none otherwise.
class FwdPNMocapStreamResource : public FXBase::Resource, public MocapMotionResource
{
public:
    static constexpr const char* kClassId = MocapMotionResource::kPNMocapStreamClassId;

    explicit FwdPNMocapStreamResource(FXBase::ResourceImporter* importer);
    ~FwdPNMocapStreamResource() override;

    const char* GetClassId() const override { return kClassId; }
    std::string GetName() const override;
    // The trailing blank is part of the name projects know.
    std::string GetTypeName() const override { return "Perception Neuron Mocap Stream "; }
    // "<frames> Frames, <seconds> Seconds" up to the last frame's stamp;
    // empty without a recording.
    std::string GetInfoText() const override;
    std::string GetDefaultNodeClassId() const override { return kMocapStreamNodeClassId; }
    void AssignToNode(FXBase::Node* node) override { AssignMocapStream(*this, node); }
    int32_t GetCategory() const override { return kCategoryOther; }
    bool IsLoaded() const override { return m_recording != nullptr; }

    // Reads the recording; false, holding none, when it does not open or
    // is not a recording.
    bool Load(const std::string& path);
    const Core::MocapRecording* GetMocapRecording() const override { return m_recording.get(); }

    std::string m_filename;
    std::unique_ptr<Core::MocapRecording> m_recording;
};

// The "Perception Neuron Mocap Stream" importer: one "Filename".
class LoadPNMocapStream : public MocapStreamImporter<FwdPNMocapStreamResource>
{
public:
    LoadPNMocapStream();
    ~LoadPNMocapStream() override;
};

} // namespace Halvenmark::FwdFX
