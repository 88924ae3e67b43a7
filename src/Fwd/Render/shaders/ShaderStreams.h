// Vertex-stream semantics shared by the engine's effects. Every geometry
// buffer names its streams with these, so a vertex stage reads a stream by
// including this header instead of spelling the semantic itself.
#ifndef HALVENMARK_SHADER_STREAMS_H
#define HALVENMARK_SHADER_STREAMS_H

#define STREAM_COLOR COLOR0
#define STREAM_BLENDINDICES COLOR1
#define STREAM_UV TEXCOORD0
#define STREAM_SMOOTHNORMAL TEXCOORD1
#define STREAM_TIME TEXCOORD2
#define STREAM_WEIGHTS TEXCOORD3
#define STREAM_DIFFUSEUV TEXCOORD4
#define STREAM_INSTANCEDATA0 TEXCOORD5
#define STREAM_INSTANCEDATA1 TEXCOORD6
#define STREAM_INSTANCEDATA2 TEXCOORD7
#define STREAM_TANGENT TANGENT

#endif
