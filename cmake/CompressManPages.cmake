# SPDX-License-Identifier: MIT
# Run by CPack on its staging folder before it makes the package: Debian wants manual pages
# compressed with gzip -9n (no name, no time stamp), and the install rules install them plain.
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_DIRECTORY}/*/share/man/man[1-9]/*.[1-9]")
foreach(page ${pages})
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip failed on ${page}")
  endif()
endforeach()
