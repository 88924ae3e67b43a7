/*
 * Exposes the marching cubes meshing root as a document node and bakes its animation to a file.
 * UpdateEngineNode carries the stored properties to the engine node: shaders as instances,
 * animatable floats as envelopes and the remaining settings as plain copies. The bake action runs
 * through BakeSequence, which checks the grid, asks for a path, has RecordBake render and capture
 * the layer into memory, and then writes the bytes out. Engine access goes through Target, since
 * the node to fill may be another than m_node.
 */
#include "FwdFX/Meshing/FwdMarchingCubesMeshingNode.h"

#include "Base/LogMessage.h"
#include "Core/File/FileStream.h"
#include "Core/File/MemStream.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/FileDialog.h"
#include "Fwd/Meshing/MarchingCubesMeshingNodeBake.h"
#include "Fwd/Meshing/SurfaceNetBakeRecorder.h"
#include "Fwd/Render/RenderContext.h"
#include "FwdFX/ExportLayerRendering.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Meshing/MeshingWrapperSupport.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"
#include "Resource/BakedSurfaceNet.h"

namespace Halvenmark::FwdFX {

namespace MarchingCubesWrapperDetail {

using WrapperQueries::Option;

// The option value is the side itself, not an index, in steps of 32 from 64 to 256. The three grid
// properties share this list.
constexpr Option kGridSides[] = {{64, "64"},   {96, "96"},   {128, "128"}, {160, "160"},
                                 {192, "192"}, {224, "224"}, {256, "256"}};
constexpr Option kMeshGenerationMethods[] = {
    {0, "Marching Cubes"}, {1, "Surface Nets"}, {2, "Sparse Octree Surface Nets"}};

constexpr WrapperQueries::ChoiceProperty kChoices[] = {
    {"Tessellation Enabled", WrapperQueries::kNoYes},
    {"Colours Enabled", WrapperQueries::kNoYes},
    {"Grid Width", kGridSides},
    {"Grid Height", kGridSides},
    {"Grid Depth", kGridSides},
    {"Mesh Generation Method", kMeshGenerationMethods},
};

// Animatable floats and the engine envelope each drives; the collapse noise
// scale keeps the engine's longer name.
constexpr const char* kAttributes = FwdMarchingCubesMeshingNode::kAttributesGroup;
constexpr const char* kCollapsing = FwdMarchingCubesMeshingNode::kCollapsingGroup;

// A binding finds its property by group and name, so both must match the constructor's
// declarations. A float declared there without a row here would never reach the engine node
// through this table.
constexpr MeshingWrappers::GroupedEnvelopeBinding<Fwd::MarchingCubesMeshingNode> kEnvelopeBindings[] = {
    {kAttributes, "Smoothing Iterations", &Fwd::MarchingCubesMeshingNode::m_smoothingIterations},
    {kAttributes, "Normal Smoothing", &Fwd::MarchingCubesMeshingNode::m_normalSmoothing},
    {kAttributes, "Relax Iterations", &Fwd::MarchingCubesMeshingNode::m_relaxIterations},
    {kAttributes, "Previous Frame Feedback", &Fwd::MarchingCubesMeshingNode::m_previousFrameFeedback},
    {kAttributes, "Visible", &Fwd::MarchingCubesMeshingNode::m_visible},
    {kAttributes, "Max Tessellation Factor", &Fwd::MarchingCubesMeshingNode::m_maxTessellationFactor},
    {kCollapsing, "Collapse Edge Iterations", &Fwd::MarchingCubesMeshingNode::m_collapseEdgeIterations},
    {kCollapsing, "Max Collapse Edge Length", &Fwd::MarchingCubesMeshingNode::m_maxCollapseEdgeLength},
    {kCollapsing, "Collapse Weight Noise Scale", &Fwd::MarchingCubesMeshingNode::m_collapseWeightingNoiseScale},
};

} // namespace MarchingCubesWrapperDetail

// The default texts repeat the header's member initialisers, such as "128" for a grid side; change
// the two together.
FwdMarchingCubesMeshingNode::FwdMarchingCubesMeshingNode()
{
    SetColour(kNodeColour);
    AddResourceProperty(kAttributesGroup, "Shader", "0", &m_shader);
    AddResourceProperty(kAttributesGroup, "Marching Cubes Shader", "0", &m_marchingCubesShader);
    AddResourceProperty(kAttributesGroup, "Lighting Shader", "0", &m_lightingShader);
    AddIntProperty(kAttributesGroup, "Grid Width", "128", &m_gridWidth);
    AddIntProperty(kAttributesGroup, "Grid Height", "128", &m_gridHeight);
    AddIntProperty(kAttributesGroup, "Grid Depth", "128", &m_gridDepth);
    AddFloatProperty(kAttributesGroup, "Smoothing Iterations", "0", &m_smoothingIterations);
    AddFloatProperty(kAttributesGroup, "Normal Smoothing", "1", &m_normalSmoothing);
    AddIntProperty(kAttributesGroup, "Subdivision Iterations", "0", &m_subdivisionIterations);
    AddIntProperty(kAttributesGroup, "Mesh Generation Method", "0", &m_meshGenerationMethod);
    AddIntProperty(kAttributesGroup, "Optimise Field Generation", "1", &m_optimiseFieldGeneration);
    AddFloatProperty(kAttributesGroup, "Relax Iterations", "0", &m_relaxIterations);
    AddFloatProperty(kAttributesGroup, "Previous Frame Feedback", "0", &m_previousFrameFeedback);
    AddFloatProperty(kAttributesGroup, "Visible", "1.0", &m_visible);
    AddIntProperty(kAttributesGroup, "Tessellation Enabled", "0", &m_tessellationEnabled);
    AddFloatProperty(kAttributesGroup, "Max Tessellation Factor", "1", &m_maxTessellationFactor);
    AddFloatProperty(kCollapsingGroup, "Collapse Edge Iterations", "0", &m_collapseEdgeIterations);
    AddFloatProperty(kCollapsingGroup, "Max Collapse Edge Length", "1", &m_maxCollapseEdgeLength);
    AddFloatProperty(kCollapsingGroup, "Collapse Weight Noise Scale", "20", &m_collapseWeightNoiseScale);
    // The material group declares its own properties, while "Colours Enabled" joins the same group
    // but is stored in this node and reaches the engine through CopyMembers.
    m_material.AddProperties(this, kMaterialGroup, nullptr, nullptr);
    AddIntProperty(kMaterialGroup, "Colours Enabled", "0", &m_coloursEnabled);
    SetName("Marching Cubes Meshing");
}

FwdMarchingCubesMeshingNode::~FwdMarchingCubesMeshingNode() = default;

Fwd::MarchingCubesMeshingNode& FwdMarchingCubesMeshingNode::Target(Scenegraph::BaseNode* given)
{
    return FwdBaseModifier::ChooseEngineNode(given, m_node);
}

// Every write goes to the node chosen by Target, not straight to m_node, so a node passed in by
// the caller gets the complete set: shaders, material, envelopes and plain settings.
void FwdMarchingCubesMeshingNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::MarchingCubesMeshingNode& node = Target(engineNode);
    // An empty "Shader" leaves the template to the node's built-in one.
    node.m_shader = ShaderInstanceOf(m_shader);
    node.m_marchingCubesShader = ShaderInstanceOf(m_marchingCubesShader);
    node.m_lightingShader = ShaderInstanceOf(m_lightingShader);
    m_material.UpdateEnvelopes(this, &node.m_material);
    BindEnvelopes(node);
    CopyMembers(node);
}

