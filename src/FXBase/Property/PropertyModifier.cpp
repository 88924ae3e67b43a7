/*
 * Runs a modifier's own parameters through the property manager it derives from, and copies, saves
 * and loads them together with an expanded flag and a 32-bit channel mask. Initialise evaluates
 * the parameters at time zero; from then on each Apply brings them to the context's time before
 * returning the value. Saving nests the manager's element inside the modifier's, and loading looks
 * for that nested element.
 */
#include "FXBase/Property/PropertyModifier.h"

#include <cstdlib>

#include "Base/LogMessage.h"
#include "Core/Xml/XmlNode.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Loader/SaveContext.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FXBase {

namespace {

constexpr float kChannelColour[4] = {0.6f, 0.6f, 0.6f, 1.0f};
constexpr int32_t kNumDefaultColours = 16;

} // namespace

PropertyModifier::PropertyModifier()
{
    // Code that starts from one of the parameters can reach this modifier through its manager, and
    // HasOwner is true from construction on.
    SetOwnerModifier(this);
}

PropertyModifier::~PropertyModifier() = default;

void PropertyModifier::Iterate(TreeNodeIterator* iterator)
{
    // The iterator receives this object twice, as a manager before its groups and as a modifier
    // after them. The base tolerates a null iterator, hence the second test below.
    PropertyManager::Iterate(iterator);
    if (iterator)
        iterator->Visit(this);
}

bool PropertyModifier::QueryProperty(PropertyQuery& query)
{
    const Property* property = query.m_property;
    // Every answer depends on the property, so a query without one is refused before the kind is
    // looked at.
    if (!property)
        return false;
    const int32_t type = property->GetPropertyType();
    switch (query.m_kind)
    {
    case kQueryChannelLabels:
        AnswerDefaultChannelLabels(query, *property);
        return true;
    case kQueryOptions:
        // The query may carry entries from earlier use; clearing them makes the answer an empty
        // list, while true still marks it as answered.
        query.m_options.clear();
        return true;
    case kQueryAnimatable:
        query.m_animatable = type == Property::kTypeNumber;
        return true;
    case kQueryWidget:
        // A type that is neither number nor resource falls to text here, whereas the base manager
        // would give it the choice widget.
        query.m_widget = type == Property::kTypeNumber ? kWidgetNumber
                         : type == Property::kTypeResource ? kWidgetChoice
                                                           : kWidgetText;
        return true;
    case kQueryHandled:
        return true;
    case kQueryResourceClasses:
        query.m_resourceClassIds.clear();
        return true;
    case kQueryDefaultColours:
        // Replaces whatever the list held with sixteen equal entries of 0.6, 0.6, 0.6, 1.
        query.m_defaultColours.assign(kNumDefaultColours, {kChannelColour[0], kChannelColour[1], kChannelColour[2],
                                                           kChannelColour[3]});
        return true;
    case kQueryStep:
    {
        if (type != Property::kTypeNumber)
            return false;
        const auto* number = dynamic_cast<const PropertyNumber*>(property);
        // Whole numbers move by 1 and others by 0.1; if the cast fails, 0.1 is used.
        query.m_step = number && number->IsInt() ? 1.0f : 0.1f;
        return true;
    }
    default:
        return false;
    }
}

bool PropertyModifier::Initialise()
{
    // Gives the bound members their values before the first Apply.
    UpdateEnvelopes(0.0f, 0.0f);
    return true;
}

float PropertyModifier::Apply(const UpdateContext& context, float value)
{
    // An override that uses its parameters has to make this update too, or call the base. The
    // manager's quiet walks count these calls, not frames.
    UpdateEnvelopes(static_cast<float>(context.time), static_cast<float>(context.deltaTime));
    return value;
}

PropertyModifier* PropertyModifier::Clone()
{
    FactoryManager* factories = FactoryManager::GetInstance();
    PropertyModifier* clone = factories ? factories->CreatePropertyModifier(m_classInfo.classId) : nullptr;
    if (!clone)
    {
        HM_ERROR() << "unable to create propertyModifier: " << m_classInfo.name;
        return nullptr;
    }
    clone->m_expanded = m_expanded;
    clone->m_channelMask = m_channelMask;
    // No entry is null, because AddGroup refuses null groups. The manager pointer is not copied.
    for (int32_t i = 0; i < GetNumGroups(); ++i)
        GetGroup(i)->CopyToManager(this, clone);
    return clone;
}

void PropertyModifier::ToggleChannel(uint32_t bit)
{
    // Shifting a 32-bit value by 32 or more is undefined, so such a bit must not reach the shift.
    if (bit >= 32)
    {
        HM_REPORT(Core::Assert, "bit < 32") << "channel out of bounds";
        return;
    }
    // Toggling bit 2 turns 0xFFFFFFFF into 0xFFFFFFFB, and a second call restores it.
    m_channelMask ^= 1u << bit;
}

bool PropertyModifier::Save(SaveContext* saveContext)
{
    // The writes are chained, so the first failure stops the rest. A mask lacking only channel 2
    // is written as -5.
    Core::Stream* stream = SaveContext::StreamOf(saveContext);
    if (!stream)
        return false;
    // The mask is written signed: all 32 channels give -1.
    return ProjectText::Write(stream,
                              "\t\t\t\t\t\t\t<PropertyModifier classId=\"%s\" expanded=\"%d\" channels=\"%d\">\n",
                              {m_classInfo.classId, m_expanded, static_cast<int32_t>(m_channelMask)}) &&
           PropertyManager::Save(saveContext) &&
           ProjectText::Write(stream, "\t\t\t\t\t\t\t</PropertyModifier>\n");
}

bool PropertyModifier::Load(LoadContext* loadContext)
{
    Core::XmlNode* element = LoadContext::ElementOf(loadContext);
    if (!element)
        return false;
    const Core::XmlAttribute* expanded = element->FindAttribute("expanded");
    const Core::XmlAttribute* channels = element->FindAttribute("channels");
    // Both attributes are checked before either is stored, so this failure leaves the flag and
    // mask as they were.
    if (!expanded || !channels)
    {
        HM_ERROR() << "invalid propertyModifier node";
        return false;
    }
    m_expanded = ProjectText::ParseInt(expanded->GetValue()) != 0;
    // The lowest 32 bits: -1 sets them all.
    m_channelMask = static_cast<uint32_t>(std::strtoll(channels->GetValue().c_str(), nullptr, 10));
    for (int32_t i = 0; i < element->GetNumChildren(); ++i)
    {
        Core::XmlNode* child = element->GetChild(i);
        // Both element names are accepted and other children are skipped; a modifier without such
        // a child still loads.
        if (!child || (child->GetName() != "PropertyManager" && child->GetName() != "PMAN"))
            continue;
        // The base loader takes its element from the context, so the child is made current first.
        // The modifier's element is put back before the result is tested, so a failure leaves the
        // context in place too.
        loadContext->SetCurrentNode(child);
        const bool ok = PropertyManager::Load(loadContext);
        loadContext->SetCurrentNode(element);
        if (!ok)
        {
            HM_ERROR() << "invalid propertyManager node";
            return false;
        }
    }
    return true;
}

} // namespace Halvenmark::FXBase
