/*
 * Puts a GPU particle system into the document and can record its run to a cache file. Initialise
 * and UpdateEngineNode push the properties to the engine node; a changed particle number only sets
 * m_rebuild, and the next UpdateEngineNode makes the render jobs anew. HandleEvent turns document
 * events into resets and time jump checks. RunAction asks for a path and starts
 * WriteParticleCache, which resets the system, renders the layer step by step and writes every
 * second step through a capture that may deliver its frames late.
 */
#include "FwdFX/Particles/FwdParticleGPUNode.h"

#include <algorithm>
#include <string>

#include "Base/LogMessage.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Resource/FileDialog.h"
#include "Fwd/Particles/ParticleCapture.h"
#include "Fwd/Particles/ParticleGPUCache.h"
#include "FwdFX/ExportLayerRendering.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

constexpr const char* kAttributes = "Attributes";
// A time event this close to 0 (hundredths of a second) starts the system
// afresh.
constexpr double kStartEventTime = 0.001;
// Document times count hundredths of a second, so 250 units become 2.5 seconds.
constexpr double kSecondsPerTimeUnit = 0.01;

using WrapperQueries::Option;

// The number is the stored property value, not the particle count: 8 stands for "64" and 9 for
// "125". GetCapacity passes the stored value through CapacityFromNumParticles to get the count, so
// these values must stay ones that function understands.
constexpr Option kNumParticles[] = {
    {8, "64"},          {9, "125"},         {16, "250"},        {17, "500"},        {32, "1 000"},
    {33, "2 000"},      {64, "4 000"},      {65, "8 000"},      {128, "16 000"},    {129, "32 000"},
    {256, "64 000"},    {257, "125 000"},   {512, "250 000"},   {513, "500 000"},   {1024, "1 Million"},
    {1025, "2 Million"}, {2048, "4 Million"}, {2049, "8 Million"}, {4096, "16 Million"},
};
using WrapperQueries::kNoYes;
// The stored value goes to the engine unchanged as m_fixedUpdateMode, so the numbers matter and
// the labels are for display.
constexpr Option kFixedUpdateModes[] = {{0, "Lock Update Delta"}, {1, "Interpolate"}};

// Property name, envelope name: the float properties bound to the
// system's envelopes.
struct EnvelopeBinding
{
    const char* property;
    const char* envelope;
};
// All rows use the "Attributes" group and channel 0. Two names differ between the columns:
// "Pre-roll Time" feeds "Preroll Time", and "Fixed Update Framerate" feeds "Fixed Update Rate".
constexpr EnvelopeBinding kEnvelopeBindings[] = {
    {"Pre-roll Time", "Preroll Time"},
    {"Emission Update Active", "Emission Update Active"},
    {"Physics Velocity Dampening", "Physics Velocity Dampening"},
    {"Fixed Update Framerate", "Fixed Update Rate"},
    {"Shading Smoothing", "Shading Smoothing"},
    {"Motion Smoothing", "Motion Smoothing"},
    {"Terminal Velocity", "Terminal Velocity"},
    {"Master Size Scale", "Master Size Scale"},
    {"Master Alpha Scale", "Master Alpha Scale"},
    {"Master Brightness Scale", "Master Brightness Scale"},
    {"Master Update Enabled", "Master Update Enabled"},
};

} // namespace

