/*
 * Exposes the trail renderer's settings as properties, feeds them to the engine's trail node and
 * tells the editor how to present them. Float settings are bound as envelopes through a name
 * table, while modes, counts and switches are copied as integers on each update. An embedded
 * material group registers its own properties and fills its own block in the node. Queries about
 * properties outside the material group are tried here first, then by the material group and
 * finally by the base class. The primitive type and fade mode also decide which properties are
 * enabled.
 */
#include "FwdFX/Particles/Renderers/FwdParticleGPUTrailRenderNode.h"

#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Particles/Renderers/ParticleRendererWrapperSupport.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;
using WrapperQueries::kMaterial;
using WrapperQueries::kRendering;
using WrapperQueries::Option;

// Shared by the binding table and the constructor, so that both name the same group.
constexpr const char* kTrailProperties = "Trail Properties";

// The number is the value kept in m_primitiveType, not a position in the list: there is no 2, so
// the third entry stores 3. The engine receives this number unchanged, so renumbering the list
// would select a different primitive.
constexpr Option kPrimitiveTypes[] = {
    {0, "Lines"}, {1, "Thick Lines"}, {3, "Thick Lines (Simplified)"}, {4, "Extruded Geometry"}};
// These numbers are compared directly in the kQueryFlag12 case of QueryProperty, where 0 enables
// "Trail Decay", 1 "Trail Fade Length" and 2 "Trail Fade Age". Change both together.
constexpr Option kFadeModes[] = {{0, "Time"}, {1, "Length"}, {2, "Age"}};

// A row's group and property name must match the AddFloatProperty call in the constructor. A new
// float setting needs a row here as well, because UpdateEngineNode does not copy float members
// itself.
constexpr EnvelopeBinding kTrailRenderBindings[] = {
    {kRendering, "Particle Alpha", 0, "Particle Alpha"},
    {kRendering, "Sort Key Value", 0, "Sort Key Value"},
    {kRendering, "Depth Bias", 0, "Depth Bias"},
    {kTrailProperties, "Control Point Time Spacing", 0, "Control Point Time Spacing"},
    {kTrailProperties, "Trail Decay", 0, "Trail Decay"},
    {kTrailProperties, "Trail Fade Length", 0, "Trail Fade Length"},
    {kTrailProperties, "Trail Fade Age", 0, "Trail Fade Age"},
    {kTrailProperties, "Trail Fade Range", 0, "Trail Fade Range"},
    {kTrailProperties, "Particle Use Amount", 0, "Particle Use Amount"},
    {kRendering, "Line Thickness", 0, "Line Thickness"},
    {kRendering, "Thickness Randomness", 0, "Thickness Randomness"},
    {kRendering, "Line Softness", 0, "Line Softness"},
    {kRendering, "Luminance", 0, "Luminance"},
    {kRendering, "Luminance Randomness", 0, "Luminance Randomness"},
};

} // namespace

FwdParticleGPUTrailRenderNode::FwdParticleGPUTrailRenderNode()
{
    SetColour(kNodeColour);
    // Each call ties a property to a member by address, which is why UpdateEngineNode can read the
    // current settings straight from the fields.
    AddFloatProperty(kRendering, "Particle Alpha", "1.0", &m_particleAlpha);
    AddIntProperty(kRendering, "Blend Mode", "0", &m_blendMode);
    AddIntProperty(kRendering, "Primitive Type", "1", &m_primitiveType);
    AddFloatProperty(kRendering, "Line Thickness", "1.0", &m_lineThickness);
    AddFloatProperty(kRendering, "Thickness Randomness", "0", &m_thicknessRandomness);
    AddFloatProperty(kRendering, "Line Softness", "1.0", &m_lineSoftness);
    AddFloatProperty(kRendering, "Luminance", "1.0", &m_luminance);
    AddFloatProperty(kRendering, "Luminance Randomness", "0.0", &m_luminanceRandomness);
    AddFloatProperty(kRendering, "Sort Key Value", "0", &m_sortKeyValue);
    AddFloatProperty(kRendering, "Depth Bias", "0", &m_depthBias);
    AddIntProperty(kRendering, "Cast Shadows", "0", &m_castShadows);
    AddIntProperty(kRendering, "Sort Particles", "0", &m_sortParticles);
    AddResourceProperty(kRendering, "Shader", "0", &m_shader);
    AddFloatProperty(kTrailProperties, "Control Point Time Spacing", "0", &m_controlPointTimeSpacing);
    AddIntProperty(kTrailProperties, "Trail Fade Mode", "0", &m_trailFadeMode);
    // Not the engine's own 0, which fades every point but the newest at
    // once: a new trail renderer would draw nothing.
    AddFloatProperty(kTrailProperties, "Trail Decay", "0.5", &m_trailDecay);
    // Length and age are registered whatever the fade mode is. Changing the mode only changes
    // which one is enabled, so the value of the other is kept.
    AddFloatProperty(kTrailProperties, "Trail Fade Length", "2.0", &m_trailFadeLength);
    AddFloatProperty(kTrailProperties, "Trail Fade Age", "2.0", &m_trailFadeAge);
    AddFloatProperty(kTrailProperties, "Trail Fade Range", "0.2", &m_trailFadeRange);
    AddIntProperty(kTrailProperties, "Num Trail Vertices", "32", &m_numTrailVertices);
    AddFloatProperty(kTrailProperties, "Particle Use Amount", "1.0", &m_particleUseAmount);
    AddIntProperty(kTrailProperties, "Num Radial Segments", "4", &m_numRadialSegments);
    AddGroupAlias(kTrailProperties, kAttributes);
    AddGroupAlias(kRendering, kAttributes);
    // An on or off value given under this second name still reads correctly, since 0 is "Lines"
    // and 1 is "Thick Lines" in kPrimitiveTypes.
    AddPropertyAlias(kRendering, "Primitive Type", "Thick Lines");
    // The material gets a group of its own, and QueryProperty relies on that group to tell its
    // properties from the trail's.
    m_material.AddProperties(this, kMaterial, nullptr, nullptr);
    SetName(GetNodeTypeName());
}

