/*
 * Sends the voxel cone tracing settings from the document to an engine node. Option numbers and
 * counts are brought into range or converted on the way, switches are copied, and the float
 * settings are bound by property name. Several stored integers are choices from a list rather than
 * quantities, so the option tables, the constructor's defaults and the conversions in
 * UpdateEngineNode have to stay in agreement.
 */
#include "FwdFX/GlobalIllumination/FwdVoxelConeRaytraceNode.h"

#include <algorithm>
#include <cstdint>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

// The values run from 0 to 4 without a gap, the same limits that UpdateEngineNode clamps to. A new
// mode needs a new entry here and a higher limit there.
constexpr WrapperQueries::Option kModes[] = {{0, "Ambient Occlusion"},
                                             {1, "Ambient Occlusion * Colour"},
                                             {2, "Diffuse Bounce"},
                                             {3, "Diffuse And Reflection"},
                                             {4, "Reflection"}};
// The stored number is an option, and the text is the size it stands for. Each step doubles the
// size: 64, then 128, then 256.
constexpr WrapperQueries::Option kResolutions[] = {{0, "64"}, {1, "128"}, {2, "256"}};
constexpr WrapperQueries::Option kFormats[] = {{0, "8 bit"}, {1, "16 bit"}};
constexpr WrapperQueries::ChoiceProperty kConeChoices[] = {
    {"Mode", kModes}, {"Voxel Resolution", kResolutions}, {"Voxel Format", kFormats}};

} // namespace

FwdVoxelConeRaytraceNode::FwdVoxelConeRaytraceNode()
{
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddIntProperty(kAttributes, "Mode", "1", &m_mode);
    AddFloatProperty(kAttributes, "Brightness", "1", &m_brightness);
    AddFloatProperty(kAttributes, "Point Brightness", "1", &m_pointBrightness);
    AddFloatProperty(kAttributes, "Diffuse Brightness", "1", &m_diffuseBrightness);
    AddFloatProperty(kAttributes, "Reflection Brightness", "1", &m_reflectionBrightness);
    AddFloatProperty(kAttributes, "Envmap Brightness", "1", &m_envmapBrightness);
    AddFloatProperty(kAttributes, "Cone Radius", "0.4", &m_coneRadius);
    AddFloatProperty(kAttributes, "Max Ray Distance", "1", &m_maxRayDistance);
    AddFloatProperty(kAttributes, "Ray Start Offset", "4", &m_rayStartOffset);
    AddFloatProperty(kAttributes, "Distance Intensity Boost", "0.1", &m_distanceIntensityBoost);
    AddFloatProperty(kAttributes, "Min Roughness", "0", &m_minRoughness);
    AddFloatProperty(kAttributes, "Max Roughness", "1", &m_maxRoughness);
    AddIntProperty(kAttributes, "Reflection Max Steps", "90", &m_reflectionMaxSteps);
    // The default is an option number, so "2" means a resolution of 256, not 2. In the same way
    // the "1" of the next property selects 16 bit.
    AddIntProperty(kAttributes, "Voxel Resolution", "2", &m_voxelResolution);
    AddIntProperty(kAttributes, "Voxel Format", "1", &m_voxelFormat);
    AddIntProperty(kAttributes, "Dynamic", "1", &m_dynamic);
    AddIntProperty(kAttributes, "Antialias Point Cache", "1", &m_antialiasPointCache);
    AddIntProperty(kAttributes, "View Voxels", "0", &m_viewVoxels);
    AddIntProperty(kAttributes, "Show Mip Level", "0", &m_showMipLevel);
    AddIntProperty(kAttributes, "Show Axis", "0", &m_showAxis);
    SetName(kTypeName);
    SetColour(kNodeColour);
}

FwdVoxelConeRaytraceNode::~FwdVoxelConeRaytraceNode() = default;

void FwdVoxelConeRaytraceNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    // As the update may be given a node of its own to fill, all the settings below go to the
    // chosen node and not directly to m_node.
    Fwd::VoxelConeRaytraceNode& node = ChooseEngineNode(engineNode, kEngineCode, m_node);
    // Without a "Shader" the built-in effect serves from the next submission.
    node.m_activeShader = ShaderInstanceOf(m_shader);
    // A stored 7 becomes 4 and a stored -1 becomes 0, so the node receives only modes that the
    // list offers.
    node.m_mode = std::clamp(m_mode, 0, 4);
    // A step count below 0 from a project is held at 0; the node holds the
    // count to 10..256 when it binds its parameters.
    node.m_glossyConeMaxSteps = uint32_t(std::max(m_reflectionMaxSteps, 0));
    // Values past the option lists would ask for 512^3 voxels and more, or
    // shift by 32: they are held to the options.
    node.m_gridResolution = Fwd::VoxelConeRaytraceNode::GridResolutionForOption(m_voxelResolution);
    // The option number serves directly as the switch: 0 stands for 8 bit and 1 for 16 bit.
    // Reordering kFormats or adding to it would change what the node is told.
    node.m_sixteenBitPointVoxels = m_voxelFormat;
    node.m_dynamic = m_dynamic;
    node.m_antialiasPointCache = m_antialiasPointCache;
    node.m_viewVoxels = m_viewVoxels;
    // The limits come from the engine class, which keeps them in one place; the document member
    // keeps the number entered.
    node.m_showMipLevel = Fwd::VoxelConeRaytraceNode::ClampShowMipLevel(m_showMipLevel);
    // Held at 0 before it turns unsigned, since -1 would otherwise arrive as 4294967295.
    node.m_showAxis = uint32_t(std::max(m_showAxis, 0));
    // From here on the values are tied by name and address instead of being assigned. A float
    // added to the constructor needs a line here as well, or the engine node never receives it.
    BindPropertyEnvelope(kAttributes, "Envmap Brightness", 0, &node.m_envmapBrightness);
    BindPropertyEnvelope(kAttributes, "Brightness", 0, &node.m_brightness);
    BindPropertyEnvelope(kAttributes, "Point Brightness", 0, &node.m_pointBrightness);
    BindPropertyEnvelope(kAttributes, "Diffuse Brightness", 0, &node.m_diffuseBrightness);
    BindPropertyEnvelope(kAttributes, "Reflection Brightness", 0, &node.m_reflectionBrightness);
    BindPropertyEnvelope(kAttributes, "Cone Radius", 0, &node.m_coneRadius);
    BindPropertyEnvelope(kAttributes, "Max Ray Distance", 0, &node.m_maxRayDistance);
    BindPropertyEnvelope(kAttributes, "Ray Start Offset", 0, &node.m_rayStartOffset);
    BindPropertyEnvelope(kAttributes, "Distance Intensity Boost", 0, &node.m_distanceIntensityBoost);
    BindPropertyEnvelope(kAttributes, "Min Roughness", 0, &node.m_minRoughness);
    BindPropertyEnvelope(kAttributes, "Max Roughness", 0, &node.m_maxRoughness);
}

bool FwdVoxelConeRaytraceNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // "Show Mip Level" and "Show Axis" are left out of the switches because they carry numbers,
    // not just on or off; questions about them pass to the base.
    if (WrapperQueries::AnswerShaderClass(query) || WrapperQueries::AnswerChoice(query, kConeChoices) ||
        WrapperQueries::AnswerSwitch(query, {"Dynamic", "Antialias Point Cache", "View Voxels"}))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
