#pragma once

#include "Base/Ref.h"
#include "Base/RefCounter.h"

namespace Halvenmark::V8 {

// The process-wide token that says scripting is available: while it exists,
// script contexts and scripts may be made. Every Javascript resource holds a
// reference; the first holder makes it and it ends with the last, a later
// holder makes it anew. The script engine itself starts on first use and
// outlives every handler. Main thread only.
class V8Handler : public Core::RefCounter
{
public:
    // Reports "m_instance == 0" when a handler already exists, then becomes
    // the instance.
    V8Handler();
    // Reports "m_instance == this" when another handler is the instance,
    // which then stays the instance.
    ~V8Handler() override;

    // The handler with one more reference, made when there is none.
    static Core::Ref<V8Handler> Acquire();
    // The handler, or null; takes no reference.
    static V8Handler* GetInstance();
};

} // namespace Halvenmark::V8