void FwdMarchingCubesMeshingNode::BindEnvelopes(Fwd::MarchingCubesMeshingNode& node)
{
    MeshingWrappers::BindEnvelopes(*this, node, MarchingCubesWrapperDetail::kEnvelopeBindings);
}

// These settings have no envelope: an edited value reaches the engine node at the next
// UpdateEngineNode. The grid sides pass through GridSide first, and the meshing method goes
// through a setter instead of a member.
void FwdMarchingCubesMeshingNode::CopyMembers(Fwd::MarchingCubesMeshingNode& node) const
{
    using MeshingWrappers::GridSide;
    node.m_gridWidth = GridSide(m_gridWidth);
    node.m_gridHeight = GridSide(m_gridHeight);
    node.m_gridDepth = GridSide(m_gridDepth);
    node.m_subdivisionIterations = m_subdivisionIterations;
    node.m_optimiseFieldGeneration = m_optimiseFieldGeneration;
    node.m_tessellationEnabled = m_tessellationEnabled;
    node.m_coloursEnabled = m_coloursEnabled;
    node.SetMeshGenerationMethod(m_meshGenerationMethod);
}

void FwdMarchingCubesMeshingNode::HandleEvent(FXBase::Event* event)
{
    // The base hands an out-of-range event to the engine node, which resets
    // its state (the fields and meshes it keeps from frame to frame).
    UpdateEnvelopes(0.0f, 0.0f);
    FwdBaseNode::HandleEvent(event);
}

void FwdMarchingCubesMeshingNode::OnPropertyChanged(FXBase::Property* property)
{
    m_material.OnPropertyChanged(property);
    FwdBaseNode::OnPropertyChanged(property);
}

// The first helper to recognise the query ends the search, so the base sees only what the material
// group, the choice table, the switch and the shader classes have left unanswered.
bool FwdMarchingCubesMeshingNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (m_material.QueryProperty(query))
        return true;
    if (WrapperQueries::AnswerChoice(query, MarchingCubesWrapperDetail::kChoices))
        return true;
    if (WrapperQueries::AnswerSwitch(query, {"Optimise Field Generation"}))
        return true;
    if (MeshingWrappers::AnswerTemplateShaderClasses(query))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

void FwdMarchingCubesMeshingNode::GetActions(std::vector<std::string>& actions)
{
    actions.push_back(kBakeAction);
}

