# Checks a shared library against its checked-in ABI list EXPECTED:
# - the defined dynamic symbols are exactly the listed names, each at the
#   version node of MAP (without MAP: unversioned);
# - a listed size marks a data object of that size, no size a function;
# - with HEADER: every listed name is declared there (and data objects have
#   the listed size there too), checked by compiling a probe with C_COMPILER
#   in WORK_DIR.

# The list: NAME or NAME SIZE per line, '#' comments.
file(STRINGS ${EXPECTED} list_lines)
set(expected_names "")
foreach(line IN LISTS list_lines)
  if(line MATCHES "^#" OR line STREQUAL "")
    continue()
  elseif(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)( ([0-9]+))?$")
    list(APPEND expected_names ${CMAKE_MATCH_1})
    set(expected_size_${CMAKE_MATCH_1} "${CMAKE_MATCH_3}")
  else()
    message(FATAL_ERROR "${EXPECTED}: malformed line '${line}'")
  endif()
endforeach()

# The version node: the first "NAME {" of the version script.
set(version_node "")
if(DEFINED MAP)
  file(READ ${MAP} map_text)
  if(NOT map_text MATCHES "(^|\n)([A-Za-z_][A-Za-z0-9_.]*)[ \t]*{")
    message(FATAL_ERROR "${MAP} has no version node")
  endif()
  set(version_node ${CMAKE_MATCH_2})
endif()

# The library: readelf lines "Num: Value Size Type Bind Vis Ndx Name@@VERSION".
execute_process(COMMAND readelf -W --dyn-syms ${LIBRARY}
  OUTPUT_VARIABLE readelf_out RESULT_VARIABLE readelf_rc)
if(NOT readelf_rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" readelf_lines "${readelf_out}")
set(actual_names "")
set(problems "")
foreach(line IN LISTS readelf_lines)
  if(NOT line MATCHES "^ *[0-9]+: [0-9a-f]+ +([0-9]+) ([A-Z]+) +[A-Z]+ +[A-Z]+ +([A-Z0-9]+) ([^ ]+)$")
    continue()
  endif()
  set(size ${CMAKE_MATCH_1})
  set(type ${CMAKE_MATCH_2})
  set(section ${CMAKE_MATCH_3})
  set(versioned ${CMAKE_MATCH_4})
  # Undefined references and the version node's own absolute symbol.
  if(section STREQUAL "UND" OR section STREQUAL "ABS")
    continue()
  endif()
  if(NOT versioned MATCHES "^([^@]+)(@@?(.*))?$")
    continue()
  endif()
  set(name ${CMAKE_MATCH_1})
  if(NOT "${CMAKE_MATCH_3}" STREQUAL "${version_node}")
    list(APPEND problems "${name} is at version '${CMAKE_MATCH_3}', not '${version_node}'")
  endif()
  list(APPEND actual_names ${name})
  if(NOT DEFINED expected_size_${name})
    continue()
  elseif(type STREQUAL "OBJECT")
    if(NOT expected_size_${name} STREQUAL size)
      list(APPEND problems "data object ${name} is ${size} bytes, the list says '${expected_size_${name}}'")
    endif()
  elseif(NOT expected_size_${name} STREQUAL "")
    list(APPEND problems "${name} is a ${type}, the list gives it a data size")
  endif()
endforeach()

set(missing ${expected_names})
if(actual_names)
  list(REMOVE_ITEM missing ${actual_names})
endif()
set(extra ${actual_names})
if(expected_names)
  list(REMOVE_ITEM extra ${expected_names})
endif()
if(missing)
  list(APPEND problems "listed but not exported: ${missing}")
endif()
if(extra)
  list(APPEND problems "exported but not listed: ${extra}")
endif()

# The header: taking each name's address fails to compile when the name is
# not declared; a static assertion compares each data object's size.
if(DEFINED HEADER)
  set(probe "#include \"pelu.h\"\nvoid pelu_abi_probe(void);\nvoid pelu_abi_probe(void) {\n")
  set(size_asserts "")
  foreach(name IN LISTS expected_names)
    string(APPEND probe "  (void)&${name};\n")
    if(NOT expected_size_${name} STREQUAL "")
      string(APPEND size_asserts
        "_Static_assert(sizeof(${name}) == ${expected_size_${name}}, \"${name} is not ${expected_size_${name}} bytes in pelu.h\");\n")
    endif()
  endforeach()
  string(APPEND probe "}\n${size_asserts}")
  file(WRITE ${WORK_DIR}/abi_header_probe.c "${probe}")
  get_filename_component(header_dir ${HEADER} DIRECTORY)
  execute_process(COMMAND ${C_COMPILER} -std=c11 -fsyntax-only -I${header_dir}
      ${WORK_DIR}/abi_header_probe.c
    ERROR_VARIABLE compile_errors RESULT_VARIABLE compile_rc)
  if(NOT compile_rc EQUAL 0)
    list(APPEND problems "listed names missing from pelu.h or of another size there:\n${compile_errors}")
  endif()
endif()

if(problems)
  list(JOIN problems "\n  " report)
  message(FATAL_ERROR "${LIBRARY} differs from ${EXPECTED}:\n  ${report}")
endif()
