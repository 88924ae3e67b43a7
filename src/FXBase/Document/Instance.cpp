/*
 * Lets a node stand in for another one, its source, while keeping an engine node and child records
 * of its own. SetSource clones the source's engine node and copies its child records; after that,
 * updates, events and property work run in the source with the instance's engine node set as an
 * override. Link lists are read as one sequence, own links first and the source's after them.
 * Saving writes the instance's own data plus the guid and class id of the source, and both survive
 * while no source is attached.
 */
#include "FXBase/Document/Instance.h"

#include "Base/LogMessage.h"
#include "FXBase/Document/DummyEffect.h"
#include "FXBase/Document/EffectElement.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Loader/SaveContext.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::FXBase {

namespace {

// Answered for an index past the links of a sourceless instance.
ChildLink g_noChildLink;
InputLink g_noInputLink;

// Null comes back for a null node, and also when the clone is not a BaseNode, so callers have to
// cope with having no engine node.
Scenegraph::BaseNode* CloneEngineNode(Scenegraph::BaseNode* node)
{
    return node ? dynamic_cast<Scenegraph::BaseNode*>(node->CreateClone()) : nullptr;
}

} // namespace

Instance::~Instance()
{
    ClearChildNodes();
    DestroyEngineNode();
}

// Clearing the pointer makes repeated calls harmless, as when SetSource(nullptr) is followed by
// the destructor.
void Instance::DestroyEngineNode()
{
    delete m_engineNode;
    m_engineNode = nullptr;
}

// Runs work while the source has this instance's engine node as its override, then clears the
// override so that the source's own processing is not redirected afterwards. m_source is
// dereferenced without a test, so callers check it first.
template <typename Work>
void Instance::ThroughSource(Work work)
{
    m_source->SetEngineNodeOverride(m_engineNode);
    work();
    m_source->SetEngineNodeOverride(nullptr);
}

void Instance::SetSource(Node* source)
{
    // Everything made from the previous source goes first, since the engine clone and the child
    // records belong to that source's content.
    DestroyEngineNode();
    m_source = nullptr;
    ClearChildNodes();
    if (!source)
    {
        // Detaching also forgets the guid. A caller that wants to keep it must set it again
        // afterwards, as CloneInstance does.
        m_sourceGuid.clear();
        UpdateEngineNode(nullptr);
        return;
    }
    m_source = Core::Ref<Node>(source);
    m_engineNode = CloneEngineNode(source->GetEngineNode());
    if (m_engineNode)
        UpdateEngineNode(m_engineNode);
    m_sourceGuid = source->GetGuid();
    for (int32_t i = 0; i < source->GetNumChildNodes(); ++i)
    {
        const ChildNode* r = source->GetChildNode(i);
        // The uid is kept, so a link that names a sub-object by its id finds the matching record
        // here as well. The engine node is cloned instead, because the instance needs separate
        // engine state. Links are copied as they are now, and later changes to the source's
        // records do not reach these copies.
        auto* record = new ChildNode(this);
        record->m_name = r->m_name;
        record->m_uid = r->m_uid;
        record->m_rect = r->m_rect;
        record->m_colour = r->m_colour;
        record->m_visible = r->m_visible;
        record->m_infoText = r->m_infoText;
        record->m_lightwaveNode = CloneEngineNode(r->m_lightwaveNode);
        record->m_childLinks = r->m_childLinks;
        record->m_inputLinks = r->m_inputLinks;
        record->m_sceneChildLinks = r->m_sceneChildLinks;
        record->m_sceneInputLinks = r->m_sceneInputLinks;
        AddChildNode(record);
    }
    // Done once after the loop, when all records are in place.
    RebuildChildNodeMaps();
    UpdateEngineNode(m_engineNode);
}

// Brings the source's engine node, the instance's clone and, if it is a third node, the target up
// to date. Does nothing without a source or a clone. Passing the clone itself gives two updates
// and passing an unrelated node gives three, because the test below keeps a node from being
// updated twice.
void Instance::UpdateEngineNode(Scenegraph::BaseNode* target)
{
    if (!m_source || !m_engineNode)
        return;
    Scenegraph::BaseNode* own = m_source->GetEngineNode();
    m_source->UpdateEngineNode(own);
    m_source->UpdateEngineNode(m_engineNode);
    if (target && target != own && target != m_engineNode)
        m_source->UpdateEngineNode(target);
    // Time range and active flag go to one node, the target if given and otherwise the clone.
    // Their values are the source's, not the instance's.
    Scenegraph::BaseNode* node = target ? target : m_engineNode;
    node->SetStartTime(m_source->GetTime().GetStartFrame());
    node->SetEndTime(m_source->GetTime().GetEndFrame());
    node->SetActiveFlag(m_source->IsVisible());
    m_source->ApplyTimeRangesToChildren(nullptr);
}

