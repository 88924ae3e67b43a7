#pragma once

#include <string>

#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/Resource.h"
#include "FwdFX/WrapperQueries.h"

// The image resources that the stylisation effects take as tiles, hatch
// strips and dot textures.
namespace Halvenmark::FwdFX::PostProcessWrappers {

// The image class as the only resource class of the named property; false
// for any other property or query, so the caller answers it.
inline bool AnswerImageClass(FXBase::PropertyQuery& query, const char* name)
{
    if (query.m_kind != FXBase::kQueryResourceClasses || WrapperQueries::NameOf(query) != name)
        return false;
    query.m_resourceClassIds.push_back(FXBase::kImageResourceClassId);
    return true;
}

} // namespace Halvenmark::FwdFX::PostProcessWrappers
