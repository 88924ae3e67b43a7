#pragma once

#include "Fwd/Render/EditorIconTable.h"

namespace Halvenmark::HalvenmarkResource {
class BaseObjectLoaderHandler;
class Object;
} // namespace Halvenmark::HalvenmarkResource

namespace Halvenmark::Fwd {

// The editor's icon library: one object whose layers are the icons, each
// numbered as the manipulators and node gizmos address them.

// Loads the object file the program carries, through the object loader's
// LightWave road. Null, leaving the reasons in the handler's load messages,
// when that road cannot read it.
HalvenmarkResource::Object* LoadEditorIconLibrary(HalvenmarkResource::BaseObjectLoaderHandler& handler);

// The same icons made straight from a parsed table: a layer per table
// layer, holding its points and polygons as retained data and one mesh per
// surface it uses (flat normals), and a material per surface whose colour
// is the surface's. Needs a render device for the meshes' buffers. The
// caller owns the one reference.
HalvenmarkResource::Object* BuildEditorIconObject(const EditorIconTable::Model& model,
                                                  HalvenmarkResource::BaseObjectLoaderHandler& handler);
// From the table the program carries; null, with a report, when it does not
// parse.
HalvenmarkResource::Object* BuildEditorIconObject(HalvenmarkResource::BaseObjectLoaderHandler& handler);

} // namespace Halvenmark::Fwd
