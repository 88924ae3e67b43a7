// The <Effect> element of the project file: its writer and the reader from
// an element tree in memory.
#include <algorithm>
#include <string>

#include "Core/System/LogMessage.h"
#include "Core/System/XmlNode.h"
#include "FXBase/Application/DummyEffect.h"
#include "FXBase/Application/Effect.h"
#include "FXBase/Application/EffectElement.h"
#include "FXBase/Application/FactoryManager.h"
#include "FXBase/Application/GroupNodeInstance.h"
#include "FXBase/Application/Instance.h"
#include "FXBase/Application/LoadContext.h"
#include "FXBase/Application/ProjectText.h"
#include "FXBase/Application/SaveContext.h"

namespace Halvenmark::FXBase {

namespace {

// Colours are unsigned but written with %d, so 4294967295 goes out as -1. Load casts the parsed
// number back to uint32_t and gets the same bits.
int32_t AsInt(uint32_t value)
{
    return static_cast<int32_t>(value);
}

Node* CreateInstanceNode(const Core::XmlNode* element)
{
    return CreateInstanceForElement(element);
}

// The static_cast is unchecked, so the node must be one that CreateInstanceNode made, as it is in
// Effect::Load.
bool LoadInstance(Node* instance, LoadContext* loadContext)
{
    return Instance::Load(static_cast<Instance*>(instance), loadContext);
}

} // namespace

// Writes up to three blocks: the child node records with their own links, the node's child links,
// and its input links. A block whose list is empty is left out. Results are joined with &=, which
// does not short-circuit, so a failed write turns the result false while the rest is still
// attempted.
bool WriteLinkBlocks(Core::Stream* stream, Node* node)
{
    bool ok = true;
    if (node->GetNumChildNodes() > 0)
    {
        ok &= ProjectText::Write(stream, "\t<CNS>\n");
        for (int32_t i = 0; i < node->GetNumChildNodes(); ++i)
        {
            const Node::ChildNode* r = node->GetChildNode(i);
            ok &= ProjectText::Write(
                stream, "\t\t<CN name=\"%s\" uid=\"%s\" visible=\"%d\" rl=\"%d\" rt=\"%d\" rr=\"%d\" rb=\"%d\">\n",
                {r->m_name, r->m_uid, r->m_visible, r->m_rect.left, r->m_rect.top, r->m_rect.right,
                 r->m_rect.bottom});
            if (!r->m_childLinks.empty())
            {
                ok &= ProjectText::Write(stream, "\t<CLS>\n");
                // Links inside a CN record use the short names CL and nid, while the node's own
                // links further down use ChildLink and subNodeId. ReadChildLinks accepts both. A
                // link with an empty guid is left out, so it does not survive a save and load.
                for (const ChildLink& link : r->m_childLinks)
                    if (!link.guid.empty())
                        ok &= ProjectText::Write(stream, "\t\t<CL guid=\"%s\" nid=\"%s\"/>\n",
                                                 {link.guid, link.subNodeId});
                ok &= ProjectText::Write(stream, "\t</CLS>\n");
            }
            if (!r->m_inputLinks.empty())
            {
                ok &= ProjectText::Write(stream, "\t<ILS>\n");
                for (const InputLink& link : r->m_inputLinks)
                    ok &= WriteInputLink(stream, link);
                ok &= ProjectText::Write(stream, "\t</ILS>\n");
            }
            ok &= ProjectText::Write(stream, "\t\t</CN>\n");
        }
        ok &= ProjectText::Write(stream, "\t</CNS>\n");
    }
    if (node->GetNumChildLinks() > 0)
    {
        // Written, empty, also when no link has a guid.
        ok &= ProjectText::Write(stream, "\t<CLS>\n");
        for (int32_t i = 0; i < node->GetNumChildLinks(); ++i)
        {
            const ChildLink& link = node->GetChildLinkConst(i);
            if (!link.guid.empty())
                ok &= ProjectText::Write(stream, "\t\t<ChildLink guid=\"%s\" subNodeId=\"%s\"/>\n",
                                         {link.guid, link.subNodeId});
        }
        ok &= ProjectText::Write(stream, "\t</CLS>\n");
    }
    if (node->GetNumInputLinks() > 0)
    {
        ok &= ProjectText::Write(stream, "\t<InputLinks>\n");
        for (int32_t i = 0; i < node->GetNumInputLinks(); ++i)
            ok &= WriteInputLink(stream, node->GetInputLink(i));
        ok &= ProjectText::Write(stream, "\t</InputLinks>\n");
    }
    return ok;
}

// Picks one of four layouts so that an empty childId or nodeInputName is omitted, not written as
// an empty attribute. ReadInputLinks turns a missing attribute back into an empty string, so the
// link comes back the same.
bool WriteInputLink(Core::Stream* stream, const InputLink& link)
{
    // ReadInputLinks demands both of these attributes. A link lacking either is skipped and
    // counted as success, so it cannot fail the save.
    if (link.guid.empty() || link.inputName.empty())
        return true;
    // With childId "c1" and an empty nodeInputName, the first two tests below fail and the third
    // layout is written.
    const bool child = !link.childId.empty();
    const bool nodeInput = !link.nodeInputName.empty();
    if (child && nodeInput)
        return ProjectText::Write(stream,
                                  "\t\t<InputLink guid=\"%s\" childId=\"%s\" nodeInputName=\"%s\" inputName=\"%s\"/>\n",
                                  {link.guid, link.childId, link.nodeInputName, link.inputName});
    if (nodeInput)
        return ProjectText::Write(stream, "\t\t<InputLink guid=\"%s\" nodeInputName=\"%s\" inputName=\"%s\"/>\n",
                                  {link.guid, link.nodeInputName, link.inputName});
    if (child)
        return ProjectText::Write(stream, "\t\t<InputLink guid=\"%s\" childId=\"%s\" inputName=\"%s\"/>\n",
                                  {link.guid, link.childId, link.inputName});
    return ProjectText::Write(stream, "\t\t<InputLink guid=\"%s\" inputName=\"%s\"/>\n",
                              {link.guid, link.inputName});
}

// Gives the id to write: for a placeholder that has learnt one, the id of the node it replaces,
// otherwise the id in the class info. The result refers to a member, so it must not outlive this
// node.
const std::string& Effect::GetSavedClassId() const
{
    if (m_classInfo.classId == DummyEffect::kClassId)
    {
        // One that never learnt its class keeps its own id rather than
        // writing an element no reader could make a node from.
        const auto* placeholder = dynamic_cast<const DummyEffect*>(this);
        if (placeholder && !placeholder->GetOriginalClassId().empty())
            return placeholder->GetOriginalClassId();
    }
    return m_classInfo.classId;
}

// Writes the element in a fixed order: opening tag, time, extra elements, link blocks, properties,
// sub-nodes and closing tag. When the time, the extra content or a sub-node fails, the save ends
// at once, before the closing tag is written.
bool Effect::Save(SaveContext* saveContext)
{
    Core::Stream* stream = SaveContext::StreamOf(saveContext);
    if (!stream)
        return false;
    std::string classId;
    const auto* placeholder = dynamic_cast<const DummyEffect*>(this);
    // A stored id is the raw text CreateFromElement kept, so it goes out untranslated. SkipClassId
    // takes the place of the TranslateClassId call, so an element makes exactly one of the two
    // calls, in file order, which the translation on reading relies on.
    if (placeholder && placeholder->IsClassIdAsStored())
    {
        classId = placeholder->GetOriginalClassId();
        saveContext->SkipClassId();
    }
    else
        saveContext->TranslateClassId(classId, GetSavedClassId());
    const Rect& r = GetOwnRect();
    // The exdesc attribute is written only when there is text for it. The two formats are
    // otherwise alike, so an attribute added to one has to be added to the other, in the argument
    // list as well.
    if (!GetExDesc().empty())
        ProjectText::Write(stream,
                           "<Effect classId=\"%s\" expanded=\"%d\" thumbExpanded=\"%d\" visible=\"%d\" exdesc=\"%s\" "
                           "name=\"%s\" guid=\"%s\" displayGroupKey=\"%d\" rect=\"%d %d %d %d\" colour=\"%d\" "
                           "keyframeColour=\"%d\" >\n",
                           {classId, GetExpanded(), GetThumbExpanded(), IsVisible(), GetExDesc(), GetName(), GetGuid(),
                            GetDisplayGroupKey(), r.left, r.top, r.right, r.bottom, AsInt(GetColour()),
                            AsInt(GetKeyframeColour())});
    else
        ProjectText::Write(stream,
                           "<Effect classId=\"%s\" expanded=\"%d\" thumbExpanded=\"%d\" visible=\"%d\" name=\"%s\" "
                           "guid=\"%s\" displayGroupKey=\"%d\" rect=\"%d %d %d %d\" colour=\"%d\" "
                           "keyframeColour=\"%d\" >\n",
                           {classId, GetExpanded(), GetThumbExpanded(), IsVisible(), GetName(), GetGuid(),
                            GetDisplayGroupKey(), r.left, r.top, r.right, r.bottom, AsInt(GetColour()),
                            AsInt(GetKeyframeColour())});
    if (!GetTime().Save(saveContext))
    {
        HM_ERROR() << "unable to save time";
        return false;
    }
    if (!SaveExtraElements(saveContext))
    {
        HM_ERROR() << "unable to save content";
        return false;
    }
    WriteLinkBlocks(stream, this);
    PropertyManager::Save(saveContext);
    // Load adds sub-nodes as it meets them, so the order written here is the order they come back
    // in.
    for (int32_t i = 0; i < GetNumSubNodes(); ++i)
        if (!GetSubNode(i)->Save(saveContext))
        {
            HM_ERROR() << "unable to save node";
            return false;
        }
    return ProjectText::Write(stream, "</Effect>\n");
}

// ---- Reading --------------------------------------------------------------------------

namespace {

// The long name wins when an element carries both.
const Core::XmlAttribute* FindEither(const Core::XmlNode* element, const char* longName, const char* shortName)
{
    const Core::XmlAttribute* attribute = element->FindAttribute(longName);
    return attribute ? attribute : element->FindAttribute(shortName);
}

bool IsEither(const Core::XmlNode* element, const char* longName, const char* shortName)
{
    return element->GetName() == longName || element->GetName() == shortName;
}

} // namespace

// A missing attribute gives an empty string, so optional attributes can be passed straight in
// without a test at the call.
std::string ReadName(LoadContext* loadContext, const Core::XmlAttribute* attribute)
{
    return attribute ? loadContext->DecodeValue(attribute->GetValue(), ProjectText::ValueKind::Name) : std::string();
}

// Reads up to four numbers separated by spaces, in the order left, top, right, bottom. Sides that
// are not there stay 0 and anything after the fourth is ignored: "10 20" gives {10, 20, 0, 0}.
Rect ParseRect(const std::string& text)
{
    int32_t sides[4] = {};
    size_t position = 0;
    for (int32_t& side : sides)
    {
        position = text.find_first_not_of(' ', position);
        if (position == std::string::npos)
            break;
        // For the last number find returns npos, which min turns into the length of the text: in
        // "5 60" the second number runs from 2 to 4.
        const size_t end = std::min(text.find(' ', position), text.size());
        side = ProjectText::ParseInt(text.substr(position, end - position));
        position = end;
    }
    return {sides[0], sides[1], sides[2], sides[3]};
}

// Child links and input links of a <CLS>/<ChildLinks> or <ILS>/<InputLinks>
// block, in file order.
void ReadChildLinks(LoadContext* loadContext, const Core::XmlNode* block, std::vector<ChildLink>& out)
{
    for (int32_t j = 0; j < block->GetNumChildren(); ++j)
    {
        const Core::XmlNode* link = block->GetChild(j);
        if (!link || !IsEither(link, "ChildLink", "CL"))
            continue;
        const Core::XmlAttribute* guid = link->FindAttribute("guid");
        // Only a missing guid attribute drops the link here; an empty one is passed on to the
        // caller.
        if (!guid)
            continue;
        out.push_back({ReadName(loadContext, guid), ReadName(loadContext, FindEither(link, "subNodeId", "nid"))});
    }
}

// Appends to the output without clearing it, as ReadChildLinks does, so a record with two link
// blocks collects the links of both.
void ReadInputLinks(LoadContext* loadContext, const Core::XmlNode* block, std::vector<InputLink>& out)
{
    for (int32_t j = 0; j < block->GetNumChildren(); ++j)
    {
        const Core::XmlNode* link = block->GetChild(j);
        if (!link || !IsEither(link, "InputLink", "IL"))
            continue;
        const Core::XmlAttribute* guid = link->FindAttribute("guid");
        const Core::XmlAttribute* inputName = link->FindAttribute("inputName");
        // The other two attributes are optional: a link without childId or nodeInputName is kept,
        // with those fields empty.
        if (!guid || !inputName)
            continue;
        out.push_back({ReadName(loadContext, guid), ReadName(loadContext, link->FindAttribute("childId")),
                       ReadName(loadContext, link->FindAttribute("nodeInputName")),
                       ReadName(loadContext, inputName)});
    }
}

namespace {

// Turns ChildNode elements into records on the node. One without a name or a unique id is reported
// and skipped, and loading goes on, since this method has no result that could fail the caller.
void ReadChildNodes(LoadContext* loadContext, Node* node, const Core::XmlNode* block)
{
    for (int32_t j = 0; j < block->GetNumChildren(); ++j)
    {
        const Core::XmlNode* element = block->GetChild(j);
        if (!element || !IsEither(element, "ChildNode", "CN"))
            continue;
        const Core::XmlAttribute* name = FindEither(element, "nodeName", "name");
        const Core::XmlAttribute* uid = FindEither(element, "nodeUniqueId", "uid");
        if (!name || !uid)
        {
            HM_REPORT(Core::Assert, "childNodeName && childNodeUniqueId") << "";
            continue;
        }
        auto* record = new Node::ChildNode(node);
        record->m_name = ReadName(loadContext, name);
        record->m_uid = ReadName(loadContext, uid);
        // The fallback rectangle, whose sides are replaced one by one: with only rr="200" in the
        // file it becomes {0, 30, 200, 60}.
        record->m_rect = {0, 30, 130, 60};
        if (const Core::XmlAttribute* a = FindEither(element, "rectLeft", "rl"))
            record->m_rect.left = ProjectText::ParseInt(a->GetValue());
        if (const Core::XmlAttribute* a = FindEither(element, "rectTop", "rt"))
            record->m_rect.top = ProjectText::ParseInt(a->GetValue());
        if (const Core::XmlAttribute* a = FindEither(element, "rectRight", "rr"))
            record->m_rect.right = ProjectText::ParseInt(a->GetValue());
        if (const Core::XmlAttribute* a = FindEither(element, "rectBottom", "rb"))
            record->m_rect.bottom = ProjectText::ParseInt(a->GetValue());
        // The writer writes the flag; reading it keeps a hidden record hidden.
        if (const Core::XmlAttribute* a = element->FindAttribute("visible"))
            record->m_visible = ProjectText::ParseInt(a->GetValue()) != 0;
        for (int32_t k = 0; k < element->GetNumChildren(); ++k)
        {
            const Core::XmlNode* child = element->GetChild(k);
            if (!child)
                continue;
            if (IsEither(child, "ChildLinks", "CLS"))
                ReadChildLinks(loadContext, child, record->m_childLinks);
            else if (IsEither(child, "InputLinks", "ILS"))
                ReadInputLinks(loadContext, child, record->m_inputLinks);
        }
        // Handed over only after its links are read, so the node receives a complete record.
        // Nothing here deletes it afterwards.
        node->AddChildNode(record);
    }
}

} // namespace

// Makes the node for the context's current element without loading it; the caller runs Load next,
// with the same current node. Null comes back when the context, the element, its classId or the
// factory manager is missing. The caller holds a reference to the new node and has to release it.
Node* Effect::CreateFromElement(LoadContext* loadContext)
{
    Core::XmlNode* element = loadContext ? loadContext->GetCurrentNode() : nullptr;
    const Core::XmlAttribute* classId = element ? element->FindAttribute("classId") : nullptr;
    FactoryManager* factories = FactoryManager::GetInstance();
    if (!classId || !factories)
        return nullptr;
    // Ids arrive in file order, as the writer translated them.
    std::string translated;
    // Called whether or not the class turns out to be known, because the translation follows the
    // ids in file order and leaving one out would put later ones out of step.
    loadContext->TranslateClassId(translated, classId->GetValue());
    if (factories->HasEffectClass(translated))
        return factories->CreateEffect(translated);
    // A class this build cannot make keeps its place, its properties and its
    // id as stored, so that saving the project again loses nothing.
    HM_WARNING() << "unable to create effect, kept as a placeholder: " << classId->GetValue();
    auto* placeholder = new DummyEffect();
    // Takes the attribute's own text, not the translated id, so that Save can write it back
    // unchanged.
    placeholder->SetStoredClassId(classId->GetValue());
    return placeholder;
}

// Fills an existing node from the current element: attributes first, then the children in file
// order, recursing for nested effects. A missing attribute leaves what the node already had,
// except for the guid. On false the node may be partly filled, and releasing it is up to the
// caller. The node passed in is not initialised here; only effects nested in it are.
bool Effect::Load(Node* node, LoadContext* loadContext)
{
    if (!loadContext)
    {
        HM_ERROR() << "invalid loadContext";
        return false;
    }
    // Held in a local because loading the children moves the context's current node.
    Core::XmlNode* element = loadContext->GetCurrentNode();
    if (!element || !node)
    {
        HM_ERROR() << "invalid xmlNode";
        return false;
    }
    // A node without a stored guid gets a new one, so it never keeps an empty guid from the file's
    // omission.
    if (const Core::XmlAttribute* a = element->FindAttribute("guid"))
        node->SetGuid(ReadName(loadContext, a));
    else
        node->GenerateNewGuid();
    if (const Core::XmlAttribute* a = element->FindAttribute("name"))
        node->SetName(ReadName(loadContext, a));
    if (const Core::XmlAttribute* a = element->FindAttribute("rect"))
        node->SetRect(ParseRect(a->GetValue()));
    if (const Core::XmlAttribute* a = element->FindAttribute("expanded"))
        node->SetExpanded(ProjectText::ParseInt(a->GetValue()) != 0);
    if (const Core::XmlAttribute* a = element->FindAttribute("visible"))
        node->SetVisible(ProjectText::ParseInt(a->GetValue()) != 0);
    if (const Core::XmlAttribute* a = element->FindAttribute("exdesc"))
        node->SetExDesc(ReadName(loadContext, a));
    // What the writer writes is read back, so that a round trip keeps it.
    if (const Core::XmlAttribute* a = element->FindAttribute("thumbExpanded"))
        node->SetThumbExpanded(ProjectText::ParseInt(a->GetValue()) != 0);
    if (const Core::XmlAttribute* a = element->FindAttribute("displayGroupKey"))
        node->SetDisplayGroupKey(ProjectText::ParseInt(a->GetValue()));
    if (const Core::XmlAttribute* a = element->FindAttribute("colour"))
        node->SetColour(static_cast<uint32_t>(ProjectText::ParseInt(a->GetValue())));
    if (const Core::XmlAttribute* a = element->FindAttribute("keyframeColour"))
        node->SetKeyframeColour(static_cast<uint32_t>(ProjectText::ParseInt(a->GetValue())));

    for (int32_t i = 0; i < element->GetNumChildren(); ++i)
    {
        Core::XmlNode* child = element->GetChild(i);
        if (!child)
        {
            HM_ERROR() << "invalid childNode";
            return false;
        }
        // CreateFromElement and the load calls below read the current node, so it must be this
        // child before any of them runs.
        loadContext->SetCurrentNode(child);
        // An element that matches none of the names below goes to LoadExtraElement when the node
        // is an Effect and is passed over otherwise. Neither case fails the load.
        const std::string& name = child->GetName();
        if (name == "Time")
        {
            if (!node->GetTime().Load(loadContext))
            {
                HM_ERROR() << "unable to load time";
                return false;
            }
        }
        else if (IsEither(child, "ChildNodes", "CNS"))
            ReadChildNodes(loadContext, node, child);
        else if (IsEither(child, "ChildLinks", "CLS"))
        {
            std::vector<ChildLink> links;
            ReadChildLinks(loadContext, child, links);
            for (const ChildLink& link : links)
                node->AddChildLink(link.guid, link.subNodeId);
        }
        else if (IsEither(child, "InputLinks", "ILS"))
        {
            std::vector<InputLink> links;
            ReadInputLinks(loadContext, child, links);
            // Links with an empty guid are dropped, in line with WriteInputLink, which would not
            // write them either.
            for (const InputLink& link : links)
                if (!link.guid.empty())
                    node->AddInputLink(link);
        }
        else if (IsEither(child, "PropertyManager", "PMAN"))
        {
            // A placeholder has no declared properties to fill, so it builds them from the
            // element. For other nodes the qualified call runs PropertyManager's own Load and
            // bypasses any override.
            auto* placeholder = dynamic_cast<DummyEffect*>(node);
            if (!(placeholder ? placeholder->LoadPropertiesAsRead(loadContext)
                              : node->PropertyManager::Load(loadContext)))
            {
                HM_ERROR() << "invalid propertyManager node";
                return false;
            }
        }
        else if (name == "Instance")
        {
            Node* instance = CreateInstanceNode(child);
            if (!instance || !LoadInstance(instance, loadContext))
            {
                HM_ERROR() << "unable to load instance";
                // The instance may exist although its load failed, so its creation reference is
                // dropped only when there is one.
                if (instance)
                    instance->Release();
                return false;
            }
            // Added only after a successful load, so an instance that failed never joins the node.
            // The Release that follows gives up the creation reference.
            node->AddSubNode(instance);
            instance->Release();
        }
        else if (name == "Effect")
        {
            Node* sub = CreateFromElement(loadContext);
            if (!sub)
            {
                HM_ERROR() << "unable to create effect";
                return false;
            }
            // The current node is still this child, so the recursive call reads the same element
            // the effect was just created from.
            if (!Load(sub, loadContext))
            {
                HM_ERROR() << "unable to load effect";
                sub->Release();
                return false;
            }
            // Load has already initialised the effects nested in this one, so initialisation runs
            // from the innermost effect outwards. The envelopes are evaluated once the file's
            // values are in place and before Initialise uses them.
            sub->UpdateEnvelopes(0.0f, 0.0f);
            if (!sub->Initialise())
            {
                HM_ERROR() << "unable to create/initialise effect";
                sub->Release();
                return false;
            }
            // Joins the parent only when created, loaded and initialised; each failure above
            // releases the effect and ends the whole load with false.
            node->AddSubNode(sub);
            sub->Release();
        }
        else if (auto* effect = dynamic_cast<Effect*>(node))
            effect->LoadExtraElement(loadContext, child);
    }
    return true;
}

} // namespace Halvenmark::FXBase
