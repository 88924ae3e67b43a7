/*
 * Holds the document settings of the lighting bake, passes them to the engine node on update, and
 * runs the actions that save the result. Each action asks for a path first, then reads the map
 * from the node's own engine object through CopyMap. The single-frame action saves the map as it
 * stands, while the other two render the layer themselves, once per key or time step. A flag
 * shared with UpdateEngineNode keeps the keyframe bake's pass count in force during those renders.
 */
#include "FwdFX/GlobalIllumination/FwdLightingBakerNode.h"

#include <memory>
#include <string>

#include "Core/File/FileStream.h"
#include "Core/Math/Keyframe.h"
#include "Core/Math/KeyframeKey.h"
#include "Core/System/StringUtils.h"
#include "D3D11/Files/TGALoader.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Time.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/FileDialog.h"
#include "FwdFX/ExportLayerRendering.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"
#include "Resource/BakedLightmapAnimation.h"

namespace Halvenmark::FwdFX {

namespace LightingBakerDetail {

using WrapperQueries::kAttributes;
using WrapperQueries::Option;

// The numbers are what the property stores and what UpdateEngineNode hands to the engine
// unchanged, so renumbering would alter the meaning of saved projects. The labels are display
// text.
constexpr Option kModes[] = {{0, "Camera Map"}, {1, "UV Map"}, {2, "Vertex Colours"}};
constexpr Option kLightingModes[] = {{0, "Bidirectional Path Trace"}, {1, "Ambient Occlusion Only"}};
// Here number and label agree, so the stored value is the side in pixels. The property is still a
// plain integer, which is why UpdateEngineNode clamps it as well.
constexpr Option kSides[] = {{32, "32"},   {64, "64"},     {128, "128"},   {256, "256"},
                             {512, "512"}, {1024, "1024"}, {2048, "2048"}, {4096, "4096"}};
// Ties each list to a property by name; the names must match those declared in the constructor.
constexpr WrapperQueries::ChoiceProperty kChoices[] = {{"Mode", kModes},
                                                       {"Lighting Mode", kLightingModes},
                                                       {"Lightmap Width", kSides},
                                                       {"Lightmap Height", kSides}};

// The baked lightmap animation behind "Bake Sequence".
class AnimationRecorder : public LightmapAnimationRecorder
{
public:
    void BeginRecording(uint32_t width, uint32_t height, int32_t framesPerSecond) override
    {
        m_animation.BeginRecording(width, height, framesPerSecond);
    }
    void AddFrame(const uint8_t* image, const Core::Matrix* transform) override
    {
        m_animation.AddFrame(image, transform);
    }
    void Finalise() override { m_animation.Finalise(); }
    bool Save(Core::Stream& stream) override { return m_animation.Save(stream); }

private:
    HalvenmarkResource::BakedLightmapAnimation m_animation;
};

// The save dialog of an action; false when cancelled or without a dialog.
bool ChooseSavePath(FXBase::FileDialog* dialog, const char* title, const char* filter, const char* pattern,
                    const char* extension, std::string& path)
{
    // Without a dialog there is no path to write to, so the calling bake stops before it renders
    // anything.
    if (!dialog)
        return false;
    FXBase::FileDialogRequest request;
    request.title = title;
    request.filters = {{filter, pattern}};
    request.defaultExtension = extension;
    // The file may be new, and the dialog is asked to confirm before an existing one is replaced.
    request.mustExist = false;
    request.overwritePrompt = true;
    // A confirmed dialog is not enough: an empty path or one longer than kMaxPathLength counts as
    // a cancel.
    return dialog->ChooseFileToSave(request, path) && !path.empty() &&
           path.size() <= FXBase::FileDialog::kMaxPathLength;
}

// Writes a value back into the property that gave it, when it was clamped.
void WriteBack(FXBase::Effect& wrapper, const char* name, int32_t& storage, int32_t value)
{
    // An unchanged value returns here, so ordinary updates do not touch the property.
    if (storage == value)
        return;
    // The field is set directly, so the caller reads the clamped value even if the property is not
    // found.
    storage = value;
    if (FXBase::Property* property = wrapper.FindProperty(kAttributes, name))
        property->SetValueString(std::to_string(value));
}

} // namespace LightingBakerDetail

FwdLightingBakerNode::FwdLightingBakerNode()
{
    using LightingBakerDetail::kAttributes;
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddResourceProperty(kAttributes, "Octree Shader", "0", &m_octreeShader);
    AddResourceProperty(kAttributes, "Path Tracer Shader", "0", &m_pathTracerShader);
    AddIntProperty(kAttributes, "Mode", "0", &m_mode);
    AddIntProperty(kAttributes, "Lighting Mode", "0", &m_lightingMode);
    AddIntProperty(kAttributes, "Num Ambient Occlusion Rays Per Pixel", "8", &m_numAmbientOcclusionRays);
    AddIntProperty(kAttributes, "Lightmap Width", "1024", &m_lightmapWidth);
    AddIntProperty(kAttributes, "Lightmap Height", "1024", &m_lightmapHeight);
    AddIntProperty(kAttributes, "Num Refinement Passes", "10", &m_numRefinementPasses);
    AddIntProperty(kAttributes, "Visualise Results", "1", &m_visualiseResults);
    // The value of this float is not used by the bakes; its keys are what BakeKeyframes walks to
    // find the times to render.
    AddFloatProperty(kAttributes, "Bake Keyframes", "0", &m_bakeKeyframes);
    AddFloatProperty(kAttributes, "Previous Frame Blend", "0", &m_previousFrameBlend);
    AddFloatProperty(kAttributes, "Emissive Surface Intensity Scale", "1", &m_emissiveSurfaceIntensityScale);
    SetName(kTypeName);
    SetColour(kNodeColour);
}

FwdLightingBakerNode::~FwdLightingBakerNode() = default;

Fwd::LightingBakeNode& FwdLightingBakerNode::Target(Scenegraph::BaseNode* given)
{
    return ChooseEngineNode<Fwd::LightingBakeNode>(given, m_node);
}

void FwdLightingBakerNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using LightingBakerDetail::WriteBack;
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::LightingBakeNode& node = Target(engineNode);
    // Clamping comes before the copies below, so the node and the document hold the same numbers,
    // and the casts to unsigned work on clamped values.
    WriteBack(*this, "Lightmap Width", m_lightmapWidth, int32_t(Fwd::LightingBakeNode::ClampLightmapSide(m_lightmapWidth)));
    WriteBack(*this, "Lightmap Height", m_lightmapHeight,
              int32_t(Fwd::LightingBakeNode::ClampLightmapSide(m_lightmapHeight)));
    WriteBack(*this, "Num Refinement Passes", m_numRefinementPasses,
              int32_t(Fwd::LightingBakeNode::ClampRefinementPasses(m_numRefinementPasses)));
    node.m_lightmapWidth = uint32_t(m_lightmapWidth);
    node.m_lightmapHeight = uint32_t(m_lightmapHeight);
    // A keyframe bake holds its own pass count while it renders its frames.
    node.m_numRefinementPasses = m_keyframeBake ? kKeyframeBakePasses : uint32_t(m_numRefinementPasses);
    // Without a "Shader" the built-in effect serves; the node takes it again
    // at its next submission.
    node.m_shader = ShaderInstanceOf(m_shader);
    node.SetOctreeShader(ShaderInstanceOf(m_octreeShader));
    node.SetPathTracerShader(ShaderInstanceOf(m_pathTracerShader));
    node.m_mode = m_mode;
    node.m_visualiseResults = m_visualiseResults != 0;
    node.m_pathTracer.m_lightingMode = m_lightingMode;
    node.m_pathTracer.m_numAmbientOcclusionRaysPerPixel = m_numAmbientOcclusionRays;
    // These two are bound as envelopes, so their keyframes take effect; the settings above are
    // copied at their current value.
    BindPropertyEnvelope(LightingBakerDetail::kAttributes, "Previous Frame Blend", 0, &node.m_previousFrameBlend);
    BindPropertyEnvelope(LightingBakerDetail::kAttributes, "Emissive Surface Intensity Scale", 0,
                         &node.m_emissiveSurfaceIntensityScale);
}

