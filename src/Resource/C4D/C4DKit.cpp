/*
 * Gives the kit's interfaces their destructors and holds the two helpers with logic of their own:
 * reading a parameter value as another kind, and finding a tag by type.
 */
#include "Resource/C4D/C4DKit.h"

namespace Halvenmark::HalvenmarkC4D::C4DKit {

AlienData::~AlienData() = default;
Element::~Element() = default;
Key::~Key() = default;
Track::~Track() = default;
Document::~Document() = default;
Client::~Client() = default;
FileKit::~FileKit() = default;

int64_t Value::GetInteger() const
{
    switch (kind)
    {
    case Kind::Integer:
        return integer;
    case Kind::Float:
        // The fraction is cut toward zero: 2.9 reads as 2 and -2.9 as -2.
        return static_cast<int64_t>(real);
    case Kind::Boolean:
        return boolean ? 1 : 0;
    default:
        return 0;
    }
}

double Value::GetFloat() const
{
    switch (kind)
    {
    case Kind::Float:
        return real;
    case Kind::Integer:
        return static_cast<double>(integer);
    case Kind::Boolean:
        return boolean ? 1.0 : 0.0;
    default:
        return 0.0;
    }
}

C4DKit::Vector Value::GetVector() const
{
    return kind == Kind::Vector ? vector : C4DKit::Vector{};
}

bool Value::GetBoolean() const
{
    // Goes through GetInteger, so a Float of 0.5 is cut to 0 and reads as false.
    return GetInteger() != 0;
}

const Tag* Object::GetFirstTagOfType(int32_t type) const
{
    for (const Tag* tag = GetFirstTag(); tag; tag = tag->GetNext())
        if (tag->GetType() == type)
            return tag;
    return nullptr;
}

} // namespace Halvenmark::HalvenmarkC4D::C4DKit
