#pragma once

#include <string>

namespace Halvenmark::FXBase {

class PropertyGroup;

// Implemented by a node whose property groups follow data not loaded yet
// (the sub-materials of an object, say): the project reader's last try for a
// stored group that neither its name nor a legacy name finds. The node gives
// a group, kept by itself, that holds the stored values until its own groups
// exist; null skips the stored group as usual.
class LoadGroupSource
{
public:
    virtual ~LoadGroupSource() = default;
    // A group for the stored one of that name below the given group (null:
    // at the top), or null.
    virtual PropertyGroup* FindLoadGroup(PropertyGroup* parent, const std::string& name) = 0;
};

} // namespace Halvenmark::FXBase
