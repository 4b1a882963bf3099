# LIBRARY is libpelu-label.so.1.0.0 with soname libpelu-label.so.1; LINK is
# libpelu-label.so.
get_filename_component(real_name ${LIBRARY} NAME)
get_filename_component(link_name ${LINK} NAME)
if(NOT real_name STREQUAL "libpelu-label.so.1.0.0" OR
   NOT link_name STREQUAL "libpelu-label.so")
  message(FATAL_ERROR "unexpected file names: ${real_name}, ${link_name}")
endif()
execute_process(COMMAND readelf -d ${LIBRARY} OUTPUT_VARIABLE dyn)
if(NOT dyn MATCHES "Library soname: \\[libpelu-label\\.so\\.1\\]")
  message(FATAL_ERROR "soname is not libpelu-label.so.1:\n${dyn}")
endif()
