/*
 * Passes the path tracer's document settings to an engine node, partly to the node and partly to
 * the tracer it contains. Lighting mode and ray count belong to the inner tracer, while refinement
 * and blending belong to the node. QueryProperty handles the two choice lists with a helper but
 * answers the two shader properties and one dependent flag itself.
 */
#include "FwdFX/GlobalIllumination/FwdViewportPathTracerNode.h"

#include <algorithm>
#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;
using WrapperQueries::Option;

// The number is the stored value, not the position in the list. There is no entry for 2, so
// picking the third line, "Final Gathering", stores 3.
constexpr Option kLightingModes[] = {{0, "Bidirectional Path Trace"},
                                     {1, "Ambient Occlusion"},
                                     {3, "Final Gathering"},
                                     {4, "Path Trace to Skybox"}};
constexpr Option kRefinementModes[] = {{0, "Infinite - Continuously Refine"},
                                       {1, "Fixed Iteration Count"},
                                       {2, "Fixed Iterations Then Reset"}};
constexpr WrapperQueries::ChoiceProperty kChoices[] = {{"Lighting Mode", kLightingModes},
                                                       {"Refinement Mode", kRefinementModes}};

// Counts below 0 mean none.
uint32_t Count(int32_t value)
{
    // The maximum comes before the conversion, so -1 gives 0 and not 4294967295, while 100 stays
    // 100.
    return uint32_t(std::max(value, 0));
}

} // namespace

FwdViewportPathTracerNode::FwdViewportPathTracerNode()
{
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddResourceProperty(kAttributes, "Path Tracer Shader", "0", &m_pathTracerShader);
    AddIntProperty(kAttributes, "Lighting Mode", "0", &m_lightingMode);
    AddIntProperty(kAttributes, "Num Rays Per Pixel", "2", &m_numRaysPerPixel);
    AddIntProperty(kAttributes, "Refinement Mode", "0", &m_refinementMode);
    AddIntProperty(kAttributes, "Max Refinement Iterations", "100", &m_maxRefinementIterations);
    AddIntProperty(kAttributes, "Min Visible Refinement Iterations", "0", &m_minVisibleRefinementIterations);
    AddFloatProperty(kAttributes, "Direct Illumination Scale", "1", &m_directIlluminationScale);
    AddFloatProperty(kAttributes, "Indirect Illumination Scale", "1", &m_indirectIlluminationScale);
    AddFloatProperty(kAttributes, "Previous Frame Blend", "0", &m_previousFrameBlend);
    AddFloatProperty(kAttributes, "Emissive Surface Intensity Scale", "1", &m_emissiveSurfaceIntensityScale);
    SetName(kTypeName);
    SetColour(kNodeColour);
}

FwdViewportPathTracerNode::~FwdViewportPathTracerNode() = default;

Fwd::ViewportPathTracerNode& FwdViewportPathTracerNode::Target(Scenegraph::BaseNode* given)
{
    // No type id is passed here, unlike the calls in other wrappers; m_node is the wrapper's own
    // engine node.
    return ChooseEngineNode<Fwd::ViewportPathTracerNode>(given, m_node);
}

void FwdViewportPathTracerNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::ViewportPathTracerNode& node = Target(engineNode);
    // Without a "Shader" the built-in effect serves; the node takes it again
    // at its next submission.
    node.m_shader = ShaderInstanceOf(m_shader);
    // Set through a method of the node, not assigned like the shader above, and called on each
    // update whether or not a resource is chosen.
    node.SetPathTracerShader(ShaderInstanceOf(m_pathTracerShader));
    node.m_pathTracer.m_lightingMode = m_lightingMode;
    // The property has a general name, but its value goes to the tracer's count of ambient
    // occlusion rays.
    node.m_pathTracer.m_numAmbientOcclusionRaysPerPixel = m_numRaysPerPixel;
    // A negative mode ends up as 0, which is the mode that refines without end.
    node.m_refinementMode = Count(m_refinementMode);
    // With the default of 100 the node receives 100 even in mode 0; the mode is sent separately
    // and the number is not changed to suit it.
    node.m_maxRefinementIterations = Count(m_maxRefinementIterations);
    node.m_minVisibleRefinementIterations = Count(m_minVisibleRefinementIterations);
    BindPropertyEnvelope(kAttributes, "Previous Frame Blend", 0, &node.m_previousFrameBlend);
    BindPropertyEnvelope(kAttributes, "Emissive Surface Intensity Scale", 0, &node.m_emissiveSurfaceIntensityScale);
    BindPropertyEnvelope(kAttributes, "Direct Illumination Scale", 0, &node.m_directIlluminationScale);
    BindPropertyEnvelope(kAttributes, "Indirect Illumination Scale", 0, &node.m_indirectIlluminationScale);
}

bool FwdViewportPathTracerNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (WrapperQueries::AnswerChoice(query, kChoices))
        return true;
    // Fetched once, because both tests below compare it.
    const std::string name = WrapperQueries::NameOf(query);
    // Both the kind of query and the name must match, so another kind of question about "Shader"
    // goes on to the base.
    if (query.m_kind == FXBase::kQueryResourceClasses && (name == "Shader" || name == "Path Tracer Shader"))
    {
        // The class id is added to the query's list, leaving entries already there in place.
        query.m_resourceClassIds.push_back(WrapperQueries::kShaderResourceClassId);
        return true;
    }
    // The maximum means nothing while refinement goes on for ever.
    if (query.m_kind == FXBase::kQueryFlag12 && name == "Max Refinement Iterations")
    {
        // The flag is false in mode 0 and true in modes 1 and 2. It is read from the current
        // member, so the answer follows the mode without an engine update.
        query.m_kind12Flag = m_refinementMode != 0;
        return true;
    }
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