void FwdMarchingCubesMeshingNode::RunAction(const std::string& action, void* /*ownerWindow*/)
{
    // The name is compared with the one GetActions offers; any other action is ignored here.
    if (action != kBakeAction)
        return;
    // Stands in when no dialog is set, so that BakeSequence stops at the path question, before
    // anything is rendered. It lives on the stack, which is enough because BakeSequence finishes
    // within this call.
    FXBase::CancellingFileDialog cancelling;
    (void)BakeSequence(m_fileDialog ? m_fileDialog : &cancelling);
}

bool FwdMarchingCubesMeshingNode::AskBakePath(FXBase::FileDialog* dialog, std::string& path) const
{
    if (!dialog)
        return false;
    FXBase::FileDialogRequest request;
    request.title = "Bake Meshing Animation";
    request.filters = {{"Baked Meshing Animation Files (*.mba)", "*.mba"}};
    request.defaultExtension = ".mba";
    request.mustExist = false;
    request.overwritePrompt = true;
    // The path is looked at only after the dialog has returned true. An empty path or one longer
    // than kMaxPathLength counts as no choice.
    return dialog->ChooseFileToSave(request, path) && !path.empty() &&
           path.size() <= FXBase::FileDialog::kMaxPathLength;
}

bool FwdMarchingCubesMeshingNode::FitsBake()
{
    // The baked words hold 8 bits per cell coordinate: a larger grid would
    // come back with wrapped cells.
    uint32_t width = 0, height = 0, depth = 0;
    // Asks the engine node for the size it really uses instead of testing the grid properties,
    // which CopyMembers adjusts on the way.
    Target(GetEffectiveEngineNode()).EffectiveGridSize(width, height, depth);
    if (Fwd::SurfaceNetBakeRecorder::FitsPackedWords(width, height, depth))
        return true;
    HM_WARNING() << kBakeAction << ": a " << width << " x " << height << " x " << depth
                 << " grid does not fit a baked meshing animation, which holds at most "
                 << Fwd::SurfaceNetBakeRecorder::kMaxGridSide << " cells per side; nothing baked";
    return false;
}

// For a range of 0 to 100, steps 0 to 59 are rendered and step 60 falls on 100, which ends the
// loop. Steps 0, 4, 8 and so on to 56 are captured, giving 15 frames for that second, in agreement
// with kBakeFrameRate. The three bake constants must therefore change together. A range whose end
// is not after its start renders nothing.
bool FwdMarchingCubesMeshingNode::RecordBake(HalvenmarkResource::BakedSurfaceNet& record, const LayerStep& step)
{
    // Checked here as well as in BakeSequence, because this method can be called directly.
    if (!FitsBake())
        return false;
    const LayerStep render = step ? step : [this](double time, double deltaSeconds, int32_t frameIndex) {
        RenderLayerForExport(GetLayer(), time, deltaSeconds, frameIndex);
    };
    Fwd::MarchingCubesMeshingNode& node = Target(GetEffectiveEngineNode());
    const double start = GetTime().GetStartFrame();
    const double end = GetTime().GetEndFrame();
    Fwd::SurfaceNetBakeRecorder recorder;
    Fwd::RenderContext ctx;
    for (int32_t i = 0;; ++i)
    {
        // Multiplied before dividing, so that step 60 lands on the second.
        const double time = start + double(i) * 100.0 / kBakeStepsPerSecond;
        // The end is exclusive: a step that lands exactly on it is not rendered.
        if (time >= end)
            break;
        // The units differ: the time is in hundredths of a second, the step length in seconds.
        // Steps between captures are rendered too, so that state kept from frame to frame advances
        // at the full 60 steps a second.
        render(time, 1.0 / kBakeStepsPerSecond, i);
        if (i % kBakeCaptureInterval == 0)
            (void)Fwd::CaptureBakeFrame(node, ctx, recorder);
    }
    // Comes after the last capture and before the record is built from the captured frames.
    recorder.ReadBackAll();
    return recorder.BuildBakedRecord(record, kBakeFrameRate);
}

bool FwdMarchingCubesMeshingNode::BakeSequence(FXBase::FileDialog* dialog, const LayerStep& step)
{
    std::string path;
    // The grid is tested before the dialog opens, so nobody is asked for a path that could not be
    // used.
    if (!FitsBake() || !AskBakePath(dialog, path))
        return false;
    HalvenmarkResource::BakedSurfaceNet record;
    Core::MemStream bytes;
    // The file is opened only once the record is in memory, so a failed
    // write leaves an earlier file of that name as it was.
    if (!RecordBake(record, step) || !record.Save(bytes))
    {
        HM_WARNING() << kBakeAction << ": " << path << " was not written";
        return false;
    }
    Core::FileStream file;
    if (!file.OpenForWrite(path, true))
    {
        HM_WARNING() << kBakeAction << ": unable to open " << path << " for writing";
        return false;
    }
    // A short write counts as a failure. The file is closed in either case before the result is
    // reported.
    const bool written = file.Write(bytes.GetData(), bytes.GetSize()) == bytes.GetSize();
    file.Close();
    if (!written)
        HM_WARNING() << kBakeAction << ": " << path << " was not written in full";
    return written;
}

} // namespace Halvenmark::FwdFX
