/*
 * Assembles an LWO2 file in memory and saves it through an atomic file. A buffer writes each chunk
 * header with a zero size and pushes its offset on a stack; closing the chunk patches the real
 * size in, so chunks nest and close in reverse order of opening. AddParticleLayer adds a layer of
 * points to m_c, Finish wraps the gathered buffers in one FORM, and Save writes the bytes Finish
 * left. A layer added after Finish reaches the file only after another Finish.
 */
#include "Resource/LightWave/LwoBuilder.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "Base/LogMessage.h"
#include "Core/File/AtomicFile.h"

namespace Halvenmark::HalvenmarkResource {

void LwoBuilder::Buffer::BeginChunk(uint32_t id, bool subChunk)
{
    m_chunkStack.push_back({id, m_bytes.size(), subChunk});
    WriteU4(id);
    if (subChunk)
        WriteU2(0);
    else
        WriteU4(0);
}

// Patches the size of the innermost open chunk. The size leaves out the header (a 4-byte id and a
// 2- or 4-byte size) and the pad byte appended after it: a chunk opened at offset 12 in a buffer
// now 25 bytes long has size 25 - 12 - 8 = 5 and gets one pad. The pad does count towards the
// enclosing chunk.
void LwoBuilder::Buffer::EndChunk()
{
    if (m_chunkStack.empty())
    {
        HM_REPORT(Core::Assert, "m_chunkStack.size() > 0") << "LwoBuilder";
        return;
    }
    const Open open = m_chunkStack.back();
    m_chunkStack.pop_back();
    const uint32_t checkId = uint32_t(m_bytes[open.m_offset]) << 24 | uint32_t(m_bytes[open.m_offset + 1]) << 16 |
                             uint32_t(m_bytes[open.m_offset + 2]) << 8 | uint32_t(m_bytes[open.m_offset + 3]);
    if (checkId != open.m_id)
        HM_REPORT(Core::Assert, "checkId == stack.m_chunkId") << "LwoBuilder";
    const size_t header = open.m_subChunk ? 6 : 8;
    const int64_t size = int64_t(m_bytes.size()) - int64_t(open.m_offset) - int64_t(header);
    if (size < 0)
    {
        HM_REPORT(Core::Assert, "chunkSize >= 0") << "LwoBuilder";
        return;
    }
    uint8_t* at = m_bytes.data() + open.m_offset + 4;
    if (open.m_subChunk)
    {
        at[0] = uint8_t(size >> 8);
        at[1] = uint8_t(size);
    }
    else
    {
        at[0] = uint8_t(size >> 24);
        at[1] = uint8_t(size >> 16);
        at[2] = uint8_t(size >> 8);
        at[3] = uint8_t(size);
    }
    if (size % 2 != 0)
        m_bytes.push_back(0);
}

void LwoBuilder::Buffer::WriteU2(uint16_t value)
{
    m_bytes.push_back(uint8_t(value >> 8));
    m_bytes.push_back(uint8_t(value));
}

void LwoBuilder::Buffer::WriteU4(uint32_t value)
{
    WriteU2(uint16_t(value >> 16));
    WriteU2(uint16_t(value));
}

void LwoBuilder::Buffer::WriteF4(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    WriteU4(bits);
}

void LwoBuilder::Buffer::WriteVX(uint32_t value)
{
    // 0xFF00 and above would begin with the byte 0xFF, which marks the long form, so 0xFF00 is
    // written as FF 00 FF 00.
    if (value <= 0xFEFF)
    {
        WriteU2(uint16_t(value));
        return;
    }
    WriteU4(0xFF000000u | (value & 0x00FFFFFFu));
}

void LwoBuilder::Buffer::WriteS0(const char* text)
{
    const size_t length = text ? std::strlen(text) : 0;
    if (length)
        m_bytes.insert(m_bytes.end(), text, text + length);
    m_bytes.push_back(0);
    if ((length + 1) % 2 != 0)
        m_bytes.push_back(0);
}

void LwoBuilder::Buffer::WriteBytes(const Buffer& other)
{
    m_bytes.insert(m_bytes.end(), other.m_bytes.begin(), other.m_bytes.end());
}

bool LwoBuilder::AddParticleLayer(const float* positions, const uint16_t* colours, uint32_t count, uint16_t layer)
{
    Buffer& c = m_c;
    c.BeginChunk(Id("LAYR"));
    c.WriteU2(layer);
    c.WriteU2(0);
    c.WriteF4(0.0f);
    c.WriteF4(0.0f);
    c.WriteF4(0.0f);
    c.WriteS0("");
    // The parent field; LwoReader reads 0xFFFF back as -1.
    c.WriteU2(0xFFFF);
    c.EndChunk();

    const float largest = std::numeric_limits<float>::max();
    float low[3] = {largest, largest, largest};
    float high[3] = {-largest, -largest, -largest};
    uint32_t written = 0;
    c.BeginChunk(Id("PNTS"));
    for (uint32_t i = 0; i < count; ++i)
    {
        const float* p = positions + size_t(i) * 4;
        // Written this way round, the test also drops a life that is NaN. The colour loop below
        // must use the same test, or colours would land on other points.
        if (!(p[3] > 0.0f))
            continue;
        for (int axis = 0; axis < 3; ++axis)
        {
            c.WriteF4(p[axis]);
            low[axis] = std::min(low[axis], p[axis]);
            high[axis] = std::max(high[axis], p[axis]);
        }
        ++written;
    }
    c.EndChunk();

    c.BeginChunk(Id("BBOX"));
    for (float v : low)
        c.WriteF4(v);
    for (float v : high)
        c.WriteF4(v);
    c.EndChunk();

    c.BeginChunk(Id("POLS"));
    c.WriteU4(Id("FACE"));
    for (uint32_t point = 0; point < written; ++point)
    {
        // The word holds the vertex count in its low 10 bits, so each point becomes a polygon of
        // one corner.
        c.WriteU2(1);
        c.WriteVX(point);
    }
    c.EndChunk();

    c.BeginChunk(Id("VMAP"));
    c.WriteU4(Id("RGB "));
    c.WriteU2(3);
    c.WriteS0(kColourMapName);
    uint32_t point = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!(positions[size_t(i) * 4 + 3] > 0.0f))
            continue;
        // Indices count written particles: if particle 0 is dead, particle 1 is point 0.
        c.WriteVX(point++);
        // Scales 0..255 to 0..1 (51 gives about 0.2); larger inputs are clamped to 1.
        for (int channel = 0; channel < 3; ++channel)
            c.WriteF4(std::clamp(float(colours[size_t(i) * 4 + size_t(channel)]) * 0.003921569f, 0.0f, 1.0f));
    }
    c.EndChunk();
    return true;
}

void LwoBuilder::Finish()
{
    m_output = Buffer{};
    m_output.BeginChunk(Id("FORM"));
    m_output.WriteU4(Id("LWO2"));
    if (!m_tags.empty())
    {
        m_output.BeginChunk(Id("TAGS"));
        for (const std::string& tag : m_tags)
            m_output.WriteS0(tag.c_str());
        m_output.EndChunk();
    }
    // WriteBytes copies the bytes but not the stack of open chunks, so each buffer must have its
    // chunks closed by now.
    m_output.WriteBytes(m_b);
    m_output.WriteBytes(m_c);
    m_output.WriteBytes(m_a);
    m_output.EndChunk();
}

bool LwoBuilder::Save(const std::string& path) const
{
    Core::AtomicFile file;
    if (!file.Begin(path))
        return false;
    const std::vector<uint8_t>& bytes = m_output.m_bytes;
    if (file.Write(bytes.data(), bytes.size()) != bytes.size())
    {
        file.Discard();
        return false;
    }
    return file.Commit();
}

} // namespace Halvenmark::HalvenmarkResource
