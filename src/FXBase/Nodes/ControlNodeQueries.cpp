/*
 * Looks a property up by name in a table of rows and fills the query from the row found. A false
 * result lets the caller ask its base class, so a row need hold only what differs from the base.
 */
#include "FXBase/Nodes/ControlNodeQueries.h"

#include <cstring>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FXBase {

bool AnswerControlQuery(PropertyQuery& query, const ControlPropertyTraits* traits, size_t count, float step)
{
    if (!query.m_property)
        return false;
    // Comes before the name lookup, so the step also covers properties that have no row.
    if (query.m_kind == kQueryStep && step > 0.0f)
    {
        query.m_step = step;
        return true;
    }
    const std::string& name = query.m_property->GetName();
    const ControlPropertyTraits* found = nullptr;
    for (size_t i = 0; i < count && !found; ++i)
    {
        if (name == traits[i].name)
            found = &traits[i];
    }
    if (!found)
        return false;
    switch (query.m_kind)
    {
    case kQueryOptions:
        if (!found->options)
            return false;
        FillOptions(query.m_options, found->options, found->optionCount);
        return true;
    case kQueryWidget:
        if (found->widget == kWidgetDefault)
            return false;
        query.m_widget = found->widget;
        return true;
    // Only a refusal is answered here; a row that leaves animatable true passes the question on.
    case kQueryAnimatable:
        if (found->animatable)
            return false;
        query.m_animatable = false;
        return true;
    case kQueryResourceClasses:
        if (!found->resourceClass)
            return false;
        query.m_resourceClassIds.assign(1, found->resourceClass);
        return true;
    default: return false;
    }
}

} // namespace Halvenmark::FXBase
