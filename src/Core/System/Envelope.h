#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>

#include "Core/System/NodeInput.h"

namespace Halvenmark::Core {

class BaseNode;
class Keyframe;

// Marks a 16-bit Art-Net channel (two bytes, high first); the other bits are
// the index of the first byte.
constexpr uint32_t kArtnetWideChannelBit = 0x80000000u;
constexpr int32_t kNoArtnetChannel = -1;

// One named animatable scalar of an engine node: a constant or a keyframe
// set evaluated at the frame's time, optionally overridden by an Art-Net
// channel, with a node input of its own through which other nodes drive it.
// Nodes read m_currentValue.
class Envelope
{
public:
    Envelope();
    explicit Envelope(float value);
    virtual ~Envelope();

    Envelope(const Envelope&) = delete;
    Envelope& operator=(const Envelope&) = delete;

    // Connects the node to this envelope's input (no duplicates).
    virtual void AddInputNode(BaseNode* node);
    // Removes every connection of the node from the input.
    virtual void RemoveInputNode(BaseNode* node);
    bool IsColourEnvelope() const { return m_inputKind == InputKind::Colour; }

    // Evaluates the keys (or takes the constant) at time x scale + offset,
    // then lets a bound Art-Net channel override the result. A constant
    // envelope that no channel drives, which most of a scene's envelopes
    // are, takes its value without a call.
    void Update(float time)
    {
        if (!m_keyframes && m_artnetChannel == kNoArtnetChannel)
            m_currentValue = m_value;
        else
            UpdateFromSources(time);
    }

    // Gives the envelope an owned one-channel set when it has none.
    void CreateKeyframes();
    // Takes the set with ownership, deleting an owned set held before.
    void SetKeyframes(Keyframe* keyframes, int32_t channel);
    // Uses the set without owning it (deleting an owned set held before).
    void SetKeyframes(Keyframe* keyframes, float value, int32_t channel, float timeScale, float timeOffset);
    // The same for a set whose owner shares it: the envelope does not own
    // the set, but its share keeps the set alive for as long as the envelope
    // uses it, whatever the owner does with it meanwhile. Envelopes that
    // take the set from this one (ShareKeyframesWith, node copies) take the
    // share along.
    void SetKeyframes(std::shared_ptr<Keyframe> keyframes, float value, int32_t channel, float timeScale,
                      float timeOffset);
    // The target gives up an owned set and shares this envelope's set and
    // constant, on channel 0 at scale 1 and offset 0.
    void ShareKeyframesWith(Envelope* target);

    void SetValue(float value)
    {
        if (std::bit_cast<uint32_t>(value) != std::bit_cast<uint32_t>(m_value))
            NoteChange();
        m_value = value;
    }
    float GetValue() const { return m_value; }
    Keyframe* GetKeyframes() const { return m_keyframes; }
    bool OwnsKeyframes() const { return m_ownsKeyframes; }
    // The share held with a set used through the shared overload of
    // SetKeyframes; null for a set owned here or used without a share.
    const std::shared_ptr<Keyframe>& GetKeyframesShare() const { return m_keyframesShare; }
    float GetCurrentValue() const { return m_currentValue; }
    NodeInput& GetInput() { return m_input; }

    // A process-wide count raised by every call that may change what an
    // envelope's per-frame pass produces: a new constant, keys set or
    // shared, an input connected or removed (on any node input). Code that
    // keeps values it derived from envelopes compares the count to learn
    // that none of these happened since; direct writes of the public fields
    // do not raise it.
    static uint64_t GetChangeGeneration() { return s_changeGeneration.load(std::memory_order_relaxed); }
    static void NoteChange() { s_changeGeneration.fetch_add(1, std::memory_order_relaxed); }

    // Which input pass the scene graph runs on the envelope: none for a
    // plain envelope, the scene envelope's or the colour envelope's.
    enum class InputKind : uint8_t
    {
        None,
        Scene,
        Colour
    };
    // What the per-frame pass reads of every envelope comes first and close
    // together: the input kind, the Art-Net binding and the keys that decide
    // whether the constant is taken, the constant and the result, then the
    // input whose first bytes hold its connection count. Most envelopes are
    // constants without inputs, and the pass then reads nothing further.
    InputKind m_inputKind = InputKind::None;
    bool m_ownsKeyframes = true;
    int32_t m_artnetChannel = kNoArtnetChannel;
    Keyframe* m_keyframes = nullptr;
    float m_value = 0.0f;
    float m_currentValue = 0.0f;
    NodeInput m_input;
    // Non-zero when the value is an angle in radians. Read with the
    // connections, by envelopes that have some.
    int32_t m_isAngle = 0;
    int32_t m_channel = 0;
    const char* m_name = "";
    float m_timeScale = 1.0f;
    float m_timeOffset = 0.0f;
    float m_artnetMin = 0.0f;
    float m_artnetMax = 1.0f;

private:
    void DeleteOwnedKeyframes(const Keyframe* keeping);
    void UpdateFromSources(float time);

    // Null, or a share of m_keyframes.
    std::shared_ptr<Keyframe> m_keyframesShare;
    void ApplyArtnet();

    static inline std::atomic<uint64_t> s_changeGeneration{1};
};

} // namespace Halvenmark::Core
