#pragma once

#include <lzf.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Core/System/DepthRecording.h"

namespace Halvenmark::TestSupport {

// One frame of a recording a test writes: R, G, B, A bytes and 16-bit depth
// values; without colour the index gives a colour size of 0.
struct KinectTestFrame
{
    std::vector<uint8_t> colour;
    std::vector<uint16_t> depth;
    bool withColour = true;
};

// The LZF block of an image, as the recorder writes it.
inline std::vector<uint8_t> KinectCompress(const void* data, size_t size)
{
    std::vector<uint8_t> out(size * 2 + 64);
    const unsigned written = lzf_compress(data, unsigned(size), out.data(), unsigned(out.size()));
    out.resize(written);
    return out;
}

// Colour and depth that differ per pixel and per frame; depth stays inside
// 4000..34000, a measurement inside the first generation's planes at 0 and 1.
inline KinectTestFrame KinectPatternFrame(const DepthRecordingHeader& h, uint32_t seed)
{
    KinectTestFrame frame;
    frame.colour.resize(size_t(h.m_colourWidth) * h.m_colourHeight * 4);
    for (size_t i = 0; i < frame.colour.size(); ++i)
        frame.colour[i] = uint8_t(i * 7 + seed * 31 + 1);
    frame.depth.resize(size_t(h.m_depthWidth) * h.m_depthHeight);
    for (size_t i = 0; i < frame.depth.size(); ++i)
        frame.depth[i] = uint16_t(4000 + (i * 97 + seed * 1013) % 30000);
    return frame;
}

inline DepthRecordingHeader KinectHeader(uint32_t colourWidth, uint32_t colourHeight, uint32_t depthWidth,
                                         uint32_t depthHeight)
{
    DepthRecordingHeader header;
    header.m_colourWidth = colourWidth;
    header.m_colourHeight = colourHeight;
    header.m_depthWidth = depthWidth;
    header.m_depthHeight = depthHeight;
    return header;
}

// A whole ".kinect" file: the header (its frame count set from the frames),
// the full 200,000-entry index and the blocks from offset 4,800,024. With
// a short index only the used entries are written and the blocks follow
// them (a file the reader must still accept).
inline std::string KinectRecordingBytes(DepthRecordingHeader header, const std::vector<KinectTestFrame>& frames,
                                        bool fullIndex = true)
{
    header.m_frameCount = uint32_t(frames.size());
    const uint64_t entries = fullIndex ? kDepthRecordingIndexEntries : frames.size();
    std::string bytes(sizeof(header) + entries * sizeof(DepthRecordingIndexEntry), '\0');
    std::memcpy(bytes.data(), &header, sizeof(header));
    for (size_t i = 0; i < frames.size(); ++i)
    {
        DepthRecordingIndexEntry entry;
        entry.m_offset = bytes.size();
        std::vector<uint8_t> colour;
        if (frames[i].withColour)
            colour = KinectCompress(frames[i].colour.data(), frames[i].colour.size());
        const std::vector<uint8_t> depth = KinectCompress(frames[i].depth.data(), frames[i].depth.size() * 2);
        entry.m_colourSize = uint32_t(colour.size());
        entry.m_depthSize = uint32_t(depth.size());
        std::memcpy(bytes.data() + sizeof(header) + i * sizeof(entry), &entry, sizeof(entry));
        bytes.append(colour.begin(), colour.end());
        bytes.append(depth.begin(), depth.end());
    }
    return bytes;
}

inline DepthRecordingIndexEntry KinectEntryOf(const std::string& bytes, size_t frame)
{
    DepthRecordingIndexEntry entry;
    std::memcpy(&entry, bytes.data() + sizeof(DepthRecordingHeader) + frame * sizeof(entry), sizeof(entry));
    return entry;
}

inline void KinectSetEntry(std::string& bytes, size_t frame, const DepthRecordingIndexEntry& entry)
{
    std::memcpy(bytes.data() + sizeof(DepthRecordingHeader) + frame * sizeof(entry), &entry, sizeof(entry));
}

inline DepthRecordingHeader KinectHeaderOf(const std::string& bytes)
{
    DepthRecordingHeader header;
    std::memcpy(&header, bytes.data(), sizeof(header));
    return header;
}

// "version V, colour W x H, depth W x H, N frames": a header in one line to
// compare with.
inline std::string DescribeKinectHeader(const DepthRecordingHeader& h)
{
    return "version " + std::to_string(h.m_version) + ", colour " + std::to_string(h.m_colourWidth) + " x " +
           std::to_string(h.m_colourHeight) + ", depth " + std::to_string(h.m_depthWidth) + " x " +
           std::to_string(h.m_depthHeight) + ", " + std::to_string(h.m_frameCount) + " frames";
}

inline void KinectSetHeader(std::string& bytes, const DepthRecordingHeader& header)
{
    std::memcpy(bytes.data(), &header, sizeof(header));
}

} // namespace Halvenmark::TestSupport
