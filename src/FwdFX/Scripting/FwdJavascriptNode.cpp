/*
 * Runs a script resource as a document node and gives it user-defined parameters. The script is
 * made lazily: Update creates it once the node is in its time range, and a change of file drops it
 * again. The parameters come from a description string of alternating types and names separated by
 * semicolons, from which RebuildParameters makes the property group and then one engine envelope
 * per number property. Actions and renames edit that string and then rebuild, so the string stays
 * the source for the group.
 */
#include "FwdFX/Scripting/FwdJavascriptNode.h"

#include "Core/System/StringUtils.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/Resource.h"
#include "FwdFX/Resources/FwdJavascriptResource.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

// The property query that asks whether a property is a user parameter.
constexpr int32_t kQueryUserParameter = 18;

// Null gives false, so callers can pass a group's entry unchecked. Only these properties get
// envelopes; string parameters do not.
bool IsNumberParameter(const FXBase::Property* property)
{
    return property && property->GetPropertyType() == FXBase::Property::kTypeNumber;
}

} // namespace

FwdJavascriptNode::FwdJavascriptNode()
{
    SetName("Javascript");
    m_node.m_documentNode = this;
    m_fileProperty = AddResourceProperty(WrapperQueries::kAttributes, kFileProperty, "0", &m_resource);
    m_descriptionProperty = AddStringProperty(WrapperQueries::kAttributes, kDescriptionProperty, "", &m_description);
}

FwdJavascriptNode::~FwdJavascriptNode()
{
    // Done in the destructor body, while this object's members, among them the description and
    // resource pointers, still exist.
    m_node.ClearScript();
    m_node.ClearEnvelopes();
}

void FwdJavascriptNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseModifier::Update(context);
    // The GetScript test keeps a running script from being recreated on each update. If
    // CreateScript leaves none, the next update in range tries again.
    if (IsInTimeRange() && !m_node.GetScript() && m_resource)
        CreateScript(m_resource);
}

void FwdJavascriptNode::CreateScript(FXBase::Resource* resource)
{
    // Cleared before the checks, so a resource of the wrong class or a failed context leaves no
    // script, not the previous one.
    m_node.ClearScript();
    const auto* script = FXBase::ResourceCast<FwdJavascriptResource>(resource);
    if (!script)
        return;
    std::unique_ptr<V8::V8BaseContext> context = script->CreateContext();
    if (!context)
        return;
    // Compiled while this function still owns the context; both are then handed over together.
    std::unique_ptr<V8::V8BaseScript> compiled = script->CompileScript(context.get());
    m_node.SetScript(std::move(context), std::move(compiled));
}

void FwdJavascriptNode::HandleEvent(FXBase::Event* event)
{
    FXBase::Node::HandleEvent(event);
    V8::V8BaseScript* script = m_node.GetScript();
    // Events that arrive before the script exists are not queued for it.
    if (!event || !script)
        return;
    if (event->GetType() == FXBase::Event::kKeyboard)
        script->CallOnKeyPress(this, static_cast<FXBase::KeyboardEvent*>(event)->m_key);
    else if (event->GetType() == FXBase::Event::kResetState)
        script->CallOnReset(this);
}

// The base is told of every change, and only after the script or the parameters have been brought
// up to date.
void FwdJavascriptNode::OnPropertyChanged(FXBase::Property* property)
{
    if (property && property == m_fileProperty)
    {
        property->Update(0.0f, false);
        // The next update in range makes the script of the new resource.
        m_node.ClearScript();
    }
    else if (property && property == m_descriptionProperty)
    {
        // Has to precede the rebuild, which reads m_description and not the property.
        RefreshDescription();
        RebuildParameters();
    }
    FwdBaseModifier::OnPropertyChanged(property);
}

void FwdJavascriptNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    BindParameterEnvelopes(Target(engineNode));
}

// Called with the node chosen for an update and, after a rebuild, with m_node. Parameters are
// matched to envelopes by name, and one without an envelope on that node is skipped.
void FwdJavascriptNode::BindParameterEnvelopes(JavascriptNode& node)
{
    const FXBase::PropertyGroup* group = FindGroup(kParameters);
    if (!group)
        return;
    for (int32_t i = 0; i < group->GetNumProperties(); ++i)
    {
        FXBase::Property* property = group->GetProperty(i);
        if (!IsNumberParameter(property))
            continue;
        if (Scenegraph::Envelope* envelope = node.FindEnvelope(property->GetName().c_str()))
            FXBase::BindPropertyEnvelope(static_cast<FXBase::PropertyNumber*>(property), 0, envelope);
    }
}

bool FwdJavascriptNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The last test keeps a query without a property from matching a null m_fileProperty.
    if (query.m_kind == FXBase::kQueryResourceClasses && query.m_property == m_fileProperty && m_fileProperty)
    {
        query.m_resourceClassIds.push_back(FwdJavascriptResource::kClassId);
        return true;
    }
    if (query.m_kind == kQueryUserParameter && query.m_property && query.m_property->GetParentGroup() &&
        query.m_property->GetParentGroup()->GetName() == kParameters)
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

