#pragma once

#include <cstdint>

namespace Halvenmark::FXBase {

class Factory;

// The document layer's own classes, published like a plug-in's: queries of
// (field, index) that answer one pointer-sized value, 0 past the end.

// Node types: 0 class id, 1 name, 2 description, 3 group (texts), 4 colour,
// 5 a new node with its descriptor (one reference for the caller).
intptr_t GetFXBaseEffectClassInfo(int32_t field, int32_t index);
// Resource importers: 0 to 3 as above, 4 a new importer with its class
// information (one reference for the caller).
intptr_t GetFXBaseResourceImporterClassInfo(int32_t field, int32_t index);
// The document layer publishes no property modifiers.
intptr_t GetFXBasePropertyModifierClassInfo(int32_t field, int32_t index);
const char* GetFXBaseFactoryName();

// Hands the three queries to the factory, node types first.
bool RegisterFXBaseClasses(Factory* factory);

} // namespace Halvenmark::FXBase
