/*
 * Lets the user follow a rigid body, a marker of a marker set or a labelled marker known to the
 * NatNet manager. What the engine node receives are the plain name and id properties; each has a
 * companion selection property whose list is filled from the manager's current data. When a
 * selection changes, its value is copied into the plain property, which then notifies its owner.
 * The source kind decides which lists have entries and which properties are enabled.
 */
#include "FwdFX/Mocap/FwdMotiveRigidBodyNode.h"

#include <algorithm>
#include <vector>

#include "Core/System/NatNetManager.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

constexpr const char* kSource = "Source";
constexpr const char* kSourceName = "Source Name";
constexpr const char* kSourceSelection = "Source Selection";
constexpr const char* kMarkerName = "Marker Name";
constexpr const char* kMarkerSelection = "Marker Selection";
constexpr const char* kModelId = "Model ID";
constexpr const char* kModelIdSelection = "Model ID Selection";
constexpr const char* kMarkerId = "Marker ID";
constexpr const char* kMarkerIdSelection = "Marker ID Selection";
constexpr const char* kFlipZ = "Flip Z Axis";
constexpr const char* kFlipZRotation = "Flip Z Axis Rotation";

// These values end up in m_sourceKind, which is compared with the engine's SourceKind, so they
// have to keep in step with that enum.
constexpr WrapperQueries::Option kSourceKinds[] = {{0, "Rigid Bodies"}, {1, "Marker Sets"}, {2, "Labelled Markers"}};

// For string properties: the text serves as both stored value and label, and the number stays 0.
void AppendText(FXBase::PropertyQuery& query, const std::string& text)
{
    query.m_options.push_back(FXBase::PropertyOption{0, text, text});
}

// For integer properties: the number is the value and its decimal text the label, so 7 becomes {7,
// "", "7"}.
void AppendNumber(FXBase::PropertyQuery& query, int32_t value)
{
    query.m_options.push_back(FXBase::PropertyOption{value, std::string(), std::to_string(value)});
}

} // namespace

FwdMotiveRigidBodyNode::FwdMotiveRigidBodyNode()
{
    AddIntProperty(kAttributes, kSource, "0", &m_sourceKind);
    AddStringProperty(kAttributes, kSourceName, "", &m_sourceName);
    AddStringProperty(kAttributes, kSourceSelection, "", &m_sourceSelection);
    AddStringProperty(kAttributes, kMarkerName, "", &m_markerName);
    AddStringProperty(kAttributes, kMarkerSelection, "", &m_markerSelection);
    AddIntProperty(kAttributes, kModelId, "0", &m_modelId);
    AddIntProperty(kAttributes, kModelIdSelection, "0", &m_modelIdSelection);
    AddIntProperty(kAttributes, kMarkerId, "0", &m_markerId);
    AddIntProperty(kAttributes, kMarkerIdSelection, "0", &m_markerIdSelection);
    AddIntProperty(kAttributes, kFlipZ, "0", &m_flipZ);
    AddIntProperty(kAttributes, kFlipZRotation, "0", &m_flipZRotation);
    SetName(kTypeName);
}

FwdMotiveRigidBodyNode::~FwdMotiveRigidBodyNode() = default;

void FwdMotiveRigidBodyNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Scenegraph::MotiveRigidBodyNode& target = Target(engineNode);
    // The four selection members are left out on purpose of the copy: they only help to fill the
    // names and ids, which are what the node works with.
    target.m_sourceKind = m_sourceKind;
    target.m_sourceName = m_sourceName;
    target.m_markerName = m_markerName;
    target.m_markerId = m_markerId;
    target.m_modelId = m_modelId;
    target.m_flipZ = m_flipZ != 0;
    target.m_flipZRotation = m_flipZRotation != 0;
}

// Gives null both when there is no manager and when it is not initialised yet, so callers need a
// single test.
const Core::NatNetManager* FwdMotiveRigidBodyNode::InitialisedManager()
{
    const Core::NatNetManager* manager = Core::NatNetManager::GetInstance();
    return manager && manager->IsInitialised() ? manager : nullptr;
}

