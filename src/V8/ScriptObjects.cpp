#include "V8/ScriptObjects.h"

namespace Halvenmark::V8 {

// The objects have no functions or accessors yet: each answers undefined.

void FillDocumentTemplate(v8::Isolate* /*isolate*/, v8::Local<v8::ObjectTemplate> /*objectTemplate*/) {}

void FillLayerTemplate(v8::Isolate* /*isolate*/, v8::Local<v8::ObjectTemplate> /*objectTemplate*/) {}

void FillResourceTemplate(v8::Isolate* /*isolate*/, v8::Local<v8::ObjectTemplate> /*objectTemplate*/) {}

void FillUpdateContextTemplate(v8::Isolate* /*isolate*/, v8::Local<v8::ObjectTemplate> /*objectTemplate*/) {}

} // namespace Halvenmark::V8
