# Install rules and the ZIP package for Windows. Each build tree installs its
# own architecture's binaries into x86/ or x64/ and the shared files (header,
# IDL, C# declarations, examples, scripts, README) at the top. A tree configured with
# NORV_PACKAGE_WITH=<the other architecture's build tree> packs both trees
# into one archive with "cpack" (scripts/package.sh does all of it).
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(NORV_ARCH_DIR x64)
else()
  set(NORV_ARCH_DIR x86)
endif()

# The product's install rules, run from the top-level list once every target
# exists.
function(norv_install_rules)
  install(TARGETS NorvAudioWriter RUNTIME DESTINATION ${NORV_ARCH_DIR}
          LIBRARY DESTINATION ${NORV_ARCH_DIR})
  install(TARGETS norvrecord RUNTIME DESTINATION ${NORV_ARCH_DIR})
  install(FILES ${NORV_TYPELIB} DESTINATION ${NORV_ARCH_DIR})
  install(FILES ${PROJECT_SOURCE_DIR}/include/NorvAudioWriter.h DESTINATION include)
  install(FILES ${PROJECT_SOURCE_DIR}/idl/NorvAudioWriter.idl DESTINATION idl)
  install(FILES ${PROJECT_SOURCE_DIR}/dotnet/NorvAudioWriter.cs DESTINATION dotnet)
  # The examples as sources: each builds on its own from the package's folders.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION examples
          FILES_MATCHING PATTERN "*.cpp" PATTERN "*.cs" PATTERN "*.txt")
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/register.cmd
                ${PROJECT_SOURCE_DIR}/packaging/unregister.cmd
                ${PROJECT_SOURCE_DIR}/packaging/README.txt
          DESTINATION .)
endfunction()

set(NORV_PACKAGE_WITH "" CACHE PATH
    "Build tree of the other architecture, packed into the same archive")

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME NorvAudioWriter)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME NorvAudioWriter-${PROJECT_VERSION}-windows)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "KA Audio Writer DirectShow filter")
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/")
if(NORV_PACKAGE_WITH)
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${NORV_PACKAGE_WITH};${PROJECT_NAME};ALL;/")
endif()
include(CPack)
