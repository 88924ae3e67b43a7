/*
 * Gives deformer wrappers their shared properties, sends the values to an engine deformer and
 * answers the editor's questions about them. UpdateEngineNode binds the float properties as
 * envelopes and copies the integers, after the base class has handled transform and inheritance.
 * QueryProperty tries the shared choice and widget helpers first, then names handled here, then
 * the base class. Weightmap choices come from the object whose child link names the deformer,
 * found by searching the layer; the falloff preview is sampled from the current member values.
 */
#include "FwdFX/FwdBaseObjectDeformerNode.h"

#include <algorithm>
#include <cmath>

#include "FXBase/Document/Layer.h"
#include "FXBase/Resource/Resource.h"
#include "Fwd/Deformers/BaseObjectDeformerNode.h"
#include "Fwd/Device/NodeKind.h"
#include "Resource/Object.h"
#include "Resource/ObjectNode.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using FXBase::kImageResourceClassId;
using WrapperQueries::AppendOptions;
using WrapperQueries::AppendShaderClass;
using WrapperQueries::IsOneOf;
using WrapperQueries::kUpdateTimeModes;
using WrapperQueries::kWidgetCurve;
using WrapperQueries::kWidgetSwitch;
using WrapperQueries::Option;

constexpr Option kSubdivisionOrders[] = {{0, "Before Subdivision"}, {1, "After Subdivision"}};
// The property's name is spelt as projects store it.
constexpr Option kDisplacementDirections[] = {{0, "Normal"}, {1, "Spherical"}, {2, "Planar"}};
constexpr Option kTransformSpaces[] = {{0, "Local"}, {1, "World"}};
constexpr Option kVertexSourceModes[] = {{0, "Vertex Positions"}, {1, "Chunks"}};
// Listed in this order; the values are those projects store.
constexpr Option kFalloffShapes[] = {{0, "Sphere"},    {2, "Cylinder - X"}, {3, "Cylinder - Y"}, {1, "Cylinder - Z"},
                                     {4, "Plane - X"}, {5, "Plane - Y"},    {6, "Plane - Z"}};

constexpr const char* kImageSequenceResourceClassId = "EC3727C4-3318-4a9d-81E5-BE1D25BC4259";

// Keeps the curve's divisions finite: a falloff band or a power of nothing
// counts as this much.
constexpr float kSmallest = 0.0001f;
// The curve never quite reaches full strength, so the editor can tell its
// top from the frame.
constexpr float kCurveTop = 0.9999f;
// Exactly 1/512, so the 512 editor samples run from x = 0 to 511/512 and stop one step short of 1.
constexpr float kCurveStep = 0.001953125f;

} // namespace

// A candidate's own links are compared before its sub-nodes are entered, so a match higher up wins
// over one below it. Stopping when the candidate is the node itself also leaves out everything
// beneath that node.
FXBase::Node* FindChildLinkParent(const FXBase::Node* node, FXBase::Node* candidate)
{
    if (!node || !candidate || candidate == node)
        return nullptr;
    for (int32_t i = 0; i < candidate->GetNumChildLinks(); ++i)
    {
        // Links are matched by guid and not by pointer, so the linked node itself need not be
        // resolved.
        if (candidate->GetChildLinkConst(i).guid == node->GetGuid())
            return candidate;
    }
    for (int32_t i = 0; i < candidate->GetNumSubNodes(); ++i)
    {
        if (FXBase::Node* found = FindChildLinkParent(node, candidate->GetSubNode(i)))
            return found;
    }
    return nullptr;
}

FXBase::Node* FindChildLinkParentInLayer(const FXBase::Node* node)
{
    const FXBase::Layer* layer = node ? node->GetLayer() : nullptr;
    if (!layer)
        return nullptr;
    for (int32_t i = 0; i < layer->GetNumNodes(); ++i)
    {
        if (FXBase::Node* found = FindChildLinkParent(node, layer->GetNode(i)))
            return found;
    }
    return nullptr;
}

