#pragma once

#include "Core/System/BaseNode.h"

namespace Halvenmark::Fwd {

// The node as the class T when its type code says it is of T's kind, else
// null. The type code decides; the cast only gives access.
template <typename T>
T* AsKind(Core::BaseNode* node)
{
    return node && node->IsAKindOf(T::m_nodeTypeId) ? dynamic_cast<T*>(node) : nullptr;
}

} // namespace Halvenmark::Fwd
