#pragma once

#include "Scenegraph/TestNodes.h"

namespace Halvenmark::Fwd::Test {

// A node of type T that is active through every test's times.
template <typename T>
struct Live : T
{
    Live() { this->m_endTime = Scenegraph::Testing::kLongTime; }
};

} // namespace Halvenmark::Fwd::Test
