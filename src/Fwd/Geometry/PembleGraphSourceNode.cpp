/*
 * Turns the booth clients' face scores into one smoothed graph value and a label, once per frame.
 * Step copies the latest packet of each booth from the shared receiver, or takes recorded ones,
 * scores them with the node's weights, picks a booth and eases the smoothed value towards the
 * result. Recording taps the same path: each consumed packet is appended to a stream whose head
 * receives the packet count when recording stops. The receiver thread and the results page live in
 * one process-wide block behind a mutex; node construction and destruction count instances and
 * start or end them.
 */
#include "Fwd/Geometry/PembleGraphSourceNode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>

#include "Base/LogMessage.h"
#include "Core/File/Stream.h"
#include "Core/Net/RemoteAccess.h"
#include "Fwd/Geometry/FacialDataRecording.h"
#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Fwd {

namespace {

constexpr float kPercent = 100.0f;

// The services every node shares, and what they are made with.
struct SharedServices
{
    // Guards the fields below. It is not recursive, so code that runs with it held, such as
    // StartSharedServices, must not call GetSharedThread or the other static accessors that lock
    // it.
    std::mutex lock;
    int32_t instances = 0;
    std::optional<PembleGraphSourceNode::SharedSettings> settings;
    std::unique_ptr<PembleGraphSourceThread> thread;
    std::unique_ptr<PembleWebGui> page;
};

// Built on first use, inside the first node's constructor at the latest, so a node with static
// storage finds it ready and is destroyed before it.
SharedServices& Shared()
{
    static SharedServices services;
    return services;
}

// Runs with the shared lock held, so a second node being built meanwhile waits until both services
// are set up.
void StartSharedServices(SharedServices& shared)
{
    // Read only here: settings given while nodes live take effect once the count has gone back to
    // zero and a new first node appears.
    const PembleGraphSourceNode::SharedSettings settings =
        shared.settings ? *shared.settings
                        : PembleGraphSourceNode::SettingsFromRemoteAccess(Core::RemoteAccess::LoadDefault());
    shared.thread = std::make_unique<PembleGraphSourceThread>(settings.receiver);
    // Bound here rather than on the thread, so the port is known as soon as
    // the first node exists.
    shared.thread->OpenSocket();
    // The socket is opened before the thread starts, so the two do not touch it at once. A failed
    // bind does not stop the node; the thread's loop then only waits for its stop flag.
    if (settings.startReceiverThread && !shared.thread->Start())
        HM_WARNING() << "PembleGraphSourceNode: the booth receiver cannot start; no live data.";
    shared.page = std::make_unique<PembleWebGui>(settings.page, shared.thread.get());
    if (!shared.page->Start())
        shared.page.reset();
}

void StopSharedServices(SharedServices& shared)
{
    // The page goes first because its request handler reads the thread. ForgetThread waits for a
    // copy in progress and clears the pointer, so later requests find no thread and the thread can
    // then be destroyed.
    if (shared.page)
    {
        shared.page->ForgetThread();
        shared.page->Stop();
        shared.page.reset();
    }
    if (shared.thread)
    {
        shared.thread->RequestStop();
        shared.thread->WaitForExit();
        shared.thread.reset();
    }
}

} // namespace

// The index is the packet's expression index. The receiver relies on the same order when it takes
// 0 as smile and 1 to 3 as brow.
const char* const PembleGraphSourceNode::kExpressionNames[kExpressionCount] = {
    "Smile",       "Inner Eye Brow Raise", "Brow Raise",           "Brow Furrow", "Nose Wrinkler",
    "Upper Lip Raiser", "Lip Corner Depressor", "Chin Raiser",     "Lip Pucker",  "Lip Press",
    "Lip Suck",    "Mouth Open",           "Smirk",                "Eye Closure", "Attention"};

// Indexed like the packet's emotions; the constructor also uses these as the default emotion
// labels.
const char* const PembleGraphSourceNode::kEmotionNames[kEmotionCount] = {
    "Joy", "Fear", "Disgust", "Sadness", "Anger", "Surprise", "Contempt", "Valence", "Engagement"};

const char* const PembleGraphSourceNode::kDefaultExpressionLabels[kExpressionCount] = {
    "Smile",     "Brow Raise", "Brow Raise", "Brow Furrow", "Nose Wrinkle", "Upper Lip Raise", "", "",
    "Lip Pucker", "Lip Press", "Lip Suck",   "Mouth Open",  "Smirk",        "Eye Close",       ""};

PembleGraphSourceNode::SharedSettings PembleGraphSourceNode::SettingsFromRemoteAccess(const Core::RemoteAccess& access)
{
    SharedSettings settings;
    const std::vector<Platform::NetNetwork>& peers = access.GetGraphSourcePeers();
    const std::string& bind = access.GetBindAddress(Core::RemoteAccess::Service::GraphSource);
    // A bind address counts only together with a list of allowed networks. With no list the bind
    // fields keep their defaults, and a configured address beyond loopback is just logged as
    // unused.
    if (!peers.empty())
    {
        settings.receiver.bindAddress = bind;
        settings.page.bindAddress = bind;
    }
    else if (!Core::RemoteAccess::IsLoopbackAddress(bind))
    {
        HM_INFO() << "PembleGraphSourceNode: graphsource.bind = " << bind
                  << " names no allowed senders (graphsource.allow); listening on "
                  << Core::RemoteAccess::kLoopbackAddress << ".";
    }
    settings.receiver.allowedSenders = peers;
    settings.page.allowedPeers = peers;
    return settings;
}

