#pragma once

#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/Resource.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/WrapperQueries.h"

// What the wrappers of the simple video filters and the Kinect source share
// beyond the video-processing base: the typed resource a property names
// when it is of the one class the property takes, and that class as the
// property's accepted-class answer.
namespace Halvenmark::FwdFX::VideoFilterWrappers {

inline constexpr const char* kImageClassId = FwdBaseVideoProcessingNode::kImageResourceClass;
inline constexpr const char* kShaderClassId = FwdBaseVideoProcessingNode::kShaderResourceClass;
inline constexpr const char* kKinectStreamClassId = FwdBaseVideoProcessingNode::kKinectStreamResourceClass;

// The resource as `Wanted` when its class identifier is `classId`, else
// null: a resource of any other class counts as missing.
template <typename Wanted>
Wanted* AcceptedResource(FXBase::Resource* resource, const char* classId)
{
    return FwdBaseVideoProcessingNode::IsOfClass(resource, classId) ? dynamic_cast<Wanted*>(resource) : nullptr;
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