bool FwdLightingBakerNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (WrapperQueries::AnswerChoice(query, LightingBakerDetail::kChoices) ||
        WrapperQueries::AnswerSwitch(query, {"Visualise Results"}))
        return true;
    const std::string name = WrapperQueries::NameOf(query);
    // The three shader slots are checked together here because they accept the same resource
    // class.
    if (query.m_kind == FXBase::kQueryResourceClasses &&
        WrapperQueries::IsOneOf(name, {"Shader", "Octree Shader", "Path Tracer Shader"}))
    {
        query.m_resourceClassIds.push_back(WrapperQueries::kShaderResourceClassId);
        return true;
    }
    return FwdBaseModifier::QueryProperty(query);
}

void FwdLightingBakerNode::GetActions(std::vector<std::string>& actions)
{
    // RunAction compares against these same constants, so an action added here needs a branch
    // there.
    actions.push_back(kBakeSequenceAction);
    actions.push_back(kBakeFrameAction);
    actions.push_back(kBakeKeyframesAction);
}

void FwdLightingBakerNode::RunAction(const std::string& action, void* argument)
{
    // The cast is unchecked: the host must pass a pointer to exactly a FileDialog, or null.
    auto* dialog = static_cast<FXBase::FileDialog*>(argument);
    // Results are dropped because an action has no return value; callers that need them call the
    // bake methods directly. An unknown name does nothing.
    if (action == kBakeSequenceAction)
        (void)BakeSequence(dialog);
    else if (action == kBakeFrameAction)
        (void)BakeFrame(dialog);
    else if (action == kBakeKeyframesAction)
        (void)BakeKeyframes(dialog);
}

