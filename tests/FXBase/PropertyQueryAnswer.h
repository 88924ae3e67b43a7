#pragma once

#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FXBase::Testing {

// A property query together with whether its owner answered it, as a
// property group test asks one.
struct Answer : PropertyQuery
{
    bool m_answered = false;
};

} // namespace Halvenmark::FXBase::Testing
