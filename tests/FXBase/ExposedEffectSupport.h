/*
 * Gives tests a node whose exposed properties and query answers they set up line by line. Float
 * and Int add a property backed by the node's own arrays and pass it through Expose, which marks
 * it as exported. Answer stores a reply for a property and a query kind, and QueryProperty looks
 * there before it asks the base class.
 */
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>

#include "FXBase/PlayTestSupport.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FXBase::Testing {

// A node whose properties are exported as a test asks, and which answers
// the queries a test sets for a property.
class ExposedEffect : public TestEffect
{
public:
    using Reply = std::function<void(PropertyQuery&)>;

    Property* Expose(Property* property, const std::string& uniqueId, const std::string& group = "",
                     int32_t sortKey = 0)
    {
        property->SetUniqueId(uniqueId);
        property->SetExposedName(property->GetName());
        property->SetExposedGroupName(group);
        property->SetSortKey(sortKey);
        property->SetExported(true);
        return property;
    }
    Property* Float(const std::string& name, const char* defaultText, const std::string& uniqueId,
                    const std::string& group = "", int32_t sortKey = 0)
    {
        // Float and Int advance the same counter, so a node has room for 16 properties of both
        // kinds together.
        return Expose(AddFloatProperty("Main", name, defaultText, m_floats[m_used++]), uniqueId, group, sortKey);
    }
    Property* Int(const std::string& name, const char* defaultText, const std::string& uniqueId)
    {
        return Expose(AddIntProperty("Main", name, defaultText, m_ints[m_used++]), uniqueId);
    }
    // A second answer for the same property and kind replaces the first.
    void Answer(Property* property, int32_t kind, Reply answer) { m_answers[{property, kind}] = std::move(answer); }

    bool QueryProperty(PropertyQuery& query) override
    {
        auto it = m_answers.find({query.m_property, query.m_kind});
        if (it != m_answers.end())
        {
            it->second(query);
            return true;
        }
        return TestEffect::QueryProperty(query);
    }

    float m_floats[16][4] = {};
    int32_t m_ints[16][4] = {};
    int m_used = 0;
    std::string m_text;
    Resource* m_resource = nullptr;

private:
    std::map<std::pair<Property*, int32_t>, Reply> m_answers;
};

} // namespace Halvenmark::FXBase::Testing
