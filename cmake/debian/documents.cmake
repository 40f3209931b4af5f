# Run by cpack once the packages' files are staged: each Debian package gets
# /usr/share/doc/<package> with the copyright file and the Debian changelog,
# compressed as dpkg's tools do it (gzip -9n, no name or time in the header,
# so that the same sources give the same bytes).
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER "${component}" upper)
  set(package "${CPACK_DEBIAN_${upper}_PACKAGE_NAME}")
  set(doc "${CPACK_TEMPORARY_DIRECTORY}/${component}/usr/share/doc/${package}")
  file(MAKE_DIRECTORY "${doc}")
  file(COPY_FILE "${CPACK_ZEMBRA_DEBIAN_COPYRIGHT}" "${doc}/copyright")
  execute_process(COMMAND gzip -9nc "${CPACK_ZEMBRA_DEBIAN_CHANGELOG}"
                  OUTPUT_FILE "${doc}/changelog.Debian.gz" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip could not compress ${CPACK_ZEMBRA_DEBIAN_CHANGELOG}")
  endif()
endforeach()

# The tag that lintian gives a first upload to Debian's archive that closes
# no bug (its request to package, an ITP): these packages are made by Zembra
# itself, not uploaded there, so there is no such bug to close.
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER "${component}" upper)
  set(package "${CPACK_DEBIAN_${upper}_PACKAGE_NAME}")
  file(WRITE "${CPACK_TEMPORARY_DIRECTORY}/${component}/usr/share/lintian/overrides/${package}"
       "# Made by the upstream project, not uploaded to Debian: no ITP to close.\n"
       "${package}: initial-upload-closes-no-bugs\n")
endforeach()