FwdParticleGPUNode::FwdParticleGPUNode()
{
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    // The default is an option value, not a count: 256 is the entry shown as "64 000".
    AddIntProperty(kAttributes, "Num Particles", "256", &m_numParticles);
    AddFloatProperty(kAttributes, "Pre-roll Time", "0", &m_prerollTime);
    AddFloatProperty(kAttributes, "Emission Update Active", "1", &m_emissionUpdateActive);
    AddFloatProperty(kAttributes, "Physics Velocity Dampening", "0", &m_physicsVelocityDampening);
    AddIntProperty(kAttributes, "Fixed Update Rate Enabled", "0", &m_fixedUpdateEnabled);
    AddFloatProperty(kAttributes, "Fixed Update Framerate", "10", &m_fixedUpdateFramerate);
    AddIntProperty(kAttributes, "Fixed Update Mode", "0", &m_fixedUpdateMode);
    AddFloatProperty(kAttributes, "Shading Smoothing", "0", &m_shadingSmoothing);
    AddFloatProperty(kAttributes, "Motion Smoothing", "0.4", &m_motionSmoothing);
    AddFloatProperty(kAttributes, "Terminal Velocity", "1000000", &m_terminalVelocity);
    AddFloatProperty(kAttributes, "Master Size Scale", "1", &m_masterSizeScale);
    AddFloatProperty(kAttributes, "Master Alpha Scale", "1", &m_masterAlphaScale);
    AddFloatProperty(kAttributes, "Master Brightness Scale", "1", &m_masterBrightnessScale);
    AddFloatProperty(kAttributes, "Master Update Enabled", "1", &m_masterUpdateEnabled);
    AddIntProperty(kAttributes, "Deterministic", "0", &m_deterministic);
    AddIntProperty(kAttributes, "Show Metrics", "0", &m_showMetrics);
    SetName("Particle Root");
}

FwdParticleGPUNode::~FwdParticleGPUNode() = default;

// A null node or one of another kind falls back to m_node, so callers get a usable reference in
// every case.
Fwd::ParticleGPUNode& FwdParticleGPUNode::Target(Scenegraph::BaseNode* given)
{
    auto* system = given && given->IsAKindOf(Fwd::ParticleGPUNode::m_nodeTypeId)
                       ? dynamic_cast<Fwd::ParticleGPUNode*>(given)
                       : nullptr;
    return system ? *system : m_node;
}

bool FwdParticleGPUNode::Initialise()
{
    // The settings go to the engine node before its render jobs are made.
    UpdateEngineNode(&m_node);
    m_node.CreateRenderJobs(GetCapacity());
    // The jobs just made already have the current capacity, so the next UpdateEngineNode need not
    // make them again.
    m_rebuild = false;
    return FwdBaseModifier::Initialise();
}

void FwdParticleGPUNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUNode& system = Target(engineNode);
    // Several changes to the particle number between two updates cost a single rebuild, as the
    // flag is acted on here and then cleared.
    if (m_rebuild)
    {
        system.CreateRenderJobs(GetCapacity());
        m_rebuild = false;
    }
    for (const EnvelopeBinding& binding : kEnvelopeBindings)
    {
        // A name the system does not know is skipped without a message, so a misspelt row shows up
        // only as a property that has no effect.
        if (Core::Envelope* envelope = system.GetEnvelope(binding.envelope))
            BindPropertyEnvelope(kAttributes, binding.property, 0, envelope);
    }
    auto* shader = dynamic_cast<ShaderResource*>(m_shader);
    Fwd::BaseShader* compiled = shader ? shader->GetShaderInstance() : nullptr;
    // Without a shader resource, or when it has no compiled instance, the system goes back to its
    // own update shader, so clearing the property restores the default behaviour.
    system.SetUpdateShader(compiled ? compiled : system.GetOwnUpdateShader());
    system.m_fixedUpdateEnabled = m_fixedUpdateEnabled ? 1 : 0;
    system.m_showMetrics = m_showMetrics ? 1 : 0;
    system.m_deterministic = m_deterministic ? 1 : 0;
    system.m_fixedUpdateMode = m_fixedUpdateMode;
}

void FwdParticleGPUNode::OnPropertyChanged(FXBase::Property* property)
{
    // Only a note is taken here; the render jobs stay as they are until UpdateEngineNode runs. A
    // null property is allowed and goes on to the base class.
    if (property && property->GetName() == "Num Particles")
        m_rebuild = true;
    FwdBaseModifier::OnPropertyChanged(property);
}

