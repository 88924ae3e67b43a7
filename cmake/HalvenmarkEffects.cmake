# Compiles effect files at build time into our blob and embeds each into the
# target under a name, for EffectHolder::LoadEmbedded and EmbeddedEffects,
# and as Halvenmark::EmbeddedEffectBlob::k<Name> and k<Name>Size (the name
# with other characters than letters and digits as '_'), which code inside
# the engine library uses so that static links keep the blob. The compiler
# that runs is built without the engine library, so the library's own
# folders can embed effects:
#   hm_embed_effects(target [INCLUDE_DIRS dir...] [DEFINES NAME=VALUE...]
#                    EFFECTS Name1 path/One.fx Name2 path/Two.fx ...)
# Paths are relative to the calling folder. A file listed in DEPENDS makes
# the effects compile again when it changes (the includes they read).
function(hm_embed_effects target)
  cmake_parse_arguments(ARG "" "" "INCLUDE_DIRS;DEFINES;EFFECTS;DEPENDS" ${ARGN})
  list(LENGTH ARG_EFFECTS count)
  math(EXPR odd "${count} % 2")
  if(odd)
    message(FATAL_ERROR "hm_embed_effects: EFFECTS takes name and file pairs")
  endif()
  set(options "")
  foreach(dir ${ARG_INCLUDE_DIRS})
    get_filename_component(dir "${dir}" ABSOLUTE)
    list(APPEND options -I "${dir}/")
  endforeach()
  foreach(define ${ARG_DEFINES})
    list(APPEND options -D "${define}")
  endforeach()
  set(index 0)
  while(index LESS count)
    list(GET ARG_EFFECTS ${index} name)
    math(EXPR next "${index} + 1")
    list(GET ARG_EFFECTS ${next} file)
    get_filename_component(file "${file}" ABSOLUTE)
    set(output "${CMAKE_CURRENT_BINARY_DIR}/embedded_effects/${name}.cpp")
    add_custom_command(
      OUTPUT "${output}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/embedded_effects"
      COMMAND hm_effectc_build --name ${name} --cpp "${output}" ${options} "${file}"
      DEPENDS hm_effectc_build "${file}" ${ARG_DEPENDS}
      COMMENT "Compiling effect ${name}"
      VERBATIM)
    target_sources(${target} PRIVATE "${output}")
    math(EXPR index "${index} + 2")
  endwhile()
endfunction()

# Embeds effect files as HLSL text, for effects the program compiles when it
# first needs them: each NAME becomes `extern const char kNameSource[]` in
# namespace Halvenmark::EmbeddedEffectText (declare it where it is used).
#   hm_embed_effect_text(target NAME1 path/One.fx NAME2 path/Two.fx ...)
function(hm_embed_effect_text target)
  list(LENGTH ARGN count)
  set(index 0)
  while(index LESS count)
    list(GET ARGN ${index} name)
    math(EXPR next "${index} + 1")
    list(GET ARGN ${next} file)
    get_filename_component(file "${file}" ABSOLUTE)
    set(output "${CMAKE_CURRENT_BINARY_DIR}/effect_text/${name}.cpp")
    add_custom_command(
      OUTPUT "${output}"
      COMMAND ${CMAKE_COMMAND} -DNAME=${name} -DINPUT=${file} -DOUTPUT=${output}
              -P "${PROJECT_SOURCE_DIR}/cmake/EmbedEffectText.cmake"
      DEPENDS "${file}" "${PROJECT_SOURCE_DIR}/cmake/EmbedEffectText.cmake"
      COMMENT "Embedding effect text ${name}"
      VERBATIM)
    target_sources(${target} PRIVATE "${output}")
    math(EXPR index "${index} + 2")
  endwhile()
endfunction()