void Instance::Update(const UpdateContext& context)
{
    Effect::Update(context);
    if (m_source)
        ThroughSource([&] { m_source->Update(context); });
}

void Instance::HandleEvent(Event* event)
{
    if (!m_source)
        return;
    // An out-of-range event speaks of this instance's own range (its own
    // segments, or its layer switched off), not of the source's. A source
    // still playing in its own layer would otherwise be stopped and reset
    // every frame, its sub-nodes with it; only this instance's engine copy
    // leaves the range, so only that one is reset.
    if (event && event->GetType() == Event::kOutOfRange && m_source->IsInTimeRange())
    {
        if (m_engineNode)
            m_engineNode->ResetState();
        return;
    }
    ThroughSource([&] { m_source->HandleEvent(event); });
}

uint32_t Instance::GetColour() const
{
    return m_source ? m_source->GetColour() : kSourcelessColour;
}

std::string& Instance::GetInfoText(std::string& out)
{
    if (m_source)
        return m_source->GetInfoText(out);
    out.clear();
    return out;
}

std::string& Instance::GetName(std::string& out) const
{
    return m_source ? m_source->GetName(out) : Effect::GetName(out);
}

// Counts own and source links together. With 2 own links and 3 in the source the answer is 5:
// indices 0 and 1 are own, and 2 to 4 are the source's 0 to 2. The getters below split the index
// the same way, so the two must change together.
int32_t Instance::GetNumChildLinks() const
{
    return Node::GetNumChildLinks() + (m_source ? m_source->GetNumChildLinks() : 0);
}

const ChildLink& Instance::GetChildLinkConst(int32_t index) const
{
    const int32_t own = Node::GetNumChildLinks();
    if (index < own)
        return Node::GetChildLinkConst(index);
    if (!m_source)
    {
        HM_REPORT(Core::Assert, "0") << "";
        return g_noChildLink;
    }
    return m_source->GetChildLinkConst(index - own);
}

ChildLink& Instance::GetChildLink(int32_t index)
{
    const int32_t own = Node::GetNumChildLinks();
    if (index < own)
        return Node::GetChildLink(index);
    if (!m_source)
    {
        HM_REPORT(Core::Assert, "0") << "";
        // The caller gets a writable reference to this shared object, so it is reset each time to
        // drop whatever an earlier caller wrote into it.
        g_noChildLink = {};
        return g_noChildLink;
    }
    // This refers to the source's own link, so writing through it changes the source and not just
    // this instance.
    return m_source->GetChildLink(index - own);
}

int32_t Instance::GetNumInputLinks() const
{
    return Node::GetNumInputLinks() + (m_source ? m_source->GetNumInputLinks() : 0);
}

InputLink& Instance::GetInputLink(int32_t index)
{
    const int32_t own = Node::GetNumInputLinks();
    if (index < own)
        return Node::GetInputLink(index);
    if (!m_source)
    {
        HM_REPORT(Core::Assert, "0") << "";
        g_noInputLink = {};
        return g_noInputLink;
    }
    return m_source->GetInputLink(index - own);
}

Property* Instance::FindNodeProperty(const std::string& group, const std::string& name)
{
    // An own property hides one of the source with the same group and name.
    if (Property* own = Effect::FindNodeProperty(group, name))
        return own;
    return m_source ? m_source->FindNodeProperty(group, name) : nullptr;
}

void Instance::GetChildNodeInputNames(std::vector<std::string>& out, ChildNode* record, bool onlyNodeInputs)
{
    if (m_source)
        m_source->GetChildNodeInputNames(out, record, onlyNodeInputs);
}

void Instance::GetInputNames(std::vector<std::string>& out, bool onlyNodeInputs)
{
    if (m_source)
        m_source->GetInputNames(out, onlyNodeInputs);
}

bool Instance::QueryProperty(PropertyQuery& query)
{
    if (!m_source)
        return false;
    bool answer = false;
    ThroughSource([&] { answer = m_source->QueryProperty(query); });
    return answer;
}

void Instance::OnPropertyChanged(Property* property)
{
    if (m_source)
        ThroughSource([&] { m_source->OnPropertyChanged(property); });
    // Comes after ThroughSource, when the override is cleared again and the source has taken in
    // the new value. Without a source this returns at once.
    UpdateEngineNode(m_engineNode);
}