bool FwdParticleGPUNode::QueryProperty(FXBase::PropertyQuery& query)
{
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    const bool checkBox = WrapperQueries::IsOneOf(name, {"Fixed Update Rate Enabled", "Deterministic", "Show Metrics"});
    const bool list = WrapperQueries::IsOneOf(name, {"Num Particles", "Fixed Update Mode"});
    // Inside this switch a return means the query is answered, while a break hands it to the base
    // class at the end.
    switch (query.m_kind)
    {
    case FXBase::kQueryOptions:
        if (name == "Num Particles")
            WrapperQueries::AppendOptions(query, kNumParticles);
        else if (name == "Fixed Update Mode")
            WrapperQueries::AppendOptions(query, kFixedUpdateModes);
        else if (checkBox)
            WrapperQueries::AppendOptions(query, kNoYes);
        else
            break;
        return true;
    case FXBase::kQueryWidget:
        if (!list && !checkBox)
            break;
        // Checkboxes and lists share no names, so testing the list first decides between just two
        // widgets.
        query.m_widget = list ? FXBase::kWidgetChoice : WrapperQueries::kWidgetSwitch;
        return true;
    case FXBase::kQueryFlag12:
        if (name != "Fixed Update Framerate" && name != "Fixed Update Mode")
            break;
        // Both fixed update settings report whether fixed updating is switched on at the moment.
        query.m_kind12Flag = m_fixedUpdateEnabled != 0;
        return true;
    case FXBase::kQueryExposable:
        if (name != "Num Particles")
            break;
        // The particle number is the one property refused here; the others get the base class's
        // answer.
        query.m_kind15Flag = false;
        return true;
    case FXBase::kQueryResourceClasses:
        if (WrapperQueries::AppendShaderClass(query, name))
            return true;
        break;
    default:
        break;
    }
    return FwdBaseModifier::QueryProperty(query);
}

void FwdParticleGPUNode::HandleEvent(FXBase::Event* event)
{
    UpdateEnvelopes(0.0f, 0.0f);
    if (event)
    {
        switch (event->GetType())
        {
        case FXBase::Event::kTime:
        {
            const double time = event->GetTime();
            // Negative times count as a start too. The time jump check below still runs after the
            // reset request.
            if (time < kStartEventTime)
                m_node.RequestReset();
            // The event's time is the node's own; the last frame's time is the
            // layer's, so the node's start is added back before comparing.
            m_node.CheckTimeJump((time + double(m_node.m_startTime)) * kSecondsPerTimeUnit);
            break;
        }
        case FXBase::Event::kOutOfRange:
            // Leaving the node's time range gives up the particle buffers, and the reset makes the
            // system begin anew when it is next run.
            m_node.ReleaseParticleBuffers();
            m_node.RequestReset();
            break;
        case FXBase::Event::kResetState:
            m_node.RequestReset();
            break;
        default:
            break;
        }
    }
    // The base class sees every event, also those handled above and a null one.
    FwdBaseModifier::HandleEvent(event);
}

// ---- Recording ---------------------------------------------------------------

void FwdParticleGPUNode::GetActions(std::vector<std::string>& actions)
{
    actions.push_back(kWriteCacheAction);
}

void FwdParticleGPUNode::RunAction(const std::string& action, void* argument)
{
    if (action != kWriteCacheAction)
        return;
    FXBase::CancellingFileDialog cancelling;
    // The argument must point to a FileDialog when it is not null, as the static_cast cannot check
    // it. Without one the local dialog is used, so the pointer is valid either way.
    FXBase::FileDialog* dialog = argument ? static_cast<FXBase::FileDialog*>(argument) : &cancelling;
    FXBase::FileDialogRequest request;
    request.title = "Particle Cache Files";
    request.filters = {{"Particle Cache Files (*.pcache)", "*.pcache"}};
    request.mustExist = false;
    request.defaultExtension = ".pcache";
    request.overwritePrompt = true;
    std::string path;
    // A cancelled dialog, an empty path and a path over the length limit all end the action with
    // nothing written.
    if (!dialog->ChooseFileToSave(request, path) || path.empty() || path.size() > FXBase::FileDialog::kMaxPathLength)
        return;
    (void)WriteParticleCache(path);
}

bool FwdParticleGPUNode::CaptureParticles(Fwd::ParticleCapture& capture)
{
    // Before the render jobs exist there are no buffers to read. A result of true says that a
    // capture was asked for, not that its frame has arrived; WriteCaptured collects frames later.
    if (!m_node.m_preRenderJob)
        return false;
    (void)capture.CaptureFrame(m_node.m_preRenderJob->m_buffers);
    return true;
}

