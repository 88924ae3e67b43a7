#pragma once

#include <iterator>

#include "FXBase/Nodes/BuiltInNode.h"
#include "FXBase/Nodes/ControlNodeQueries.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/CSVResource.h"

namespace Halvenmark::FXBase {

// The nodes that read one cell of a CSV file (the modifier and the text
// string) answer the editor alike for the file and for how the cell is
// chosen.
inline constexpr OptionEntry kCsvSelectionModes[] = {{0, "1D - Index"}, {1, "2D - Column + Row"}};

inline constexpr ControlPropertyTraits kCsvTraits[] = {
    {.name = "CSV File", .resourceClass = CSVResource::kClassId},
    {"Selection Mode", kWidgetChoice, kCsvSelectionModes, std::size(kCsvSelectionModes)},
};

} // namespace Halvenmark::FXBase
