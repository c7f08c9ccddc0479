# Resource scripts, compiled at build time by lumora_rc.
#
# lumora_add_resources(<target> <script.rc> [INCLUDE_DIRS <dirs...>])
#   Compiles the script into the target (a shared library or a program), where
#   FindResource, LoadString and the version functions find it. One script
#   per target. Files the script names are looked up beside it, then in the
#   target's source folder, the project's include folder and the INCLUDE_DIRS.
#
# lumora_add_resource_library(<name> <script.rc> [INCLUDE_DIRS <dirs...>] [FILE_NAME <file>])
#   A resource library: the compiled resources alone, as the file <file>
#   (default <name>.dll) in the build's module folder. LoadLibrary reads it as
#   data and runs no code. Its path is the target property LUMORA_RESOURCE_FILE.

function(_lumora_compile_resources script mode output)
  cmake_parse_arguments(ARG "" "" "INCLUDE_DIRS" ${ARGN})
  get_filename_component(abs_script ${script} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  # The project's include folder holds what every script may share (the version resource).
  set(include_args -I ${CMAKE_CURRENT_SOURCE_DIR} -I ${PROJECT_SOURCE_DIR}/include)
  foreach(dir ${ARG_INCLUDE_DIRS})
    get_filename_component(abs_dir ${dir} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND include_args -I ${abs_dir})
  endforeach()
  add_custom_command(OUTPUT ${output}
    COMMAND lumora_rc ${include_args} ${mode} ${output} --depfile ${output}.d ${abs_script}
    DEPENDS lumora_rc ${abs_script}
    DEPFILE ${output}.d
    COMMENT "Compiling resource script ${script}"
    VERBATIM)
endfunction()

function(lumora_add_resources target script)
  get_filename_component(stem ${script} NAME_WE)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_${stem}_rc.cpp)
  _lumora_compile_resources(${script} --embed ${output} ${ARGN})
  target_sources(${target} PRIVATE ${output})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    # A program's resources are found through its dynamic symbols.
    target_link_options(${target} PRIVATE "LINKER:--export-dynamic-symbol=lumora_resource_directory")
  endif()
endfunction()

function(lumora_add_resource_library name script)
  cmake_parse_arguments(ARG "" "FILE_NAME" "INCLUDE_DIRS" ${ARGN})
  if(NOT ARG_FILE_NAME)
    set(ARG_FILE_NAME ${name}.dll)
  endif()
  set(dir ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
  if(NOT dir)
    set(dir ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set(output ${dir}/${ARG_FILE_NAME})
  _lumora_compile_resources(${script} --library ${output} INCLUDE_DIRS ${ARG_INCLUDE_DIRS})
  add_custom_target(${name} ALL DEPENDS ${output})
  set_target_properties(${name} PROPERTIES LUMORA_RESOURCE_FILE ${output})
endfunction()