double FwdParticleGPUNode::GetRecordingEnd() const
{
    const double start = GetTime().GetStartFrame();
    const double end = GetTime().GetEndFrame();
    const FXBase::Layer* layer = GetLayer();
    // The node's end is capped by the layer's length less the node's start. With an end of 1000, a
    // start of 200 and a layer length of 700, the result is 500. Without a layer the node's own
    // end stands.
    return layer ? std::min(end, double(const_cast<FXBase::Layer*>(layer)->GetTime().GetLength()) - start) : end;
}

namespace {

// Writes the frames read back so far; false when one cannot be written.
bool WriteCaptured(Fwd::ParticleCapture& capture, Fwd::ParticleGPUCacheWriter& writer)
{
    // One bad frame makes the result false, yet the loop goes on through the remaining frames.
    bool written = true;
    for (const Fwd::ParticleCapture::Frame& frame : capture.TakeFrames())
    {
        // A system resized during the run cannot share the file's slot count.
        if (frame.m_positionLife.size() != size_t(writer.GetParticleCount()) * 4)
        {
            HM_WARNING() << "Write Particle Cache: a frame of " << frame.m_positionLife.size() / 4
                         << " particles does not fit a run of " << writer.GetParticleCount();
            written = false;
            continue;
        }
        // AddFrame stands to the left of the && so that it runs even when an earlier frame has
        // failed.
        written = writer.AddFrame(frame.m_positionLife.data(), frame.m_shadedColours.data()) && written;
    }
    return written;
}

} // namespace

bool FwdParticleGPUNode::WriteParticleCache(const std::string& path, const LayerStep& step)
{
    // An empty step means the real layer is rendered; a caller can pass its own step to drive the
    // run in another way.
    const LayerStep render = step ? step : [this](double time, double deltaSeconds, int32_t frameIndex) {
        RenderLayerForExport(GetLayer(), time, deltaSeconds, frameIndex);
    };
    // The running job's capacity comes first because the captured frames have that size. The
    // property may already hold a new number for which no jobs have been made yet, and every frame
    // would then be refused in WriteCaptured.
    const uint32_t capacity = m_node.m_preRenderJob && m_node.m_preRenderJob->m_particleCapacity
                                  ? m_node.m_preRenderJob->m_particleCapacity
                                  : GetCapacity();
    Fwd::ParticleGPUCacheWriter writer;
    // The file is opened before the reset, so a failure here leaves the running simulation
    // undisturbed.
    if (!writer.Begin(path, capacity, Fwd::ParticleGPUCacheWriter::Placement::Atomic))
        return false;
    // The recording is a run of its own, from the node's first frame.
    m_node.RequestReset();
    Fwd::ParticleCapture capture;
    const double start = GetTime().GetStartFrame();
    const double end = GetRecordingEnd();
    bool written = true;
    // The loop has three ways out: the end time, a full file and a failed write.
    for (int32_t i = 0;; ++i)
    {
        // Multiplied before dividing, so that step 60 of a second lands on
        // the second exactly.
        const double time = start + double(i) * 100.0 / 60.0;
        if (time >= end)
            break;
        render(time, kRecordingDeltaSeconds, i);
        // Odd steps are rendered to move the simulation on but are not stored. Steps 0, 2 and 4
        // become file frames 0, 1 and 2, which makes 30 stored frames for each second.
        if (i % 2 != 0)
            continue;
        if (uint32_t(i / 2) >= Fwd::ParticleCacheFormat::kMaxFrames)
        {
            // The file's index has room for no more; what is recorded stays.
            HM_WARNING() << "Write Particle Cache: the file holds at most " << Fwd::ParticleCacheFormat::kMaxFrames
                         << " frames; the recording stops there";
            // The written flag is still true, so the frames recorded up to here are finished as a
            // normal file.
            break;
        }
        CaptureParticles(capture);
        written = WriteCaptured(capture, writer) && written;
        if (!written)
            break;
    }
    // Captures still on their way are fetched before the last write; without this the final frames
    // would be missing from the file.
    capture.ReadPending();
    written = written && WriteCaptured(capture, writer);
    if (!written)
    {
        HM_WARNING() << "Write Particle Cache: " << path << " was not written";
        writer.Discard();
        return false;
    }
    // Finishing can fail as well, and its result is the result of the whole recording.
    return writer.Finish();
}

} // namespace Halvenmark::FwdFX
