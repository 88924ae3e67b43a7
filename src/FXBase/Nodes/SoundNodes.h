#pragma once

#include <cstdint>

#include "FXBase/Nodes/BuiltInNode.h"
#include "Scenegraph/Objects/AudioNode.h"

namespace Halvenmark::FXBase {

class Resource;
class Sound;

// Plays a sound resource in step with the timeline: starts it at the
// matching position when the transport plays into the node's range, stops
// it when the node leaves its range, turns inactive or its layer is hidden,
// follows seeks and loops, sets its volume every frame and renders its
// samples for audio exports. Nodes sharing a sound leave it to the one that
// started it (its owner).
class PlaySound : public BuiltInNode
{
public:
    static constexpr const char* kClassId = "8B4DFFEE-2744-4b60-B682-2B03CD3CCE4E";

    PlaySound();
    bool Initialise() override;
    void Render(const RenderContext& context) override;
    void HandleEvent(Event* event) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    void OnPropertyChanged(Property* property) override;
    bool QueryProperty(PropertyQuery& query) override;
    Scenegraph::BaseNode* GetEngineNode() override { return &m_audio; }
    bool IsSoundNode() const override { return true; }
    const char* GetNodeTypeName() const override { return "Play Sound"; }

    // The chosen resource's sound, or null.
    Sound* GetSound() const;
    Scenegraph::AudioNode& GetAudioNode() { return m_audio; }

private:
    // "Time Offset" x 100 minus the node's start on the timeline, into the
    // sound.
    void WriteTimeOffset(Sound& sound) const;
    // Step 3 of a frame: start, stop, volume and export samples.
    void Follow(Sound& sound, const RenderContext& context);
    bool IsOwnerOrFree(const Sound& sound) const;

    Scenegraph::AudioNode m_audio;
    Resource* m_soundResource = nullptr;
    float m_volumeControl = 1.0f;
    int32_t m_looping = 0;
    float m_timeOffset = 0.0f;
};

// Feeds live audio into the scene: an input channel of the sound device, or
// its capture device with the node's volume and a gain that the A and S keys
// turn down and up.
class CaptureSound : public BuiltInNode
{
public:
    static constexpr const char* kClassId = "E20618B8-9978-4a0b-8FA7-5CB4194EE463";
    static constexpr int32_t kListedChannels = 32;
    static constexpr float kMaxGain = 20.0f;
    static constexpr float kGainStep = 0.1f;

    CaptureSound();
    bool Initialise() override;
    void Render(const RenderContext& context) override;
    void HandleEvent(Event* event) override;
    void OnPropertyChanged(Property* property) override;
    bool QueryProperty(PropertyQuery& query) override;
    Scenegraph::BaseNode* GetEngineNode() override { return &m_audio; }
    bool IsSoundNode() const override { return true; }
    const char* GetNodeTypeName() const override { return "Capture Sound"; }

    float GetGain() const { return m_gain; }
    Scenegraph::AudioNode& GetAudioNode() { return m_audio; }

private:
    Scenegraph::AudioNode m_audio;
    int32_t m_inputChannel = 0;
    int32_t m_volume = 255;
    float m_gain = 1.0f;
};

} // namespace Halvenmark::FXBase
