#pragma once

#include <memory>

namespace Halvenmark::FXBase {

// A token that a lookup table renews each time it changes. Whoever keeps
// something it found in the table also keeps a weak reference to the
// token. That reference expires once the table changes or its owner is
// gone. So a kept answer can be checked without looking it up again, and,
// unlike a counter, a later table at the same address cannot be mistaken
// for this one.
class MapStamp
{
public:
    using Watch = std::weak_ptr<const void>;

    MapStamp() = default;
    MapStamp(const MapStamp&) = delete;
    MapStamp& operator=(const MapStamp&) = delete;

    void Renew() { m_token = std::make_shared<char>(); }
    Watch GetWatch() const { return m_token; }

private:
    std::shared_ptr<const void> m_token = std::make_shared<char>();
};

} // namespace Halvenmark::FXBase
