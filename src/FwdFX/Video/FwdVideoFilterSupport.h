#pragma once

#include <cstring>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/Resource.h"
#include "FwdFX/WrapperQueries.h"

// What the wrappers of the simple video filters and sources share beyond
// the video-processing base: the resource classes their resource
// properties take, and the test that a chosen resource is of one of them.
namespace Halvenmark::FwdFX::VideoFilterWrappers {

inline constexpr const char* kImageClassId = "D0A4CD06-9DB6-4a28-BF94-810233742698";
inline constexpr const char* kShaderClassId = WrapperQueries::kShaderResourceClassId;
inline constexpr const char* kKinectStreamClassId = "AFAB48FF-8147-47cf-83B1-CA51E576E015";

// The resource when its class identifier is `classId` (compared exactly,
// letter case included), else null: a resource of any other class counts
// as missing.
template <typename Wanted>
Wanted* AcceptedResource(FXBase::Resource* resource, const char* classId)
{
    if (!resource || std::strcmp(resource->GetClassId(), classId) != 0)
        return nullptr;
    return dynamic_cast<Wanted*>(resource);
}

// The accepted-class answer of the named resource property: that one class.
// False for any other property or query.
inline bool AnswerResourceClass(FXBase::PropertyQuery& query, const char* name, const char* classId)
{
    if (query.m_kind != FXBase::kQueryResourceClasses || WrapperQueries::NameOf(query) != name)
        return false;
    query.m_resourceClassIds.push_back(classId);
    return true;
}

} // namespace Halvenmark::FwdFX::VideoFilterWrappers
