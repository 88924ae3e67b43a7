#pragma once

#include "Base/RefCounter.h"

namespace Halvenmark::TestSupport {

// A reference-counted object that sets a flag when it is destroyed.
class Counted : public Core::RefCounter
{
public:
    explicit Counted(bool* destroyed) : m_destroyed(destroyed) {}
    ~Counted() override { *m_destroyed = true; }

private:
    bool* m_destroyed;
};

} // namespace Halvenmark::TestSupport