void FwdMotiveRigidBodyNode::AppendSourceOptions(FXBase::PropertyQuery& query) const
{
    // Labelled markers are chosen by id, so for that kind no names are added and the list falls
    // through to the placeholder.
    if (const Core::NatNetManager* manager = InitialisedManager())
    {
        if (m_sourceKind == Scenegraph::MotiveRigidBodyNode::kMarkerSetMarker)
        {
            for (const Core::MotiveMarkerSet& set : manager->GetMarkerSets())
                AppendText(query, set.m_name);
        }
        else if (m_sourceKind == Scenegraph::MotiveRigidBodyNode::kRigidBody)
        {
            for (const Core::MotiveRigidBody& body : manager->GetRigidBodies())
                AppendText(query, body.m_name);
        }
    }
    // Keeps the list from being empty. TakeSelection compares against the same constant, so
    // picking the placeholder leaves the source name alone.
    if (query.m_options.empty())
        AppendText(query, kNoSources);
}

void FwdMotiveRigidBodyNode::AppendMarkerOptions(FXBase::PropertyQuery& query) const
{
    const Core::NatNetManager* manager = InitialisedManager();
    if (manager && m_sourceKind == Scenegraph::MotiveRigidBodyNode::kMarkerSetMarker)
    {
        for (const Core::MotiveMarkerSet& set : manager->GetMarkerSets())
        {
            // The list depends on the source name: only sets whose name equals it exactly
            // contribute, and an unknown name leads to the placeholder.
            if (set.m_name != m_sourceName)
                continue;
            for (const Core::MotiveMarker& marker : set.m_markers)
                AppendText(query, marker.m_name);
        }
    }
    if (query.m_options.empty())
        AppendText(query, kNoMarkers);
}

void FwdMotiveRigidBodyNode::AppendModelIdOptions(FXBase::PropertyQuery& query) const
{
    const Core::NatNetManager* manager = InitialisedManager();
    if (manager && m_sourceKind == Scenegraph::MotiveRigidBodyNode::kLabelledMarker)
    {
        // Several labelled markers can share a model, so each model id is listed once, in order of
        // first appearance: markers with models 3, 3 and 5 give the options 3 and 5.
        std::vector<int32_t> seen;
        for (const Core::MotiveLabelledMarker& marker : manager->GetLabelledMarkers())
        {
            if (std::find(seen.begin(), seen.end(), marker.m_modelId) != seen.end())
                continue;
            seen.push_back(marker.m_modelId);
            AppendNumber(query, marker.m_modelId);
        }
    }
    if (query.m_options.empty())
        query.m_options.push_back(FXBase::PropertyOption{0, std::string(), kNoSources});
}

void FwdMotiveRigidBodyNode::AppendMarkerIdOptions(FXBase::PropertyQuery& query) const
{
    const Core::NatNetManager* manager = InitialisedManager();
    if (manager && m_sourceKind == Scenegraph::MotiveRigidBodyNode::kLabelledMarker)
    {
        for (const Core::MotiveLabelledMarker& marker : manager->GetLabelledMarkers())
        {
            // Narrowed to the chosen model, so the marker ids on offer change with "Model ID".
            if (marker.m_modelId == m_modelId)
                AppendNumber(query, marker.m_markerId);
        }
    }
    if (query.m_options.empty())
        AppendText(query, kNoMarkers);
}

// Expects one of the eight name and id properties, since whatever is not matched by the first two
// tests is treated as an id. For a rigid body the source name pair is enabled and the rest
// disabled; for a marker set the marker name pair joins it; for a labelled marker only the ids are
// enabled.
bool FwdMotiveRigidBodyNode::IsEnabled(const std::string& name) const
{
    using Kind = Scenegraph::MotiveRigidBodyNode::SourceKind;
    if (WrapperQueries::IsOneOf(name, {kSourceName, kSourceSelection}))
        return m_sourceKind == Kind::kRigidBody || m_sourceKind == Kind::kMarkerSetMarker;
    if (WrapperQueries::IsOneOf(name, {kMarkerName, kMarkerSelection}))
        return m_sourceKind == Kind::kMarkerSetMarker;
    return m_sourceKind == Kind::kLabelledMarker;
}

bool FwdMotiveRigidBodyNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The null test has to come first because the group test dereferences the property. Properties
    // of other groups go to the base even if they share a name with one of these.
    if (!query.m_property || !WrapperQueries::InGroup(*query.m_property, kAttributes))
        return FwdBaseNode::QueryProperty(query);
    const std::string name = WrapperQueries::NameOf(query);
    // Fixed answers come first. "Source" appears in two of the calls because its item list and its
    // widget are separate queries; the selections need only the widget here, as their lists are
    // built below.
    if (WrapperQueries::AnswerOptions(query, kSource, kSourceKinds) ||
        WrapperQueries::AnswerWidget(query, FXBase::kWidgetChoice,
                                     {kSource, kSourceSelection, kMarkerSelection, kModelIdSelection,
                                      kMarkerIdSelection}) ||
        WrapperQueries::AnswerSwitch(query, {kFlipZ, kFlipZRotation}))
        return true;
    if (query.m_kind == FXBase::kQueryOptions)
    {
        // Each selection has its own list builder; an options query for another property is left
        // to the base instead of being answered with an empty list.
        if (name == kSourceSelection)
            AppendSourceOptions(query);
        else if (name == kMarkerSelection)
            AppendMarkerOptions(query);
        else if (name == kModelIdSelection)
            AppendModelIdOptions(query);
        else if (name == kMarkerIdSelection)
            AppendMarkerIdOptions(query);
        else
            return FwdBaseNode::QueryProperty(query);
        return true;
    }
    if (query.m_kind == FXBase::kQueryFlag12 &&
        WrapperQueries::IsOneOf(name, {kSourceName, kSourceSelection, kMarkerName, kMarkerSelection, kModelId,
                                       kModelIdSelection, kMarkerId, kMarkerIdSelection}))
    {
        // A disabled property is still an answered query, so the result goes into the flag and
        // true is returned either way.
        query.m_kind12Flag = IsEnabled(name);
        return true;
    }
    return FwdBaseNode::QueryProperty(query);
}

// Sets a property by name and evaluates it at time 0 straight away. It does not notify the owner;
// the property is returned, or null if there is none, so that the caller can do so where the
// change should be announced.
FXBase::Property* FwdMotiveRigidBodyNode::Store(const char* name, const std::string& text)
{
    FXBase::Property* property = FindProperty(kAttributes, name);
    if (property)
    {
        property->SetValueString(text);
        property->Update(0.0f, true);
    }
    return property;
}

// Moves a picked entry into the property it stands for. The targets are not selections themselves,
// so a change notice for one of them that comes back through OnPropertyChanged takes nothing
// further.
void FwdMotiveRigidBodyNode::TakeSelection(const std::string& name, FXBase::Property& property)
{
    if (name == kSourceSelection || name == kMarkerSelection)
    {
        const std::string picked = property.GetValueString();
        const char* placeholder = name == kSourceSelection ? kNoSources : kNoMarkers;
        // Empty is what the clearing below leaves behind, so a notice about a cleared selection
        // must not wipe the name picked before.
        if (picked.empty() || picked == placeholder)
            return;
        if (FXBase::Property* target = Store(name == kSourceSelection ? kSourceName : kMarkerName, picked))
            target->NotifyOwner();
        // Cleared, so that the same entry can be picked again.
        Store(name.c_str(), std::string());
        return;
    }
    if (name == kModelIdSelection || name == kMarkerIdSelection)
    {
        // Read from the members, which is why OnPropertyChanged updates the property before
        // calling this. Picking 12 in the model list writes "12" to "Model ID"; negative values
        // are ignored, and unlike the text selections the number is kept.
        const int32_t picked = name == kModelIdSelection ? m_modelIdSelection : m_markerIdSelection;
        if (picked < 0)
            return;
        if (FXBase::Property* target = Store(name == kModelIdSelection ? kModelId : kMarkerId, std::to_string(picked)))
            target->NotifyOwner();
    }
}

void FwdMotiveRigidBodyNode::OnPropertyChanged(FXBase::Property* property)
{
    // Values are refreshed first, because TakeSelection reads both the property and the members
    // behind it.
    UpdateEnvelopes(0.0f, 0.0f);
    if (property)
        property->Update(0.0f, true);
    // Without an initialised manager a changed selection is left as it is and not copied to its
    // target.
    if (property && InitialisedManager() && WrapperQueries::InGroup(*property, kAttributes))
        TakeSelection(property->GetName(), *property);
    // Runs last and for null as well, so the base sees the change after a picked value has been
    // stored.
    FwdBaseNode::OnPropertyChanged(property);
}

} // namespace Halvenmark::FwdFX