FwdParticleGPUTrailRenderNode::~FwdParticleGPUTrailRenderNode() = default;

void FwdParticleGPUTrailRenderNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    // Everything below writes to the node returned here, not to m_node directly, because the
    // caller may have passed in another engine node.
    Fwd::ParticleGPUTrailRenderNode& node = ChooseEngineNode(engineNode, m_node);
    // An empty or failed shader leaves the renderer its built-in effect.
    node.m_userShader = ParticleRendererWrappers::CompiledShader(m_shader);
    // Covers the float settings, which is why members such as m_lineThickness are not read
    // anywhere in this method.
    BindNamedEnvelopes(*this, node, kTrailRenderBindings);
    node.m_primitiveType = m_primitiveType;
    node.m_castShadows = m_castShadows ? 1 : 0;
    node.m_sortParticles = m_sortParticles ? 1 : 0;
    node.m_blendMode = m_blendMode;
    node.m_numRadialSegments = m_numRadialSegments;
    node.m_trailFadeMode = m_trailFadeMode;
    node.m_numTrailVertices = m_numTrailVertices;
    // Done for every primitive type, so the material block is already filled when the type changes
    // to extruded geometry.
    m_material.UpdateEnvelopes(this, &node.m_materialBlock);
}

bool FwdParticleGPUTrailRenderNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // A query may arrive without a property. The name is then empty and equals none of the names
    // compared below.
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    // Testing the group as well as the name keeps a material property that happens to share a name
    // with a trail property from getting the trail's answer.
    const bool inMaterial = query.m_property && WrapperQueries::InGroup(*query.m_property, kMaterial);
    const bool extruded = m_primitiveType == Fwd::ParticleGPUTrailRenderNode::kExtrudedGeometry;
    if (!inMaterial)
    {
        // In each case a name that is not handled breaks out of the switch and goes on to the
        // material group and the base class, while a handled one returns true at once.
        switch (query.m_kind)
        {
        case FXBase::kQueryOptions:
            if (name == "Blend Mode")
                WrapperQueries::AppendOptions(query, ParticleRendererWrappers::kLineBlendModes);
            else if (name == "Primitive Type")
                WrapperQueries::AppendOptions(query, kPrimitiveTypes);
            else if (name == "Trail Fade Mode")
                WrapperQueries::AppendOptions(query, kFadeModes);
            else if (name == "Sort Particles" || name == "Cast Shadows")
                WrapperQueries::AppendOptions(query, WrapperQueries::kNoYes);
            else
                break;
            return true;
        case FXBase::kQueryWidget:
            if (WrapperQueries::IsOneOf(name, {"Blend Mode", "Primitive Type", "Trail Fade Mode"}))
                query.m_widget = FXBase::kWidgetChoice;
            else if (name == "Sort Particles" || name == "Cast Shadows")
                query.m_widget = WrapperQueries::kWidgetSwitch;
            else
                break;
            return true;
        // With fade mode 1, "Trail Fade Length" is enabled while "Trail Decay" and "Trail Fade
        // Age" are disabled. "Blend Mode" depends on the primitive type instead and is disabled
        // for extruded geometry. "Trail Fade Range" is not decided here, whatever the mode.
        case FXBase::kQueryFlag12:
            if (name == "Trail Decay")
                query.m_kind12Flag = m_trailFadeMode == 0;
            else if (name == "Trail Fade Length")
                query.m_kind12Flag = m_trailFadeMode == 1;
            else if (name == "Trail Fade Age")
                query.m_kind12Flag = m_trailFadeMode == 2;
            else if (name == "Blend Mode")
                query.m_kind12Flag = !extruded;
            else
                break;
            return true;
        case FXBase::kQueryExposable:
            // The test is inverted: other names leave the switch, and just these two are marked as
            // not exposable.
            if (name != "Num Trail Vertices" && name != "Primitive Type")
                break;
            query.m_kind15Flag = false;
            return true;
        case FXBase::kQueryResourceClasses:
            if (!WrapperQueries::AppendShaderClass(query, name))
                break;
            return true;
        default:
            break;
        }
    }
    else if (query.m_kind == FXBase::kQueryFlag12 && !extruded)
    {
        // Only extruded geometry is drawn with the material; the material
        // group answers every enabled query itself, so this is asked first.
        query.m_kind12Flag = false;
        return true;
    }
    // Also reached by trail queries that the switch left unanswered, so the material group sees
    // them before the base class does.
    if (m_material.QueryProperty(query))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
