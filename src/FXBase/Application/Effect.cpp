/*
 * Connects effect nodes to the engine: it lists the inputs and exposed resources of the engine
 * node, and ties number properties to envelopes and curves. One traversal, ForEachInput, serves
 * both the name list and the input descriptors, so the two agree on what is listed and in which
 * order. The property helpers look a property up by group and name and do nothing when it is
 * missing or not a number.
 */
#include "FXBase/Application/Effect.h"

#include "Core/System/LogMessage.h"
#include "Core/System/NodeInput.h"
#include "FXBase/Property/PropertyNumber.h"
#include "Scenegraph/BaseNode.h"
#include "Scenegraph/ExposedResource.h"

namespace Halvenmark::FXBase {

namespace {

// The type tag is checked before the static_cast, so a null property and one of another type both
// come back as null.
PropertyNumber* AsNumber(Property* property)
{
    return property && property->GetPropertyType() == Property::kTypeNumber ? static_cast<PropertyNumber*>(property)
                                                                             : nullptr;
}

} // namespace

// Returns 1 when a binding was made and 0 when either pointer is null.
int32_t BindPropertyEnvelope(PropertyNumber* property, uint32_t channel, Core::Envelope* envelope)
{
    if (!property || !envelope)
        return 0;
    property->BindEnvelope(channel, envelope);
    return 1;
}

void CopyPropertyToCurve(PropertyNumber* property, Core::GradientCurve* curve)
{
    if (property)
        property->CopyToCurve(curve);
}

void Effect::SetClassInfo(const EffectClassInfo& info)
{
    if (&info != &m_classInfo)
        m_classInfo = info;
}

bool Effect::Initialise()
{
    // Runs before the base initialisation, which therefore finds the envelopes already evaluated.
    UpdateEnvelopes(0.0f, 0.0f);
    return Node::Initialise();
}

// Visits the engine node's inputs first and then, unless only node inputs are wanted, its named
// resources, which arrive with a null input and shown as false.
template <typename Visit>
void Effect::ForEachInput(bool onlyNodeInputs, Visit visit)
{
    Scenegraph::BaseNode* engineNode = GetEngineNode();
    if (!engineNode)
        return;
    // Sized for the largest listing, then cut to the count returned: with 3 inputs, 3 entries
    // remain.
    std::vector<Core::NodeInput*> inputs(Scenegraph::kMaxListedInputs);
    inputs.resize(static_cast<size_t>(engineNode->GetInputs(inputs.data(), Scenegraph::kMaxListedInputs)));
    for (Core::NodeInput* input : inputs)
    {
        const char* name = input ? input->GetName() : nullptr;
        if (!name || !*name)
            continue;
        // An input without an owner envelope counts as the node's own.
        const bool ownInput = input->m_ownerEnvelope == nullptr;
        if (onlyNodeInputs && !ownInput)
            continue;
        visit(name, input, input->m_flag != 0);
    }
    if (onlyNodeInputs)
        return;
    std::vector<Scenegraph::ExposedResource*> resources(Scenegraph::kMaxListedResources);
    resources.resize(
        static_cast<size_t>(engineNode->GetExposedResources(resources.data(), Scenegraph::kMaxListedResources)));
    for (Scenegraph::ExposedResource* resource : resources)
    {
        const auto* named = dynamic_cast<const NamedExposedResource*>(resource);
        const char* name = named ? named->GetResourceName() : nullptr;
        if (name && *name)
            visit(name, nullptr, false);
    }
}

void Effect::GetInputNames(std::vector<std::string>& out, bool onlyNodeInputs)
{
    ForEachInput(onlyNodeInputs, [&out](const char* name, Core::NodeInput*, bool) { out.emplace_back(name); });
}

void Effect::CreateInputDescriptors(bool onlyNodeInputs)
{
    ForEachInput(onlyNodeInputs,
                 [this](const char* name, Core::NodeInput* input, bool shown) { AddInputDescriptor(name, input, shown); });
}

void Effect::GetViewportCameraProperties(Scenegraph::BaseCameraNode* /*camera*/, ViewportCameraProperties& out)
{
    // Every output stays empty until the node's layer has a 3D root node to
    // ask; layers and root nodes fill them.
    out = ViewportCameraProperties();
}

void Effect::BindPropertyEnvelope(const char* group, const char* name, uint32_t channel, Core::Envelope* envelope)
{
    // The FXBase:: qualifier is required: inside the class the plain name finds the member
    // functions, which hide the free one.
    if (PropertyNumber* property = AsNumber(FindProperty(group, name)))
        FXBase::BindPropertyEnvelope(property, channel, envelope);
}

void Effect::BindPropertyEnvelopeByString(const std::string& group, const std::string& name, uint32_t channel,
                                          Core::Envelope* envelope)
{
    if (PropertyNumber* property = AsNumber(FindPropertyByString(group, name)))
        FXBase::BindPropertyEnvelope(property, channel, envelope);
}

void Effect::CopyPropertyToCurve(const char* group, const char* name, Core::GradientCurve* curve)
{
    if (PropertyNumber* property = AsNumber(FindProperty(group, name)))
        FXBase::CopyPropertyToCurve(property, curve);
}

void Effect::CopyPropertyToCurveByString(const std::string& group, const std::string& name,
                                         Core::GradientCurve* curve)
{
    if (PropertyNumber* property = AsNumber(FindPropertyByString(group, name)))
        FXBase::CopyPropertyToCurve(property, curve);
}

} // namespace Halvenmark::FXBase
