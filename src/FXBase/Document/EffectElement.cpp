// The <Effect> element of the project file: its writer, and the rectangle
// text the project reader shares with it.
#include <algorithm>
#include <string>

#include "Base/LogMessage.h"
#include "FXBase/Document/DummyEffect.h"
#include "FXBase/Document/Effect.h"
#include "FXBase/Document/EffectElement.h"
#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Loader/SaveContext.h"

namespace Halvenmark::FXBase {

namespace {

int32_t AsInt(uint32_t value)
{
    return static_cast<int32_t>(value);
}

} // namespace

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

bool WriteInputLink(Core::Stream* stream, const InputLink& link)
{
    if (link.guid.empty() || link.inputName.empty())
        return true;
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

bool Effect::Save(SaveContext* saveContext)
{
    Core::Stream* stream = SaveContext::StreamOf(saveContext);
    if (!stream)
        return false;
    std::string classId;
    const auto* placeholder = dynamic_cast<const DummyEffect*>(this);
    if (placeholder && placeholder->IsClassIdAsStored())
    {
        classId = placeholder->GetOriginalClassId();
        saveContext->SkipClassId();
    }
    else
        saveContext->TranslateClassId(classId, GetSavedClassId());
    const Rect& r = GetOwnRect();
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
    for (int32_t i = 0; i < GetNumSubNodes(); ++i)
        if (!GetSubNode(i)->Save(saveContext))
        {
            HM_ERROR() << "unable to save node";
            return false;
        }
    return ProjectText::Write(stream, "</Effect>\n");
}

// ---- Reading ---------------------------------------------------------------------------

Rect ParseRect(const std::string& text)
{
    int32_t sides[4] = {};
    size_t position = 0;
    for (int32_t& side : sides)
    {
        position = text.find_first_not_of(' ', position);
        if (position == std::string::npos)
            break;
        const size_t end = std::min(text.find(' ', position), text.size());
        side = ProjectText::ParseInt(text.substr(position, end - position));
        position = end;
    }
    return {sides[0], sides[1], sides[2], sides[3]};
}

} // namespace Halvenmark::FXBase
