/*
 * Defines the import options' virtual destructor out of line, as defaulted.
 */
#include "Resource/ObjectImportProperties.h"

namespace Halvenmark::HalvenmarkResource {

ObjectImportProperties::~ObjectImportProperties() = default;

} // namespace Halvenmark::HalvenmarkResource
