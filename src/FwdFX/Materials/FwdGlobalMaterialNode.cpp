/*
 * Answers one kind of editor query itself, which resource classes a property accepts: the two
 * shader properties take the uber shader class and the colour texture takes the image class.
 * Everything else goes to the base class.
 */
#include "FwdFX/Materials/FwdGlobalMaterialNode.h"

#include "FXBase/Effect/MaterialPropertyGroup.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FwdFX {

FwdGlobalMaterialNode::FwdGlobalMaterialNode()
{
    SetName("Global Material Node");
}

bool FwdGlobalMaterialNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (query.m_kind == FXBase::kQueryResourceClasses && query.m_property)
    {
        const std::string& name = query.m_property->GetName();
        if (name == "Shader" || name == "Line Shader")
        {
            // Assignment replaces any class ids already in the query, and returning here keeps the
            // base class from being asked.
            query.m_resourceClassIds = {FXBase::MaterialPropertyGroup::kUberShaderClassId};
            return true;
        }
        if (name == "Colour Texture")
        {
            query.m_resourceClassIds = {FXBase::MaterialPropertyGroup::kImageClassId};
            return true;
        }
    }
    return FXBase::GlobalMaterialNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