void FwdJavascriptNode::GetActions(std::vector<std::string>& actions)
{
    actions.push_back(kAddFloatParameter);
}

void FwdJavascriptNode::RunAction(const std::string& action, void* /*ownerWindow*/)
{
    if (action != kAddFloatParameter)
        return;
    RefreshDescription();
    // Works on a copy; m_description itself changes through StoreDescription.
    std::string description = m_description;
    // The separator is added only between entries: an empty description becomes "float;" plus the
    // default name, while "float;speed" becomes "float;speed;float;" plus that name.
    if (!description.empty())
        description += ";";
    description += "float;";
    description += kUnnamedParameter;
    StoreDescription(description);
    RebuildParameters();
}

// Renames a parameter in the description and on the property itself. Both must be done before
// RebuildParameters, which looks up the old properties by the names in the description; otherwise
// the parameter would be created afresh with its default.
void FwdJavascriptNode::OnPropertyDescriptionChanged(FXBase::Property* property, const std::string& newName)
{
    if (!property)
        return;
    RefreshDescription();
    const std::string oldName = property->GetName();
    std::vector<std::string> tokens = SplitDescription(m_description);
    std::string description;
    for (size_t i = 0; i < tokens.size(); ++i)
    {
        if (i > 0)
            description += ";";
        // Names sit at odd positions, so a parameter called "float" can be renamed without
        // touching the type tokens. Renaming speed to rate turns "float;speed;int;count" into
        // "float;rate;int;count".
        description += (i % 2 == 1 && tokens[i] == oldName) ? newName : tokens[i];
    }
    // The parameter carries over under its new name: its value and keys
    // stay.
    if (property->GetParentGroup() && property->GetParentGroup() == FindGroup(kParameters))
    {
        m_node.ClearEnvelopes();
        property->SetName(newName);
    }
    StoreDescription(description);
    RebuildParameters();
}

std::vector<std::string> FwdJavascriptNode::SplitDescription(const std::string& description)
{
    return Core::Tokenize(description, ";");
}

// Replaces the parameter group with one that follows the description's order. The old group is
// taken out first, properties still named are moved across, and the others are left behind with
// it.
void FwdJavascriptNode::RebuildParameters()
{
    // Envelopes name the properties: none may outlive them.
    m_node.ClearEnvelopes();
    Core::Ref<FXBase::PropertyGroup> old;
    if (FXBase::PropertyGroup* group = FindGroup(kParameters); group && RemoveGroup(group))
        old = Core::Ref<FXBase::PropertyGroup>(group, Core::AdoptRef);

    const std::vector<std::string> tokens = SplitDescription(m_description);
    // Takes tokens in pairs and ignores a type without a name: "float;speed;int" yields speed
    // alone. An unknown type adds nothing unless the old group has a property of that name.
    for (size_t i = 0; i + 1 < tokens.size(); i += 2)
    {
        const std::string& type = tokens[i];
        const std::string& name = tokens[i + 1];
        // A moved property is gone from the old group, so a second entry with the same name makes
        // a new one.
        if (FXBase::Property* kept = old ? old->FindPropertyByString(name) : nullptr)
        {
            // Kept as it was, whatever type the description now gives.
            if (old->RemoveProperty(kept))
                AddPropertyToGroup(kParameters, kept);
        }
        else if (type == "float")
            AddFloatProperty(kParameters, name, "0", nullptr);
        else if (type == "int")
            AddIntProperty(kParameters, name, "0", nullptr);
        else if (type == "string")
            AddStringProperty(kParameters, name, "", nullptr);
    }
    // Lets go of the old group and of what was not moved out of it, before the envelopes are made
    // from the new group.
    old = Core::Ref<FXBase::PropertyGroup>();
    RebuildEnvelopes();
    BuildInputTree();
}

// Envelopes are added for the number properties first and bound afterwards, because binding finds
// them by name.
void FwdJavascriptNode::RebuildEnvelopes()
{
    m_node.ClearEnvelopes();
    if (const FXBase::PropertyGroup* group = FindGroup(kParameters))
    {
        for (int32_t i = 0; i < group->GetNumProperties(); ++i)
        {
            const FXBase::Property* property = group->GetProperty(i);
            if (IsNumberParameter(property))
                m_node.AddEnvelope(property->GetName().c_str());
        }
    }
    BindParameterEnvelopes(m_node);
}

void FwdJavascriptNode::RefreshDescription()
{
    if (m_descriptionProperty)
        m_descriptionProperty->Update(0.0f, true);
}

// The property is evaluated straight after its string is set, since the callers go on to
// RebuildParameters, which reads m_description. Without a property the member is written directly.
void FwdJavascriptNode::StoreDescription(const std::string& description)
{
    if (m_descriptionProperty)
    {
        m_descriptionProperty->SetValueString(description);
        m_descriptionProperty->Update(0.0f, true);
    }
    else
        m_description = description;
}

} // namespace Halvenmark::FwdFX
