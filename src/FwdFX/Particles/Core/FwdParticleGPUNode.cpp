/*
 * Keeps an engine particle system in step with its document settings and records its run to files.
 * Settings reach the engine in UpdateEngineNode; a new particle count only raises m_rebuild, and
 * the next update makes the render jobs again. Time events restart the system or report a time to
 * it. The recordings share one pattern: reset the system, step the layer, capture after every
 * second step, collect the frames read back so far, then fetch those still pending.
 * WriteParticleCache adds a writer thread to this, while ExportFrame captures the current state
 * without stepping.
 */
#include "FwdFX/Particles/Core/FwdParticleGPUNode.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>

#include "Base/LogMessage.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Resource/FileDialog.h"
#include "Fwd/Particles/Core/ParticleCacheWriterThread.h"
#include "Fwd/Particles/Core/ParticleCapture.h"
#include "Fwd/Particles/Core/ParticleGPUCache.h"
#include "FwdFX/ExportLayerRendering.h"
#include "Fwd/Particles/Core/ParticleExchangeFiles.h"
#include "FwdFX/Particles/Core/ParticleExport.h"
#include "Core/File/AtomicFile.h"
#include "Resource/BakedParticleAnimation.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;
using WrapperQueries::Option;

// The stored number is a code, not a count: 256 shows as 64 000 and 257 as 125 000. Each entry
// stands for about twice the one before it, and GetCapacity turns the code into the real capacity.
constexpr Option kNumParticles[] = {
    {8, "64"},          {9, "125"},         {16, "250"},        {17, "500"},        {32, "1 000"},
    {33, "2 000"},      {64, "4 000"},      {65, "8 000"},      {128, "16 000"},    {129, "32 000"},
    {256, "64 000"},    {257, "125 000"},   {512, "250 000"},   {513, "500 000"},   {1024, "1 Million"},
    {1025, "2 Million"}, {2048, "4 Million"}, {2049, "8 Million"}, {4096, "16 Million"},
};
using WrapperQueries::kNoYes;
constexpr Option kFixedUpdateModes[] = {{0, "Lock Update Delta"}, {1, "Interpolate"}};