// The falloff flag is kept as well as tested, because UpdateEngineNode must later bind only those
// falloff properties that were declared here.
FwdBaseObjectDeformerNode::FwdBaseObjectDeformerNode(const char* /*typeName*/, bool hasFalloff)
    : m_hasFalloff(hasFalloff)
{
    SetNodeShape(kDeformerNodeShape);
    AddFloatProperty(kAttributesGroup, "Blend Amount", "1", &m_blendAmount);
    AddIntProperty(kAttributesGroup, "Subdivision Order", "0", &m_subdivisionOrder);
    AddIntProperty(kAttributesGroup, "Subdivision Level", "100", &m_subdivisionLevel);
    AddIntProperty(kAttributesGroup, "Weightmap", "0", &m_weightmap);
    AddIntProperty(kAttributesGroup, "Vertex Source Mode", "0", &m_vertexSourceMode);
    AddIntProperty(kAttributesGroup, "Deformer Transform Space", "1", &m_transformSpace);
    AddIntProperty(kAttributesGroup, "Update Time Mode", "1", &m_updateTimeMode);
    if (hasFalloff)
    {
        AddIntProperty(kFalloffGroup, "Falloff Enabled", "0", &m_falloffEnabled);
        AddIntProperty(kFalloffGroup, "Falloff Shape", "0", &m_falloffShape);
        AddFloatProperty(kFalloffGroup, "Falloff Range", "10", &m_falloffRange);
        AddFloatProperty(kFalloffGroup, "Falloff Inner Range", "0", &m_falloffInnerRange);
        AddFloatProperty(kFalloffGroup, "Falloff Curve Power", "1", &m_falloffCurvePower);
        AddIntProperty(kFalloffGroup, "Invert Falloff", "0", &m_invertFalloff);
        // Only there to show the curve.
        AddIntProperty(kFalloffGroup, "Falloff Curve", "0", nullptr);
    }
    AddResourceProperty(kAttributesGroup, "Shader", "0", &m_shader);
}

FwdBaseObjectDeformerNode::~FwdBaseObjectDeformerNode() = default;

void FwdBaseObjectDeformerNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    // A wrapper without a deformer of its own stops here, even if the caller passed one in.
    Fwd::BaseObjectDeformerNode* deformer = GetEngineDeformer();
    if (!deformer)
        return;
    // A deformer passed by the caller takes the place of the wrapper's own, so the same property
    // values can be written to another engine copy. An argument of another kind leaves the
    // wrapper's own deformer as the target.
    if (auto* given = Fwd::AsKind<Fwd::BaseObjectDeformerNode>(engineNode))
        deformer = given;
    BindPropertyEnvelope(kAttributesGroup, "Blend Amount", 0, &deformer->m_blendAmount);
    // Without falloff properties the engine deformer's falloff members are left as they are.
    if (m_hasFalloff)
    {
        BindPropertyEnvelope(kFalloffGroup, "Falloff Range", 0, &deformer->m_falloffRange);
        BindPropertyEnvelope(kFalloffGroup, "Falloff Inner Range", 0, &deformer->m_falloffInnerRange);
        BindPropertyEnvelope(kFalloffGroup, "Falloff Curve Power", 0, &deformer->m_falloffCurvePower);
        deformer->m_invertFalloff = m_invertFalloff;
        deformer->m_falloffEnabled = m_falloffEnabled;
        deformer->m_falloffShape = m_falloffShape;
    }
    // These integers are plain copies, not bindings: a later change reaches the engine only when
    // this method runs again, as it does after an edit.
    deformer->m_subdivisionOrder = m_subdivisionOrder;
    deformer->m_subdivisionLevel = m_subdivisionLevel;
    deformer->m_weightmap = m_weightmap;
    deformer->m_vertexSourceMode = m_vertexSourceMode;
    deformer->m_transformSpace = m_transformSpace;
    deformer->m_updateTimeMode = m_updateTimeMode;
}

void FwdBaseObjectDeformerNode::ComputeFalloffCurve(float* samples, int32_t count) const
{
    if (!samples)
        return;
    // A range of nothing (or less) is taken as an inner range that fills
    // it, so the curve stays flat instead of dividing by zero.
    const float r = m_falloffRange > 0.0f ? m_falloffInnerRange / m_falloffRange : 1.0f;
    // An inner range equal to or beyond the outer one makes 1 - r zero or negative; the floor
    // keeps the divisor positive.
    const float d = std::max(1.0f - r, kSmallest);
    // The floor also matters at x = r, where v is 0: a power of 0 would give pow(0, 0) = 1 and
    // drop the inner region to no strength, and a negative power would give infinity.
    const float p = std::max(m_falloffCurvePower, kSmallest);
    for (int32_t i = 0; i < count; ++i)
    {
        const float x = float(i) * kCurveStep;
        // Clamping at 0 makes the inner region flat and keeps a negative base away from pow, which
        // returns NaN for one with a fractional exponent.
        const float v = std::max(x - r, 0.0f);
        float s = 1.0f - std::pow(v / d, p);
        if (m_invertFalloff != 0)
            s = 1.0f - s;
        // Only the top is limited. Up to 512 samples x stays below 1, so v / d stays below 1 and s
        // above 0; a larger count can produce negative values.
        samples[i] = std::min(s, kCurveTop);
    }
}

bool FwdBaseObjectDeformerNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // "Displacment Direction" is not declared by this class; a derived wrapper that declares a
    // property of that name gets its choices from this table.
    static constexpr WrapperQueries::ChoiceProperty kDeformerChoices[] = {
        {"Subdivision Order", kSubdivisionOrders},     {"Displacment Direction", kDisplacementDirections},
        {"Deformer Transform Space", kTransformSpaces}, {"Vertex Source Mode", kVertexSourceModes},
        {"Update Time Mode", kUpdateTimeModes},         {"Falloff Shape", kFalloffShapes}};
    if (WrapperQueries::AnswerChoice(query, kDeformerChoices) ||
        WrapperQueries::AnswerSwitch(query, {"Falloff Enabled", "Invert Falloff"}) ||
        WrapperQueries::AnswerWidget(query, kWidgetCurve, {"Falloff Curve"}) ||
        WrapperQueries::AnswerShaderClass(query))
        return true;
    // The helpers above also see queries without a property; from here on the name is read, so
    // such a query has to leave first.
    if (!query.m_property)
        return FwdBaseNode::QueryProperty(query);
    const std::string& name = query.m_property->GetName();
    switch (query.m_kind)
    {
    // The weightmap cannot sit in the static choice table, since its options depend on the
    // attached object. Its widget and its options are therefore answered in two separate cases.
    case FXBase::kQueryWidget:
        if (name != "Weightmap")
            break;
        query.m_widget = FXBase::kWidgetChoice;
        return true;
    case FXBase::kQueryOptions:
        if (name != "Weightmap")
            break;
        AppendWeightmapOptions(query);
        return true;
    case FXBase::kQueryResourceClasses:
        if (name != "Image")
            break;
        query.m_resourceClassIds.push_back(kImageResourceClassId);
        query.m_resourceClassIds.push_back(kImageSequenceResourceClassId);
        return true;
    case FXBase::kQueryExposable:
        if (name != "Falloff Curve")
            break;
        query.m_kind15Flag = false;
        return true;
    // No name is compared, so the curve is the answer for whichever property this query carries.
    case FXBase::kQueryPreviewRange:
    {
        // The curve, from 0 to 1, drawn without a time range.
        query.m_min = 0.0f;
        query.m_max = 1.0f;
        query.m_kind16Flag = false;
        // The vector only grows: a longer one keeps its size, and its first 512 points are
        // overwritten.
        if (query.m_previewPoints.size() < size_t(kFalloffCurveSamples))
            query.m_previewPoints.resize(size_t(kFalloffCurveSamples));
        float samples[kFalloffCurveSamples];
        ComputeFalloffCurve(samples, kFalloffCurveSamples);
        for (int32_t i = 0; i < kFalloffCurveSamples; ++i)
            query.m_previewPoints[size_t(i)] = {float(i) * kCurveStep, samples[i]};
        return true;
    }
    default:
        break;
    }
    return FwdBaseNode::QueryProperty(query);
}

void AppendAttachedObjectWeightmapOptions(const FXBase::Node* node, FXBase::PropertyQuery& query)
{
    // Added before the lookups, so the list has a valid entry for 0 when no object or layer is
    // found.
    query.m_options.push_back(FXBase::PropertyOption{0, std::string(), "<None>"});
    FXBase::Node* parent = FindChildLinkParentInLayer(node);
    auto* object = parent ? Fwd::AsKind<HalvenmarkResource::ObjectNode>(parent->GetEngineNode()) : nullptr;
    const HalvenmarkResource::ObjectLayer* layer = object ? object->GetActiveLayer() : nullptr;
    if (!layer)
        return;
    const std::vector<std::string>& names = layer->GetWeightmapNames();
    // The stored number is a position, not a name. With maps "A" and "B" the options are 0 for
    // "<None>", 1 for "A" and 2 for "B", so reordering the layer's maps changes what a stored
    // number selects.
    for (size_t i = 0; i < names.size(); ++i)
        query.m_options.push_back(FXBase::PropertyOption{int32_t(i) + 1, std::string(), names[i]});
}

// "<None>", then the weightmaps of the active layer of the object the
// deformer is attached to, numbered from 1 in the layer's order.
void FwdBaseObjectDeformerNode::AppendWeightmapOptions(FXBase::PropertyQuery& query) const
{
    AppendAttachedObjectWeightmapOptions(this, query);
}

} // namespace Halvenmark::FwdFX