void PembleGraphSourceNode::SetSharedSettings(const SharedSettings& settings)
{
    std::lock_guard<std::mutex> guard(Shared().lock);
    Shared().settings = settings;
}

void PembleGraphSourceNode::ResetSharedSettings()
{
    std::lock_guard<std::mutex> guard(Shared().lock);
    Shared().settings.reset();
}

// The lock covers only the read of the pointer. The pointer stays valid while some node is known
// to live; Step can rely on that, since its own node is counted.
PembleGraphSourceThread* PembleGraphSourceNode::GetSharedThread()
{
    std::lock_guard<std::mutex> guard(Shared().lock);
    return Shared().thread.get();
}

PembleWebGui* PembleGraphSourceNode::GetSharedWebGui()
{
    std::lock_guard<std::mutex> guard(Shared().lock);
    return Shared().page.get();
}

int32_t PembleGraphSourceNode::GetInstanceCount()
{
    std::lock_guard<std::mutex> guard(Shared().lock);
    return Shared().instances;
}

PembleGraphSourceNode::PembleGraphSourceNode()
{
    std::fill(std::begin(m_expressionWeights), std::end(m_expressionWeights), 1.0f);
    std::fill(std::begin(m_emotionWeights), std::end(m_emotionWeights), 1.0f);
    for (int32_t i = 0; i < kExpressionCount; ++i)
        m_expressionLabels[i] = kDefaultExpressionLabels[i];
    for (int32_t i = 0; i < kEmotionCount; ++i)
        m_emotionLabels[i] = kEmotionNames[i];
    SharedServices& shared = Shared();
    // The count changes under the same lock as the start, so two nodes built at once cannot both
    // start the services.
    std::lock_guard<std::mutex> guard(shared.lock);
    if (shared.instances++ == 0)
        StartSharedServices(shared);
}

PembleGraphSourceNode::~PembleGraphSourceNode()
{
    SharedServices& shared = Shared();
    std::lock_guard<std::mutex> guard(shared.lock);
    if (--shared.instances == 0)
        StopSharedServices(shared);
}

int32_t PembleGraphSourceNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::BaseGraphSourceNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_smoothingAmount);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_valueOffset);
    return count;
}

float PembleGraphSourceNode::GetGraphValue()
{
    return m_smoothedValue + m_valueOffset.m_currentValue;
}

// The pointer refers to m_labelText and is good only until the next Step, which rewrites that
// string.
const char* PembleGraphSourceNode::GetGraphText()
{
    return m_labelText.empty() ? nullptr : m_labelText.c_str();
}

void PembleGraphSourceNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager*)
{
    Step(ctx.m_timeStep);
}

void PembleGraphSourceNode::StartRecording(Core::Stream* stream)
{
    m_recordStream = stream;
    m_writtenCount = 0;
    m_writeFailureReported = false;
    if (!m_recordStream)
        return;
    // The stream has to stand at its start here, since StopRecording seeks to offset 0 to replace
    // these four bytes.
    const uint32_t placeholder = 0;
    if (m_recordStream->Write(&placeholder, sizeof(placeholder)) != sizeof(placeholder))
    {
        HM_WARNING() << "PembleGraphSourceNode: the recording cannot be written; not recording.";
        m_recordStream = nullptr;
    }
}

void PembleGraphSourceNode::StopRecording()
{
    if (m_recordStream)
    {
        // Low byte first whatever the machine's byte order: 300 packets give the bytes 44, 1, 0,
        // 0.
        const uint8_t count[4] = {static_cast<uint8_t>(m_writtenCount), static_cast<uint8_t>(m_writtenCount >> 8),
                                  static_cast<uint8_t>(m_writtenCount >> 16),
                                  static_cast<uint8_t>(m_writtenCount >> 24)};
        if (m_recordStream->Seek(0, Core::Stream::kSeekStart) != 0 ||
            m_recordStream->Write(count, sizeof(count)) != sizeof(count))
            HM_WARNING() << "PembleGraphSourceNode: the recording's packet count cannot be written.";
    }
    m_recordStream = nullptr;
    m_writtenCount = 0;
}

void PembleGraphSourceNode::ConsumePacket(const ClientEventPacket& packet, int32_t booth)
{
    if (m_recordStream)
    {
        // Only whole packets count, so a failed write leaves the total alone. One warning is
        // logged per recording, not one per packet.
        if (m_recordStream->Write(packet.m_bytes, ClientEventPacket::kSize) == ClientEventPacket::kSize)
            ++m_writtenCount;
        else if (!m_writeFailureReported)
        {
            m_writeFailureReported = true;
            HM_WARNING() << "PembleGraphSourceNode: a packet cannot be written to the recording.";
        }
    }
    // Step compares against this to tell a new live packet from one it has already consumed.
    m_lastTime[booth] = packet.GetTime();
}