// Property name, envelope name: the float properties bound to the
// system's envelopes.
struct SystemEnvelopeName
{
    const char* property;
    const char* envelope;
};
// The two names are looked up separately and need not agree: "Pre-roll Time" drives "Preroll
// Time", and "Fixed Update Framerate" drives "Fixed Update Rate".
constexpr SystemEnvelopeName kSystemEnvelopes[] = {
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

// Each default string repeats the member's initial value in the header, so the two have to be
// changed together. The names are also keys: the envelope table, OnPropertyChanged and
// QueryProperty compare against them.
FwdParticleGPUNode::FwdParticleGPUNode()
{
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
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

// A null node or one of another type falls back on m_node, so callers always get a system to write
// to and need no check of their own.
Fwd::ParticleGPUNode& FwdParticleGPUNode::Target(Scenegraph::BaseNode* given)
{
    auto* system = given && given->IsAKindOf(Fwd::ParticleGPUNode::m_nodeTypeId)
                       ? dynamic_cast<Fwd::ParticleGPUNode*>(given)
                       : nullptr;
    return system ? *system : m_node;
}

bool FwdParticleGPUNode::Initialise()
{
    // The settings are written before the jobs are made. Clearing the flag afterwards keeps the
    // next update from making the same jobs a second time.
    UpdateEngineNode(&m_node);
    m_node.CreateRenderJobs(GetCapacity());
    m_rebuild = false;
    return FwdBaseModifier::Initialise();
}

void FwdParticleGPUNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUNode& system = Target(engineNode);
    // The jobs are made again here and not when the property changes, so several changes of the
    // count between two updates cost one rebuild.
    if (m_rebuild)
    {
        system.CreateRenderJobs(GetCapacity());
        m_rebuild = false;
    }
    for (const SystemEnvelopeName& binding : kSystemEnvelopes)
    {
        // An envelope name the system does not know is passed over, and the remaining ones are
        // still bound.
        if (Core::Envelope* envelope = system.GetEnvelope(binding.envelope))
            BindPropertyEnvelope(kAttributes, binding.property, 0, envelope);
    }
    // The cast gives null both for an unset shader and for a resource of another class. In those
    // cases, and when the shader has no instance, the system's own update shader is set, so
    // clearing the property brings the default back.
    auto* shader = dynamic_cast<ShaderResource*>(m_shader);
    Fwd::BaseShader* compiled = shader ? shader->GetShaderInstance() : nullptr;
    system.SetUpdateShader(compiled ? compiled : system.GetOwnUpdateShader());
    // The switches are reduced to 0 or 1, so a stored 5 arrives as 1. The update mode below goes
    // through as it is.
    system.m_fixedUpdateEnabled = m_fixedUpdateEnabled ? 1 : 0;
    system.m_showMetrics = m_showMetrics ? 1 : 0;
    system.m_deterministic = m_deterministic ? 1 : 0;
    system.m_fixedUpdateMode = m_fixedUpdateMode;
}

void FwdParticleGPUNode::OnPropertyChanged(FXBase::Property* property)
{
    // Of the properties here, the particle count alone decides the capacity, so it alone asks for
    // new render jobs.
    if (property && property->GetName() == "Num Particles")
        m_rebuild = true;
    FwdBaseModifier::OnPropertyChanged(property);
}

bool FwdParticleGPUNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The yes/no choices show as switches.
    static constexpr WrapperQueries::ChoiceProperty kParticleSystemChoices[] = {
        {"Num Particles", kNumParticles}, {"Fixed Update Mode", kFixedUpdateModes},
        {"Fixed Update Rate Enabled", kNoYes}, {"Deterministic", kNoYes}, {"Show Metrics", kNoYes}};
    // The first helper that answers ends the query. The base class is asked only when neither
    // these helpers nor the two cases below have dealt with it.
    if (WrapperQueries::AnswerSwitch(query, {"Fixed Update Rate Enabled", "Deterministic", "Show Metrics"}) ||
        WrapperQueries::AnswerChoice(query, kParticleSystemChoices) || WrapperQueries::AnswerShaderClass(query))
        return true;
    const std::string name = WrapperQueries::NameOf(query);
    // The frame rate and the mode matter only with a fixed update rate, so their flag follows that
    // switch: true for a non-zero value, false for 0.
    if (query.m_kind == FXBase::kQueryFlag12 && (name == "Fixed Update Framerate" || name == "Fixed Update Mode"))
    {
        query.m_kind12Flag = m_fixedUpdateEnabled != 0;
        return true;
    }
    if (query.m_kind == FXBase::kQueryExposable && name == "Num Particles")
    {
        query.m_kind15Flag = false;
        return true;
    }
    return FwdBaseModifier::QueryProperty(query);
}