void FwdLightingBakerNode::RenderLayerAtTime(double time, double deltaSeconds, int32_t frameIndex)
{
    // Both multi-frame bakes render through this virtual method, so a subclass can replace the
    // rendering without changing their loops.
    RenderLayerForExport(GetLayer(), time, deltaSeconds, frameIndex);
}

// Returns one byte per pixel, row length being the node's lightmap width. The buffer is zeroed
// first and the copy's result ignored, so a failed copy still yields a map of the right size.
std::vector<uint8_t> FwdLightingBakerNode::CopyMap(Core::Matrix* matrix)
{
    // Before the first map, or in the vertex mode, the frame is black.
    std::vector<uint8_t> map(size_t(m_node.m_lightmapWidth) * m_node.m_lightmapHeight, 0);
    (void)m_node.CopyLightmapToMemory(map.data(), m_node.m_lightmapWidth, m_node.m_lightmapHeight, matrix);
    return map;
}

bool FwdLightingBakerNode::WriteLightmapTga(const std::string& path, const uint8_t* lightmap, uint32_t width,
                                            uint32_t height)
{
    // Three bytes per pixel: a 1024 x 1024 map needs 3,145,728 bytes. The size_t cast comes first
    // so that the product is not computed in 32 bits.
    std::vector<uint8_t> pixels(size_t(width) * height * 3);
    // Each grey value is repeated over its pixel's three channels: a value of 200 at index 2 fills
    // bytes 6, 7 and 8.
    for (size_t i = 0; i < size_t(width) * height; ++i)
        pixels[3 * i] = pixels[3 * i + 1] = pixels[3 * i + 2] = lightmap[i];
    // A disk file: the mounted project archive is no place to write to.
    auto file = std::make_unique<Core::FileStream>();
    if (!file->OpenForWrite(path, true))
        return false;
    const bool written = D3D11::TGALoader::WriteUncompressed(pixels.data(), width, height, *file);
    // Closed before the result is returned, whether or not the write succeeded.
    file->Close();
    return written;
}

std::string FwdLightingBakerNode::KeyframeFileName(const std::string& path, int32_t timelineTime)
{
    std::string drive, directory, name, extension;
    Core::SplitPath(path, drive, directory, name, extension);
    // Only the underscore and the time are added, so separators and the extension's dot must come
    // from the split parts. A file room.tga at time 250 becomes room_250.tga.
    return drive + directory + name + "_" + std::to_string(timelineTime) + extension;
}

