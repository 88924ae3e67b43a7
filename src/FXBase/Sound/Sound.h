#pragma once

#include <cstdint>
#include <string>

namespace Halvenmark::FXBase {

class Node;
class SoundAnalysis;

// A sound the document plays: a stream through the sound device or a
// tracker module. Nodes start and stop it, the player asks where it is,
// and exports render its samples beside the frames.
class Sound
{
public:
    enum Type : int32_t
    {
        kTypeStream = 0,
        kTypeModule = 1,
        kTypeCapture = 3,
    };

    Sound() = default;
    virtual ~Sound() = default;

    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    virtual int32_t GetSoundType() const = 0;
    virtual bool Play() = 0;
    virtual float GetVolume() const = 0;
    virtual void SetVolume(float volume) = 0;
    // Seconds from the start.
    virtual float GetPosition() const = 0;
    virtual void SetPosition(float seconds) = 0;
    virtual bool IsPaused() const = 0;
    virtual bool IsPlaying() const = 0;
    virtual void PlayUnlessPaused() = 0;
    virtual void Stop() = 0;
    // Writes 16-bit stereo frames (left, then right) of the sound resampled
    // to outputRate, for a frame of frameSeconds at start + frameSeconds x
    // frameIndex: trunc(outputRate x frameSeconds + 10) frames, never more
    // than capacityFrames. The frames written; a sound without samples
    // writes nothing and answers 0.
    virtual int32_t GetSamples(int16_t* /*buffer*/, int32_t /*capacityFrames*/, int32_t /*outputRate*/,
                               double /*start*/, double /*frameSeconds*/, int32_t /*frameIndex*/, bool /*loop*/)
    {
        return 0;
    }
    // Null for a sound without an analysis.
    virtual const SoundAnalysis* GetAnalysis() const { return nullptr; }
    // Opens the file again; true for a sound without one.
    virtual bool Load() { return true; }

    // The amplification of a capture source (1 unchanged); other sounds
    // keep none.
    virtual void SetGain(float /*gain*/) {}
    virtual float GetGain() const { return 1.0f; }

    // The node playing the sound, or none.
    Node* GetOwner() const { return m_owner; }
    void SetOwner(Node* owner) { m_owner = owner; }
    const std::string& GetFileName() const { return m_fileName; }
    void SetFileName(const std::string& name) { m_fileName = name; }
    // Hundredths of a second between the timeline and the sound's own time,
    // kept by the node that plays it.
    double GetTimeOffset() const { return m_timeOffset; }
    void SetTimeOffset(double offset) { m_timeOffset = offset; }

private:
    Node* m_owner = nullptr;
    std::string m_fileName;
    double m_timeOffset = 0.0;
};

} // namespace Halvenmark::FXBase