void FwdParticleGPUNode::HandleEvent(FXBase::Event* event)
{
    // The envelopes are brought up to date before the event is looked at, and this happens for a
    // null event too.
    UpdateEnvelopes(0.0f, 0.0f);
    if (event)
    {
        switch (event->GetType())
        {
        case FXBase::Event::kTime:
        {
            const double time = event->GetTime();
            // Negative times fall under this limit as well. The reset is requested before the time
            // is checked for a jump.
            if (time < kStartEventTime)
                m_node.RequestReset();
            // The event's time is the node's own; the last frame's time is the
            // layer's, so the node's start is added back before comparing.
            m_node.CheckTimeJump((time + double(m_node.m_startTime)) * kSecondsPerTimeUnit);
            break;
        }
        case FXBase::Event::kOutOfRange:
            // Once the node is out of its range its buffers are let go, so the particles cannot
            // carry on from where they were; the reset makes the next run start afresh.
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
    FwdBaseModifier::HandleEvent(event);
}

// ---- Recording ---------------------------------------------------------------

namespace {

// One row for each export: m_name is both the text offered to the user and the key RunAction
// searches by, and the other fields fill in the file dialog.
struct ExportAction
{
    const char* m_name;
    const char* m_title;
    const char* m_filter;
    const char* m_pattern;
    const char* m_extension;
};

// In the order the node offers them.
constexpr ExportAction kExportActions[] = {
    {FwdParticleGPUNode::kLightwaveAction, "Lightwave Object Files", "Lightwave Object Files (*.lwo)", "*.lwo",
     ".lwo"},
    {FwdParticleGPUNode::kWriteCacheAction, "Particle Cache Files", "Particle Cache Files (*.pcache)", "*.pcache",
     ".pcache"},
    {FwdParticleGPUNode::kRealflowAction, "Realflow Files", "Realflow Files (*.bin)", "*.bin", ".bin"},
    {FwdParticleGPUNode::kBakeAction, "Bake Particle Animation", "Particle Baked Animation Files (*.pba)", "*.pba",
     ".pba"},
    {FwdParticleGPUNode::kBlenderAction, "Blender Cache Files", "Blender Cache Files (*.bphys)", "*.bphys",
     ".bphys"},
};

} // namespace

void FwdParticleGPUNode::GetActions(std::vector<std::string>& actions)
{
    for (const ExportAction& action : kExportActions)
        actions.push_back(action.m_name);
}

void FwdParticleGPUNode::RunAction(const std::string& action, void* /*ownerWindow*/)
{
    const ExportAction* chosen = nullptr;
    for (const ExportAction& candidate : kExportActions)
        if (action == candidate.m_name)
            chosen = &candidate;
    // An action that is not in the table ends here, before any dialog is shown.
    if (!chosen)
        return;
    // With no dialog set by the host, this local one takes its place, so the code below has a
    // single path and a missing dialog ends like a cancelled one.
    FXBase::CancellingFileDialog cancelling;
    FXBase::FileDialog* dialog = m_fileDialog ? m_fileDialog : &cancelling;
    FXBase::FileDialogRequest request;
    request.title = chosen->m_title;
    request.filters = {{chosen->m_filter, chosen->m_pattern}};
    request.mustExist = false;
    request.defaultExtension = chosen->m_extension;
    request.overwritePrompt = true;
    std::string path;
    if (!dialog->ChooseFileToSave(request, path) || path.empty() || path.size() > FXBase::FileDialog::kMaxPathLength)
        return;
    // These compare pointers, not text. That works because the table's names were initialised from
    // these same constants; the caller's string was already compared by content above. RunAction
    // returns nothing, so the result of each export is dropped.
    if (chosen->m_name == kLightwaveAction)
        (void)ExportFrame(path);
    else if (chosen->m_name == kWriteCacheAction)
        (void)WriteParticleCache(path);
    else if (chosen->m_name == kRealflowAction)
        (void)ExportRealflow(path);
    else if (chosen->m_name == kBakeAction)
        (void)BakeSequence(path);
    else
        (void)ExportBlenderCache(path);
}

bool FwdParticleGPUNode::CaptureParticles(Fwd::ParticleCapture& capture)
{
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
    // Without a layer there is no length to limit the run, and the node's own end is used.
    return layer ? std::min(end, double(const_cast<FXBase::Layer*>(layer)->GetTime().GetLength()) - start) : end;
}

namespace {

// Hands the frames read back so far to the writer's thread, and gives the
// capture back the buffers of those already written; false when one cannot
// be written.
bool WriteCaptured(Fwd::ParticleCapture& capture, Fwd::ParticleCacheWriterThread& writing, uint32_t particleCount)
{
    capture.Recycle(writing.TakeSpent());
    bool written = true;
    for (Fwd::ParticleCapture::Frame& frame : capture.TakeFrames())
    {
        // A system resized during the run cannot share the file's slot count.
        if (frame.m_positionLife.size() != size_t(particleCount) * 4)
        {
            HM_WARNING() << "Write Particle Cache: a frame of " << frame.m_positionLife.size() / 4
                         << " particles does not fit a run of " << particleCount;
            written = false;
            continue;
        }
        // Push stands before the test of `written`, so a frame is still handed over after an
        // earlier one failed, while the failure stays in the result.
        written = writing.Push(std::move(frame)) && written;
    }
    return written;
}

// Steps the layer from start to end at the recording rate and hands every
// second step, by its place among those, to `kept`; a false from it stops
// the run, and the answer is false then.
bool ForEachRecordedStep(double start, double end, const FwdParticleGPUNode::LayerStep& render,
                         const std::function<bool(int32_t)>& kept)
{
    for (int32_t i = 0;; ++i)
    {
        // Multiplied before dividing, so that step 60 of a second lands on
        // the second exactly.
        const double time = start + double(i) * 100.0 / 60.0;
        if (time >= end)
            return true;
        render(time, FwdParticleGPUNode::kRecordingDeltaSeconds, i);
        // Odd steps are rendered only to move the simulation on. Step 58 is kept as frame 29, so
        // one second gives frames 0 to 29.
        if (i % 2 == 0 && !kept(i / 2))
            return false;
    }
}

} // namespace

bool FwdParticleGPUNode::WriteParticleCache(const std::string& path, const LayerStep& step)
{
    const LayerStep render = step ? step : [this](double time, double deltaSeconds, int32_t frameIndex) {
        RenderLayerForExport(GetLayer(), time, deltaSeconds, frameIndex);
    };
    // The capacity of the existing job comes first, because WriteCaptured refuses frames of any
    // other size. The setting may already hold a new count that no update has applied yet.
    const uint32_t capacity = m_node.m_preRenderJob && m_node.m_preRenderJob->m_particleCapacity
                                  ? m_node.m_preRenderJob->m_particleCapacity
                                  : GetCapacity();
    Fwd::ParticleGPUCacheWriter writer;
    // The file is opened before the system is reset, so a path that cannot be written leaves the
    // running simulation alone.
    if (!writer.Begin(path, capacity, Fwd::ParticleGPUCacheWriter::Placement::Atomic))
        return false;
    // The recording is a run of its own, from the node's first frame. The
    // frames are compressed and written on a thread of their own while the
    // layer steps on.
    m_node.RequestReset();
    // The file stores positions and colours only.
    Fwd::ParticleCapture capture(Fwd::ParticleCapture::Velocities::Skipped);
    // The thread object refers to `writer` and is declared after it, so it is destroyed first on
    // every way out. Keep this order.
    Fwd::ParticleCacheWriterThread writing(writer);
    const double start = GetTime().GetStartFrame();
    const double end = GetRecordingEnd();
    bool written = true;
    // The answer is ignored on purpose: it is also false when the frame limit ends the run, which
    // is no failure. Only `written` decides whether the file is kept.
    ForEachRecordedStep(start, end, render, [&](int32_t frame) {
        if (uint32_t(frame) >= Fwd::ParticleCacheFormat::kMaxFrames)
        {
            // The file's index has room for no more; what is recorded stays.
            HM_WARNING() << "Write Particle Cache: the file holds at most " << Fwd::ParticleCacheFormat::kMaxFrames
                         << " frames; the recording stops there";
            return false;
        }
        CaptureParticles(capture);
        written = WriteCaptured(capture, writing, capacity) && written;
        return written;
    });
    // Frames can still be waiting to be read back after the last step; without this call the end
    // of the recording would be lost.
    capture.ReadPending();
    written = written && WriteCaptured(capture, writing, capacity);
    // Drain comes before the test, so it runs after a failure too, and the thread's work is
    // settled before the writer is discarded or finished.
    written = writing.Drain() && written;
    if (!written)
    {
        HM_WARNING() << "Write Particle Cache: " << path << " was not written";
        writer.Discard();
        return false;
    }
    return writer.Finish();
}

// ---- Frame exports -----------------------------------------------------------

FwdParticleGPUNode::LayerStep FwdParticleGPUNode::RenderStep(const LayerStep& given)
{
    if (given)
        return given;
    // The default step holds `this`, so it must not outlive the node. The exports use it only
    // during their own call.
    return [this](double time, double deltaSeconds, int32_t frameIndex) {
        RenderLayerForExport(GetLayer(), time, deltaSeconds, frameIndex);
    };
}

bool FwdParticleGPUNode::StepAndCapture(double end, const LayerStep& render, Fwd::ParticleCapture& capture,
                                        const std::function<bool()>& take)
{
    // Each export is a run of its own, from the node's first frame.
    m_node.RequestReset();
    // Without a pre-render job nothing is taken, but the layer is still stepped and the run goes
    // on. Only a false from `take` stops it.
    const bool taken = ForEachRecordedStep(GetTime().GetStartFrame(), end, render,
                                           [&](int32_t) { return !CaptureParticles(capture) || take(); });
    if (!taken)
        return false;
    // The last frames are read back after the stepping, so `take` is called once more for them.
    // Its answer becomes the result of the whole run.
    capture.ReadPending();
    return take();
}

int32_t FwdParticleGPUNode::ExportSequence(const std::string& path, const LayerStep& step, SequenceKind kind)
{
    const char* what = kind == SequenceKind::Realflow ? kRealflowAction : kBlenderAction;
    const char* extension = kind == SequenceKind::Realflow ? ".bin" : ".bphys";
    Fwd::ParticleCapture capture;
    // The count lives outside the lambda because `take` runs many times. It is the number of the
    // next file as well as the final result.
    int32_t written = 0;
    const auto take = [&]() {
        for (const Fwd::ParticleCapture::Frame& frame : capture.TakeFrames())
        {
            const uint32_t count = uint32_t(frame.m_positionLife.size() / 4);
            // Both file kinds store velocities, so a frame whose velocity data does not match its
            // particle count ends the export before a file is made for it.
            if (frame.m_velocityTime.size() != size_t(count) * 4)
            {
                HM_WARNING() << what << ": a frame without its velocities; the export stops";
                return false;
            }
            const std::string name = ParticleExport::NumberedName(path, written, extension);
            bool saved = false;
            if (kind == SequenceKind::Realflow)
            {
                Fwd::RealflowBinFile file;
                file.SetParticles(frame.m_positionLife.data(), frame.m_velocityTime.data(), int32_t(count), written,
                                  ParticleExport::kBakeFramesPerSecond);
                saved = file.Save(name);
            }
            else
            {
                // Realflow files take the frame number and the rate, while these take a time in
                // seconds: at 30 frames a second, file 45 gets 1.5.
                Fwd::BlenderPointCacheFile file;
                file.SetParticles(frame.m_positionLife.data(), frame.m_velocityTime.data(), int32_t(count),
                                  float(written) / float(ParticleExport::kBakeFramesPerSecond));
                saved = file.Save(name);
            }
            if (!saved)
            {
                HM_WARNING() << what << ": " << name << " was not written; the export stops";
                return false;
            }
            ++written;
        }
        return true;
    };
    // A failure gives -1, but the files saved before it stay on disk. A run that captured nothing
    // gives 0, which is not a failure.
    if (!StepAndCapture(GetRecordingEnd(), RenderStep(step), capture, take))
        return -1;
    return written;
}

int32_t FwdParticleGPUNode::ExportRealflow(const std::string& path, const LayerStep& step)
{
    return ExportSequence(path, step, SequenceKind::Realflow);
}

int32_t FwdParticleGPUNode::ExportBlenderCache(const std::string& path, const LayerStep& step)
{
    return ExportSequence(path, step, SequenceKind::Blender);
}

bool FwdParticleGPUNode::BakeSequence(const std::string& path, const LayerStep& step)
{
    const uint32_t capacity = m_node.m_preRenderJob && m_node.m_preRenderJob->m_particleCapacity
                                  ? m_node.m_preRenderJob->m_particleCapacity
                                  : GetCapacity();
    ParticleExport::Baker baker(capacity);
    Fwd::ParticleCapture capture(Fwd::ParticleCapture::Velocities::Skipped);
    const auto take = [&]() {
        for (const Fwd::ParticleCapture::Frame& frame : capture.TakeFrames())
            if (!baker.AddFrame(frame))
                return false;
        return true;
    };
    // The bake runs to the node's own end and, unlike the other recordings, is not cut at the
    // layer's length.
    if (!StepAndCapture(GetTime().GetEndFrame(), RenderStep(step), capture, take))
    {
        HM_WARNING() << kBakeAction << ": " << path << " was not written";
        return false;
    }
    HalvenmarkResource::BakedParticleAnimation animation;
    baker.Finish(animation);
    animation.Optimise(ParticleExport::kBakeTolerance);
    // The file is opened only when the whole animation is ready, so a run that fails leaves
    // whatever is at the path untouched. Commit is reached only after a complete save.
    Core::AtomicFile file;
    if (!file.Begin(path))
        return false;
    if (!animation.Save(file))
    {
        file.Discard();
        return false;
    }
    return file.Commit();
}

bool FwdParticleGPUNode::ExportFrame(const std::string& fileName)
{
    if (!m_node.m_preRenderJob)
        return true;
    std::string extension;
    // The extension keeps its dot and is put in lower case, so "shot.LWO" is compared as ".lwo". A
    // name without a dot leaves it empty and matches neither kind.
    const size_t dot = fileName.find_last_of('.');
    if (dot != std::string::npos)
        extension = fileName.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (extension == ".bin")
        return false;
    if (extension != ".lwo")
        return true;
    Fwd::ParticleCapture capture(Fwd::ParticleCapture::Velocities::Skipped);
    if (!CaptureParticles(capture))
        return true;
    // A single frame has no later steps in which to arrive, so it is fetched at once. The list can
    // still be empty, as CaptureParticles does not report a failed capture.
    capture.ReadPending();
    const std::vector<Fwd::ParticleCapture::Frame> frames = capture.TakeFrames();
    if (frames.empty())
    {
        HM_WARNING() << kLightwaveAction << ": the particles could not be captured";
        return false;
    }
    return ParticleExport::WriteObject(frames[0], capture.GetParticleCount(), fileName);
}

} // namespace Halvenmark::FwdFX