bool FwdLightingBakerNode::BakeFrame(FXBase::FileDialog* dialog)
{
    std::string path;
    if (!LightingBakerDetail::ChooseSavePath(dialog, "Bake Image", "Image files (*.tga)", "*.tga", ".tga", path))
        return false;
    // Nothing is rendered here; the map saved is the one the node holds now. The null argument
    // means that no matrix is wanted.
    const std::vector<uint8_t> map = CopyMap(nullptr);
    return WriteLightmapTga(path, map.data(), m_node.m_lightmapWidth, m_node.m_lightmapHeight);
}

bool FwdLightingBakerNode::BakeKeyframes(FXBase::FileDialog* dialog)
{
    std::string path;
    if (!LightingBakerDetail::ChooseSavePath(dialog, "Bake Lightmap Animation", "Baked Lightmap Files (*.tga)",
                                             "*.tga", ".tga", path))
        return false;
    // Checked after the dialog, so a missing property or layer returns false with a path chosen
    // but no file written.
    FXBase::Property* keyed = FindProperty(LightingBakerDetail::kAttributes, "Bake Keyframes");
    if (!keyed || !GetLayer())
        return false;
    const Core::Keyframe* keys = keyed->GetKeyframes();
    // Starts true, so a property without keys reports success and writes no file.
    bool written = true;
    // While this is set, UpdateEngineNode keeps the fixed count; otherwise an update during a
    // render would put the property's own count back.
    m_keyframeBake = true;
    m_node.m_numRefinementPasses = kKeyframeBakePasses;
    for (uint32_t i = 0; keys && i < keys->GetNumKeys(); ++i)
    {
        const Core::KeyframeKey* key = keys->GetKey(i);
        if (!key)
            continue;
        // Key times are local to the node, while the render and the file name use timeline time.
        const int32_t time = GetTime().LocalToTimeline(key->GetFrame(), nullptr);
        // Keys are separate moments, not a running animation, so no time passes between them.
        RenderLayerAtTime(time, 0.0, int32_t(i));
        const std::vector<uint8_t> map = CopyMap(nullptr);
        // The write stands left of the && so that it runs even after an earlier failure; one bad
        // file makes the result false without stopping the rest.
        written = WriteLightmapTga(KeyframeFileName(path, time), map.data(), m_node.m_lightmapWidth,
                                   m_node.m_lightmapHeight) &&
                  written;
    }
    // The loop has no early exit, so the flag and the property's pass count are restored after
    // failed writes too.
    m_keyframeBake = false;
    m_node.m_numRefinementPasses = uint32_t(m_numRefinementPasses);
    return written;
}

bool FwdLightingBakerNode::BakeSequence(FXBase::FileDialog* dialog, LightmapAnimationRecorder* recorder)
{
    std::string path;
    if (!LightingBakerDetail::ChooseSavePath(dialog, "Bake Lightmap Animation",
                                             "Baked Lightmap Animation Files (*.bla)", "*.bla", ".bla", path))
        return false;
    LightingBakerDetail::AnimationRecorder animation;
    // A recorder passed in stays the caller's; the local one lives just for this call.
    LightmapAnimationRecorder& out = recorder ? *recorder : animation;
    out.BeginRecording(m_node.m_lightmapWidth, m_node.m_lightmapHeight, kSequenceFramesPerSecond);
    // The end is exclusive: from 0 to 25 the loop renders times 0, 10 and 20 as frames 0, 1 and 2.
    // The 64-bit counter keeps the last step from overflowing near the top of the 32-bit range.
    const int32_t start = GetTime().GetStartFrame(), end = GetTime().GetEndFrame();
    int32_t frame = 0;
    // Without time segments the start lies above the end: no frame.
    for (int64_t t = start; t < end; t += kSequenceStep, ++frame)
    {
        RenderLayerAtTime(double(t), kSequenceFrameSeconds, frame);
        // Filled by the same copy that fetches the map, so image and transform belong to the same
        // frame.
        Core::Matrix matrix;
        const std::vector<uint8_t> map = CopyMap(&matrix);
        out.AddFrame(map.data(), &matrix);
    }
    // Recording is closed before saving, and the file is opened only now, so the disk is untouched
    // while frames render.
    out.Finalise();
    auto file = std::make_unique<Core::FileStream>();
    if (!file->OpenForWrite(path, true))
        return false;
    const bool saved = out.Save(*file);
    file->Close();
    return saved;
}

} // namespace Halvenmark::FwdFX
