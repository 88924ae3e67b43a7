#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FXBase/Resource/Resource.h"
#include "FwdFX/Resources/FileResourceImporter.h"

namespace Halvenmark::Core {
class Stream;
}

namespace Halvenmark::FwdFX {

// A captured sequence of pressure-floor frames (".fr"): a 20-byte header
// (two unused words, columns, rows, frame count) and per frame a float64
// time and columns x rows 4-byte values, little-endian. The process-wide
// pressure floor plays the frames at 60 a second in place of a live floor;
// it points into this resource's arrays, so the resource takes the
// recording back from the floor before the arrays go.
class FwdPressureFloorDataResource : public FXBase::Resource
{
public:
    static constexpr const char* kClassId = "8CB077AA-26E6-4B78-8308-00560A31AE51";
    static constexpr int32_t kHeaderBytes = 20;
    // Recordings play at this rate whatever times they store.
    static constexpr double kFramesPerSecond = 60.0;

    explicit FwdPressureFloorDataResource(FXBase::ResourceImporter* importer);
    ~FwdPressureFloorDataResource() override;

    const char* GetClassId() const override { return kClassId; }
    std::string GetName() const override;
    std::string GetTypeName() const override { return "Pressure Floor Data"; }
    int32_t GetCategory() const override { return kCategoryOther; }

    // Reads the recording and hands it to the pressure floor when one
    // exists. A file that does not open leaves no frames, silently, and
    // answers true; a file whose header or arrays do not fit its bytes is
    // refused with a report: false, no frames.
    bool Load(const std::string& path);
    // The reading step alone: header and frames from the stream's start,
    // the counts bounded by the stream's size. False, with a report naming
    // the file and nothing held, when they do not fit.
    bool ReadFrames(Core::Stream& stream, const std::string& name);

    int32_t GetColumns() const { return m_columns; }
    int32_t GetRows() const { return m_rows; }
    int32_t GetFrameCount() const { return m_frameCount; }
    const std::vector<float>& GetValues() const { return m_frames; }
    const std::vector<double>& GetFrameTimes() const { return m_frameTimes; }
    // One pointer a frame into the values, as the floor takes them.
    const float* const* GetFramePointers() const { return m_framePointers.data(); }

    std::string m_filename;

private:
    void Clear();
    // Gives the floor back its unrecorded grid when it still plays this
    // resource's frames.
    void TakeBackFromFloor();

    std::vector<float> m_frames;
    std::vector<const float*> m_framePointers;
    std::vector<double> m_frameTimes;
    int32_t m_columns = 0;
    int32_t m_rows = 0;
    int32_t m_frameCount = 0;
};

// The "Pressure Floor Data" importer: "Filename" and "Resource Offline".
class LoadPressureFloorData : public FileResourceImporter<FwdPressureFloorDataResource>
{
public:
    static constexpr const char* kSourceName = "LoadPressureFloorData";

    LoadPressureFloorData();
    ~LoadPressureFloorData() override;

    // Always starts in the document's last folder for this type.
    bool Browse(FXBase::FileDialog* dialog, FXBase::Resource* resource, int32_t flags) override;
    // Nothing while offline, else the file the last resource read.
    void GetFiles(std::vector<std::string>& files) const override;
};

} // namespace Halvenmark::FwdFX
