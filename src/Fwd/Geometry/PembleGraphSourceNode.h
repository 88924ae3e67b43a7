#pragma once

#include <cstdint>
#include <string>

#include "Fwd/Geometry/ClientEventPacket.h"
#include "Fwd/Geometry/PembleGraphSourceThread.h"
#include "Fwd/Geometry/PembleWebGui.h"
#include "Scenegraph/Graph/BaseGraphSourceNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Core {
class RemoteAccess;
class Stream;
} // namespace Halvenmark::Core

namespace Halvenmark::Fwd {

class FacialDataRecording;

// A graph source fed by the booth clients: the weighted expression (or
// emotion) scores of one booth, or of the best booth, smoothed, with the
// label of the category that qualified last. The receiver thread and the
// results page are shared by every instance: the first node starts them,
// the last one ends them.
class PembleGraphSourceNode : public Scenegraph::BaseGraphSourceNode
{
public:
    static constexpr uint32_t m_nodeTypeId = Scenegraph::BaseGraphSourceNode::m_nodeTypeId * 2003;
    static constexpr int32_t kBoothCount = ClientEventPacket::kBoothCount;
    static constexpr int32_t kExpressionCount = ClientEventPacket::kExpressionCount;
    static constexpr int32_t kEmotionCount = ClientEventPacket::kEmotionCount;
    // Booth selection of the best booth.
    static constexpr int32_t kBestBooth = 5;
    // Weighted scores at or below this give no label.
    static constexpr float kLabelThreshold = 0.1f;
    // Label amounts at or below this show no text.
    static constexpr float kTextThreshold = 0.5f;

    static const char* const kExpressionNames[kExpressionCount];
    static const char* const kEmotionNames[kEmotionCount];
    static const char* const kDefaultExpressionLabels[kExpressionCount];

    // What the first node's shared services are made with.
    struct SharedSettings
    {
        PembleGraphSourceThread::Settings receiver;
        PembleWebGui::Settings page;
        // Tests that pump the receiver themselves leave its thread unstarted.
        bool startReceiverThread = true;
    };
    // The operator's remote-access file decides where both listen: loopback
    // unless it names an address and the networks allowed to reach it.
    static SharedSettings SettingsFromRemoteAccess(const Core::RemoteAccess& access);
    // Settings for the services the next first node starts; until then (or
    // after ResetSharedSettings) the remote-access file's are used.
    static void SetSharedSettings(const SharedSettings& settings);
    static void ResetSharedSettings();
    // The services while any node lives; null otherwise (the page also when
    // it could not start).
    static PembleGraphSourceThread* GetSharedThread();
    static PembleWebGui* GetSharedWebGui();
    static int32_t GetInstanceCount();

    PembleGraphSourceNode();
    ~PembleGraphSourceNode() override;

    PembleGraphSourceNode(const PembleGraphSourceNode&) = delete;
    PembleGraphSourceNode& operator=(const PembleGraphSourceNode&) = delete;

    uint32_t GetNodeTypeId() const override { return m_nodeTypeId; }
    // The frame's scoring and smoothing; draws nothing.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // The smoothed value plus "Value Offset".
    float GetGraphValue() override;
    // The label text, or null when it is empty.
    const char* GetGraphText() override;

    // One frame of the given length: the booths' packets scored, the value
    // and label chosen, the value smoothed and the time advanced.
    void Step(float dt);

    // Keeps the stream (not owned) and writes the placeholder count; each
    // packet consumed from then on is appended.
    void StartRecording(Core::Stream* stream);
    // Writes the count of packets at the head of the stream and forgets it.
    void StopRecording();
    bool IsRecording() const { return m_recordStream != nullptr; }
    uint32_t GetWrittenCount() const { return m_writtenCount; }
    // The recording to play instead of live data (not owned); null: live.
    void SetRecording(const FacialDataRecording* recording) { m_recording = recording; }
    const FacialDataRecording* GetRecording() const { return m_recording; }

    Scenegraph::Envelope m_smoothingAmount{"Smoothing Amount", 0.0f};
    Scenegraph::Envelope m_valueOffset{"Value Offset", 0.0f};

    int32_t m_booth = 0;
    int32_t m_useEmotion = 0;
    float m_expressionWeights[kExpressionCount];
    std::string m_expressionLabels[kExpressionCount];
    float m_emotionWeights[kEmotionCount];
    std::string m_emotionLabels[kEmotionCount];

    float m_value = 0.0f;
    float m_smoothedValue = 0.0f;
    std::string m_labelText;
    float m_lastTime[kBoothCount] = {};
    double m_accumulatedTime = 0.0;

private:
    struct BoothScore
    {
        float result = 0.0f;
        const std::string* label = nullptr;
        float amount = 0.0f;
    };

    BoothScore ScorePacket(const ClientEventPacket& packet) const;
    void ConsumePacket(const ClientEventPacket& packet, int32_t booth);
    void ChooseValueAndLabel(const BoothScore scores[kBoothCount]);

    Core::Stream* m_recordStream = nullptr;
    uint32_t m_writtenCount = 0;
    bool m_writeFailureReported = false;
    const FacialDataRecording* m_recording = nullptr;
};

} // namespace Halvenmark::Fwd
