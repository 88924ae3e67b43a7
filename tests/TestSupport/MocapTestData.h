#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "Core/File/MemStream.h"
#include "Core/System/MocapRecording.h"

namespace Halvenmark::Test {

// A recording read back from the bytes of a recording file holding these
// frames, as the recording resource reads its file.
inline bool LoadRecording(Core::MocapRecording& recording, const std::vector<Core::MocapFrameRecord>& frames)
{
    std::vector<uint8_t> bytes(Core::MocapRecording::kHeaderSize + frames.size() * sizeof(Core::MocapFrameRecord));
    Core::MemStream writer;
    writer.Open(bytes.data(), bytes.size(), 0);
    if (!Core::MocapRecording::Write(writer, frames.data(), static_cast<int32_t>(frames.size())))
        return false;
    Core::MemStream reader;
    reader.Open(bytes.data(), bytes.size(), 0);
    return recording.LoadFromStream(reader);
}

// A frame at `time` whose every bone carries `sample`.
inline Core::MocapFrameRecord UniformFrame(double time, const Core::MocapJointSample& sample)
{
    Core::MocapFrameRecord frame{};
    for (Core::MocapJointSample& joint : frame.m_joints)
        joint = sample;
    frame.m_time = time;
    return frame;
}

} // namespace Halvenmark::Test

#include "Core/Renderer/BaseRenderDevice.h"

namespace Halvenmark::Test {

// A render device whose motion-capture readers are the test's own.
class MocapReaderDevice : public Core::BaseRenderDevice
{
public:
    Core::PerceptionNeuron* GetPerceptionNeuron() override { return m_neuron; }
    Core::Enliven* GetEnliven() override { return m_enliven; }

    Core::PerceptionNeuron* m_neuron = nullptr;
    Core::Enliven* m_enliven = nullptr;
};

} // namespace Halvenmark::Test
