#pragma once

#include "Core/System/RefCounter.h"

namespace Halvenmark::FXBase {

// Reads one kind of file into document resources. The import operations
// come with the resource loaders; factories create importers by class id.
class ResourceImporter : public Core::RefCounter
{
public:
    ResourceImporter() = default;
    ~ResourceImporter() override = default;
};

} // namespace Halvenmark::FXBase
