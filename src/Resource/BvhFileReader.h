#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Core/System/BvhMotion.h"

namespace Halvenmark::HalvenmarkResource {

// A BVH motion file: the skeleton's joints (ROOT and JOINT blocks, with
// their offsets and channel counts; end sites make none) and every motion
// line's channel values, kept flat in the motion the stream node plays.
// Channel names are not kept: a frame's values stand in the file's channel
// order and a joint's start at its first channel. The frame count is the
// number of motion lines read, whatever the "Frames:" line announces.
class BvhFileReader
{
public:
    // Motion files are megabytes; the motion's indices are 32-bit, so a
    // longer file is refused before it is read.
    static constexpr uint64_t kMaxFileBytes = 1ull << 30;

    // False when the file does not open (or is longer than the limit);
    // otherwise the text is read as Read does and the answer is true.
    bool Load(const std::string& path);
    // Reads a file's text. Malformed content never fails: unknown lines are
    // ignored and numbers that do not read are 0.
    void Read(std::string_view text);

    const Core::BvhMotion& GetMotion() const { return m_motion; }
    int32_t GetNumJoints() const { return m_motion.GetNumJoints(); }
    int32_t GetNumFrames() const { return m_motion.GetNumFrames(); }
    const Core::BvhMotion::Joint& GetJoint(int32_t index) const { return m_motion.m_joints[size_t(index)]; }
    double GetFrameTime() const { return m_motion.m_frameTime; }

    std::string m_filename;

private:
    enum class Section
    {
        kBeforeHierarchy,
        kBeforeRoot,
        kHierarchy,
        kMotion,
    };

    void ReadLine(std::string_view line);
    void ReadHierarchyLine(std::string_view line);
    void ReadMotionLine(std::string_view line);
    // Appends the pending joint when it has a name, and clears the name so
    // that it is appended once.
    void FlushPendingJoint();
    // A joint named by the rest of a keyword's line, past the keyword and
    // the one character after it.
    void StartJoint(std::string_view line, size_t keywordLength);

    Core::BvhMotion m_motion;
    Section m_section = Section::kBeforeHierarchy;
    // The joint being declared: a new one takes over the offset and channel
    // count of the one before until its own lines set them.
    Core::BvhMotion::Joint m_pending;
    int64_t m_channelsDeclared = 0;
};

} // namespace Halvenmark::HalvenmarkResource
