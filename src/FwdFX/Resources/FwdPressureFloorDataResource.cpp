/*
 * Parses pressure-floor frames into one flat value array plus frame times, then lends them to the
 * process-wide floor for playback. Load clears the old state, has ReadFrames check the header's
 * counts against the stream size before allocating, replaces the stored times and passes the floor
 * raw pointers. The floor has to let go of those before an array is freed, so Clear and the
 * destructor both begin with TakeBackFromFloor.
 */
#include "FwdFX/Resources/FwdPressureFloorDataResource.h"

#include <cstring>

#include "Base/LogMessage.h"
#include "Core/File/FileStream.h"
#include "Core/System/PressureFloor.h"
#include "Core/System/StringUtils.h"

namespace Halvenmark::FwdFX {

namespace {

constexpr uint64_t kTimeBytes = sizeof(double);
constexpr uint64_t kValueBytes = sizeof(float);

struct FloorHeader
{
    int32_t columns = 0;
    int32_t rows = 0;
    int32_t frames = 0;
};

bool ReadHeader(Core::Stream& stream, FloorHeader& header)
{
    uint8_t bytes[FwdPressureFloorDataResource::kHeaderBytes];
    if (stream.Read(bytes, sizeof(bytes)) != sizeof(bytes))
        return false;
    // The first 8 bytes are skipped. memcpy needs no alignment but takes the bytes in the
    // machine's order, so little-endian is assumed.
    std::memcpy(&header.columns, bytes + 8, 4);
    std::memcpy(&header.rows, bytes + 12, 4);
    std::memcpy(&header.frames, bytes + 16, 4);
    return true;
}

// Whether the frames the header announces fit in the bytes after it; the
// products are formed only once each factor is known to fit.
bool FramesFit(const FloorHeader& header, uint64_t available)
{
    // Cast to uint64_t, a negative count would become huge, so it is refused first; the product of
    // the two sizes then stays below 2^62.
    if (header.columns < 0 || header.rows < 0 || header.frames < 0)
        return false;
    const uint64_t cells = uint64_t(header.columns) * uint64_t(header.rows);
    if (header.frames == 0)
        return true;
    if (cells > available / kValueBytes)
        return false;
    // A 20 x 10 grid takes 8 + 200 * 4 = 808 bytes a frame, so 8080 available bytes admit 10
    // frames and refuse 11. Dividing avoids an overflowing product.
    const uint64_t frameBytes = kTimeBytes + cells * kValueBytes;
    return uint64_t(header.frames) <= available / frameBytes;
}

} // namespace

FwdPressureFloorDataResource::FwdPressureFloorDataResource(FXBase::ResourceImporter* importer)
    : FXBase::Resource(importer)
{
}

FwdPressureFloorDataResource::~FwdPressureFloorDataResource()
{
    TakeBackFromFloor();
}

std::string FwdPressureFloorDataResource::GetName() const
{
    return Core::GetPathWithoutDrive(m_filename);
}

void FwdPressureFloorDataResource::TakeBackFromFloor()
{
    Core::PressureFloor* floor = Core::g_pressureFloor;
    // The floor may be playing another recording by now; comparing the pointer table leaves that
    // one alone.
    if (floor && floor->IsPlayingRecording(m_framePointers.data()))
        floor->SetRecording(nullptr, nullptr, 0, 0, 0);
}

void FwdPressureFloorDataResource::Clear()
{
    TakeBackFromFloor();
    m_frames.clear();
    m_framePointers.clear();
    m_frameTimes.clear();
    m_columns = m_rows = m_frameCount = 0;
}

bool FwdPressureFloorDataResource::ReadFrames(Core::Stream& stream, const std::string& name)
{
    Clear();
    const uint64_t size = stream.GetSize();
    FloorHeader header;
    if (size < uint64_t(kHeaderBytes) || !ReadHeader(stream, header))
    {
        HM_WARNING() << "Pressure floor data: " << name << " is shorter than its " << kHeaderBytes << "-byte header.";
        return false;
    }
    if (!FramesFit(header, size - uint64_t(kHeaderBytes)))
    {
        HM_WARNING() << "Pressure floor data: " << name << " announces " << header.frames << " frames of "
                     << header.columns << " x " << header.rows << " values, more than its " << size << " bytes hold.";
        return false;
    }
    const size_t cells = size_t(header.columns) * size_t(header.rows);
    // Frames are read into locals and moved in after the last one, so a short read leaves the
    // members empty, as Clear left them.
    std::vector<float> values(cells * size_t(header.frames));
    std::vector<double> times(size_t(header.frames));
    const uint64_t valueBytes = cells * kValueBytes;
    for (size_t f = 0; f < times.size(); ++f)
    {
        // With zero columns or rows a frame is its time alone, and the value read is skipped.
        if (stream.Read(&times[f], kTimeBytes) != kTimeBytes ||
            (valueBytes > 0 && stream.Read(values.data() + f * cells, valueBytes) != valueBytes))
        {
            HM_WARNING() << "Pressure floor data: " << name << " reads short in frame " << f << ".";
            return false;
        }
    }
    m_frames = std::move(values);
    m_frameTimes = std::move(times);
    m_columns = header.columns;
    m_rows = header.rows;
    m_frameCount = header.frames;
    m_framePointers.resize(size_t(m_frameCount));
    // With 200 cells, frame 3 starts at value 600. The pointers hold only while m_frames keeps its
    // buffer.
    for (size_t f = 0; f < m_framePointers.size(); ++f)
        m_framePointers[f] = m_frames.data() + f * cells;
    return true;
}

bool FwdPressureFloorDataResource::Load(const std::string& path)
{
    // ReadFrames clears as well, but a file that does not open never gets that far; this call
    // drops the old frames in that case.
    Clear();
    m_filename = path;
    Core::FileStream file;
    if (!file.Open(path))
        return true;
    if (!ReadFrames(file, path))
        return false;
    // The stored times are not trusted: the floor steps through the frames
    // at a fixed rate.
    for (size_t f = 0; f < m_frameTimes.size(); ++f)
        m_frameTimes[f] = double(f) / kFramesPerSecond;
    // An empty recording has nothing to play: the floor keeps what it has.
    Core::PressureFloor* floor = Core::g_pressureFloor;
    if (floor && m_frameCount > 0)
        floor->SetRecording(m_framePointers.data(), m_frameTimes.data(), m_frameCount, m_columns, m_rows);
    return true;
}

LoadPressureFloorData::LoadPressureFloorData()
    : FileResourceImporter(kSourceName, "unable to load pressure floor data: ")
{
    AddOfflineProperty();
}

LoadPressureFloorData::~LoadPressureFloorData() = default;

bool LoadPressureFloorData::Browse(FXBase::FileDialog* dialog, FXBase::Resource* resource, int32_t /*flags*/)
{
    return BrowseForFilename(dialog, resource, "Load Pressure Floor Data",
                             {{"Pressure Floor Data Files (*.fr)", "*.fr"}, {"All Files (*.*)", "*.*"}}, true);
}

void LoadPressureFloorData::GetFiles(std::vector<std::string>& files) const
{
    // The path comes from the resource, not from the importer's property; without a resource the
    // list passed on is empty.
    const FwdPressureFloorDataResource* resource = GetResource();
    ImportSteps::ListFiles(ImportSteps::FileListForm::kResourceFilesUnlessOffline, *this,
                           resource ? std::vector<std::string>{resource->m_filename} : std::vector<std::string>{},
                           files);
}

} // namespace Halvenmark::FwdFX