// Goes through the source's virtual CreateInstance, so the source decides which kind of instance
// is made. A plain Instance is the fallback when there is no source, when the source is not an
// effect or when it makes nothing. The kind test is what makes the static_cast valid.
Node* Instance::CloneInstance()
{
    if (m_source && m_source->GetNodeKind() == kKindEffect)
        if (Instance* made = static_cast<Effect*>(m_source.Get())->CreateInstance())
            return made;
    HM_WARNING() << "Null / invalid instance created!";
    auto* instance = new Instance();
    // Has to come before SetSourceGuid, because a null source clears the stored guid.
    instance->SetSource(nullptr);
    // The copy keeps naming the source, so that it can be attached later
    // and a save does not lose it.
    instance->SetSourceGuid(m_source ? m_source->GetGuid() : m_sourceGuid);
    return instance;
}

bool Instance::Save(SaveContext* saveContext)
{
    Core::Stream* stream = SaveContext::StreamOf(saveContext);
    if (!stream)
        return false;
    // A source not attached (yet) keeps the guid read from the file, so that
    // saving does not lose the instance.
    const std::string origGuid = m_source ? m_source->GetGuid()
                                 : m_sourceGuid.empty() ? std::string("invalidGuid")
                                                        : m_sourceGuid;
    // Like the guid, the source's class read from the file is kept while no
    // source is attached: it decides what kind of instance is read back.
    std::string origClassId = !m_source && !m_sourceClassId.empty() ? m_sourceClassId : "invalidClassDesc";
    if (m_source && m_source->GetNodeKind() == kKindEffect)
    {
        // A placeholder knows its class only in the file's scrambled form;
        // the class read for this instance is the plain one.
        const auto* placeholder = dynamic_cast<const DummyEffect*>(m_source.Get());
        // The class id read from the file wins only for a placeholder that holds its id as stored;
        // another effect reports its own. A source that is not an effect leaves the text at
        // invalidClassDesc.
        origClassId = placeholder && placeholder->IsClassIdAsStored() && !m_sourceClassId.empty()
                          ? m_sourceClassId
                          : static_cast<Effect*>(m_source.Get())->GetSavedClassId();
    }
    // Uses the own rect because GetRect can be overridden to answer a larger one, as the group
    // instance does.
    const Rect& r = GetOwnRect();
    ProjectText::Write(stream,
                       "\t\t<Instance origClassId=\"%s\" expanded=\"%d\" visible=\"%d\" name=\"%s\" guid=\"%s\" "
                       "origGuid=\"%s\" displayGroupKey=\"%d\" rect=\"%d %d %d %d\">\n",
                       {origClassId, GetExpanded(), IsVisible(), Node::GetName(), GetGuid(), origGuid,
                        GetDisplayGroupKey(), r.left, r.top, r.right, r.bottom});
    if (!GetTime().Save(saveContext))
    {
        HM_ERROR() << "unable to save time";
        return false;
    }
    // Only the instance's own links; the source writes its own.
    if (Node::GetNumChildLinks() > 0)
    {
        ProjectText::Write(stream, "\t<ChildLinks>\n");
        for (int32_t i = 0; i < Node::GetNumChildLinks(); ++i)
        {
            const ChildLink& link = Node::GetChildLinkConst(i);
            // Links without a guid name no node and are left out.
            if (!link.guid.empty())
                ProjectText::Write(stream, "\t\t<ChildLink guid=\"%s\" subNodeId=\"%s\"/>\n",
                                   {link.guid, link.subNodeId});
        }
        ProjectText::Write(stream, "\t</ChildLinks>\n");
    }
    if (Node::GetNumInputLinks() > 0)
    {
        ProjectText::Write(stream, "\t<InputLinks>\n");
        for (int32_t i = 0; i < Node::GetNumInputLinks(); ++i)
            WriteInputLink(stream, Node::GetInputLink(i));
        ProjectText::Write(stream, "\t</InputLinks>\n");
    }
    PropertyManager::Save(saveContext);
    for (int32_t i = 0; i < GetNumSubNodes(); ++i)
        if (!GetSubNode(i)->Save(saveContext))
        {
            HM_ERROR() << "unable to save node";
            return false;
        }
    // Written last inside the Instance element. A derived class adds its own elements through this
    // hook, as the group instance does with its connectors.
    if (!SaveExtraElements(saveContext))
    {
        HM_ERROR() << "unable to save node content";
        return false;
    }
    return ProjectText::Write(stream, "\t\t</Instance>\n");
}

// The default for effects. A class that needs its own kind of instance overrides this, as
// GroupNode does.
Instance* Effect::CreateInstance()
{
    auto* instance = new Instance();
    instance->SetSource(this);
    return instance;
}

} // namespace Halvenmark::FXBase