// The result is the largest weighted score, held to 0 to 1, while the label comes from the last
// category over the threshold, so the two can belong to different categories. With 80 at weight 1
// followed by 60 at weight 0.5, both labelled, the weighted scores are 0.8 and 0.3: the result is
// 0.8, but the label and the amount 0.6 are the second one's.
PembleGraphSourceNode::BoothScore PembleGraphSourceNode::ScorePacket(const ClientEventPacket& packet) const
{
    BoothScore score;
    float best = 0.0f;
    const int32_t count = m_useEmotion ? kEmotionCount : kExpressionCount;
    for (int32_t i = 0; i < count; ++i)
    {
        float amount;
        float weight;
        const std::string* label;
        if (m_useEmotion)
        {
            // A negative emotion score counts as zero; expressions are taken as they come.
            amount = std::max(static_cast<float>(packet.GetEmotion(i)) / kPercent, 0.0f);
            weight = m_emotionWeights[i];
            label = &m_emotionLabels[i];
        }
        else
        {
            amount = static_cast<float>(packet.GetExpression(i)) / kPercent;
            weight = m_expressionWeights[i];
            label = &m_expressionLabels[i];
        }
        const float w = weight * amount;
        if (w > kLabelThreshold && !label->empty())
        {
            // Points into the node's label arrays, so a score must not outlive a change to them.
            // The amount kept is the unweighted one.
            score.label = label;
            score.amount = amount;
        }
        // Outside the label test, so categories without a label or below the threshold still feed
        // the value.
        best = std::max(best, w);
    }
    score.result = std::min(best, 1.0f);
    return score;
}

// The text is cleared first, so a frame without a qualifying label shows none. A selection that is
// neither kBestBooth nor a booth index leaves m_value as it was.
void PembleGraphSourceNode::ChooseValueAndLabel(const BoothScore scores[kBoothCount])
{
    m_labelText.clear();
    const std::string* label = nullptr;
    float amount = 0.0f;
    if (m_booth == kBestBooth)
    {
        float best = 0.0f;
        for (int32_t b = 0; b < kBoothCount; ++b)
        {
            // Strictly greater: of two booths at the same result the lower
            // one keeps the lead.
            if (scores[b].result > best)
            {
                best = scores[b].result;
                // A leading booth without a label keeps the one found earlier: results of 0.5 with
                // a label and then 0.8 without one give the value 0.8 and the first booth's label.
                if (scores[b].label)
                {
                    label = scores[b].label;
                    amount = scores[b].amount;
                }
            }
        }
        m_value = best;
    }
    else if (m_booth >= 0 && m_booth < kBoothCount)
    {
        m_value = scores[m_booth].result;
        label = scores[m_booth].label;
        amount = scores[m_booth].amount;
    }
    else
        return;
    if (!label || !(amount > kTextThreshold))
        return;
    char text[256];
    // Clamped because converting a float beyond int's range is undefined, and a score near that
    // limit can round past it.
    const int percent = static_cast<int>(std::clamp(amount * kPercent, -2.0e9f, 2.0e9f));
    // A label of one space asks for the bare number: 75% rather than Smile : 75%.
    if (*label == " ")
        std::snprintf(text, sizeof(text), "%d%%", percent);
    else
        std::snprintf(text, sizeof(text), "%s : %d%%", label->c_str(), percent);
    m_labelText = text;
}

void PembleGraphSourceNode::Step(float dt)
{
    ClientEventPacket latest[kBoothCount];
    if (PembleGraphSourceThread* thread = GetSharedThread())
        thread->CopyLatestPackets(latest);
    BoothScore scores[kBoothCount];
    const bool playback = m_recording != nullptr;
    for (int32_t b = 0; b < kBoothCount; ++b)
    {
        const ClientEventPacket* packet = &latest[b];
        if (playback)
        {
            // A booth with no recorded packet for this time falls back to its live one.
            if (const ClientEventPacket* recorded = m_recording->FindPacket(m_accumulatedTime, b))
                packet = recorded;
        }
        // Live packets are consumed once, when their time passes the last one seen, though they
        // are scored on every frame. Playback consumes on every frame, so recording during
        // playback writes one packet per booth per frame.
        if (packet->GetTime() > m_lastTime[b] || playback)
            ConsumePacket(*packet, b);
        scores[b] = ScorePacket(*packet);
    }
    ChooseValueAndLabel(scores);
    // Exponential easing that does not depend on how time is cut into frames: two steps of dt/2
    // towards a constant value end where one step of dt does. At amount 2 and dt 0.5, x is 1 -
    // e^-1, about 0.63. At amount 0, x is 0 and the smoothed value holds still.
    const float x = 1.0f - std::exp(-m_smoothingAmount.m_currentValue * dt);
    m_smoothedValue = (1.0f - x) * m_smoothedValue + x * m_value;
    // Advanced last, so the first frame after construction looks up the recording at time 0.
    m_accumulatedTime += dt;
}

} // namespace Halvenmark::Fwd
