#pragma once

namespace Halvenmark::Core {
class MocapRecording;
struct BvhMotion;
} // namespace Halvenmark::Core

namespace Halvenmark::FwdFX {

// What the mocap stream wrapper reads of the resources that carry recorded
// motion: the suit recording resource answers its recording, the BVH
// resource its motion. A resource class carrying motion derives from this
// beside FXBase::Resource; the wrapper picks the source by class identifier
// first, as projects name it, and asks for the data through this.
class MocapMotionResource
{
public:
    static constexpr const char* kBVHClassId = "B8F73114-C408-469F-82EB-4A357ECCE8A3";
    static constexpr const char* kPNMocapStreamClassId = "845C3A1C-FB09-45B4-95D9-DBB88F79149A";

    virtual ~MocapMotionResource() = default;

    // Held by the resource for as long as it lives; null without data.
    virtual const Core::MocapRecording* GetMocapRecording() const { return nullptr; }
    virtual const Core::BvhMotion* GetBvhMotion() const { return nullptr; }
};

} // namespace Halvenmark::FwdFX
