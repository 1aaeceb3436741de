# Version and build date for the about box: `git describe` of the checkout, else the project version. The
# BrisoletteVersion target asks git at every build and rewrites its one small source only when the text
# changed, so a commit rebuilds that file and relinks, and nothing else.
find_program(GIT_PROGRAM git)
if(TARGET KorvelPodcast)
  set(version_source ${CMAKE_BINARY_DIR}/generated/StudioVersion.cpp)
  add_custom_target(BrisoletteVersion
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUTPUT=${version_source}
            -DPROJECT_VERSION=${PROJECT_VERSION} -DGIT_PROGRAM=${GIT_PROGRAM}
            -P ${PROJECT_SOURCE_DIR}/cmake/BuildVersion.cmake
    BYPRODUCTS ${version_source} VERBATIM)
  target_sources(KorvelPodcast PRIVATE ${version_source})
  set_source_files_properties(${version_source} TARGET_DIRECTORY KorvelPodcast PROPERTIES
    GENERATED ON SKIP_UNITY_BUILD_INCLUSION ON)
  add_dependencies(KorvelPodcast BrisoletteVersion)
endif()

# ---- `cmake --install`: the studio as a desktop app ----
# The app finds its helpers (Wendmoor, Ferrowick, Narrelle, BlackFrame.mov) beside its executable and its
# pictures and guide in ../share/brisolette/ from there, so all of it lies in one program folder,
# lib/brisolette/, and bin/BrisolettePro is a link to the program (the app resolves /proc/self/exe).
include(GNUInstallDirs)
set(BRISOLETTE_APP_DIR ${CMAKE_INSTALL_LIBDIR}/brisolette)
if(TARGET BrisolettePro)
  install(TARGETS BrisolettePro RUNTIME DESTINATION ${BRISOLETTE_APP_DIR}/bin)
  foreach(helper Wendmoor Ferrowick Narrelle whisper-words)
    if(TARGET ${helper})
      install(TARGETS ${helper} RUNTIME DESTINATION ${BRISOLETTE_APP_DIR}/bin)
    endif()
  endforeach()
  install(FILES ${CMAKE_BINARY_DIR}/bin/BlackFrame.mov DESTINATION ${BRISOLETTE_APP_DIR}/bin)
  # The Node.js speech and language model helpers with the bindings scripts/setup put beside them; the app
  # takes ../Helpers beside its program before the checkout's.
  # node-llama-cpp carries llama.cpp's sources for builds of its own, which the prebuilt binaries never need;
  # smart-whisper's whisper.cpp sources and objects stay behind its built binding likewise (its licence goes along).
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/Helpers/Transcriber ${PROJECT_SOURCE_DIR}/Helpers/LanguageModel
          DESTINATION ${BRISOLETTE_APP_DIR}/Helpers
          PATTERN "gitRelease.bundle" EXCLUDE
          REGEX "/smart-whisper/(src|build/Release/obj\\.target|whisper\\.cpp/[^L][^/]*)$" EXCLUDE)
  install(FILES ${PROJECT_SOURCE_DIR}/Resources/LoadingScreen.jpg ${PROJECT_SOURCE_DIR}/Resources/ZB_LogoWH.png
                ${PROJECT_SOURCE_DIR}/docs/USER-GUIDE.md
          DESTINATION ${BRISOLETTE_APP_DIR}/share/brisolette)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/images DESTINATION ${BRISOLETTE_APP_DIR}/share/brisolette)

  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install)
  file(CREATE_LINK ../${BRISOLETTE_APP_DIR}/bin/BrisolettePro ${CMAKE_BINARY_DIR}/install/BrisolettePro SYMBOLIC)
  install(FILES ${CMAKE_BINARY_DIR}/install/BrisolettePro DESTINATION ${CMAKE_INSTALL_BINDIR})

  # The entry names the program by its installed path: ~/.local/bin is not on every PATH.
  install(CODE "
    set(BRISOLETTE_EXEC \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/BrisolettePro\")
    configure_file(${PROJECT_SOURCE_DIR}/Resources/desktop/brisolette-pro.desktop.in
                   ${CMAKE_BINARY_DIR}/install/brisolette-pro.desktop @ONLY)
    file(INSTALL ${CMAKE_BINARY_DIR}/install/brisolette-pro.desktop
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")")
  install(FILES ${PROJECT_SOURCE_DIR}/Resources/desktop/brisolette-pro.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)

  # Icons: the word mark on the studio's dark ground, drawn at build time.
  find_program(CONVERT_PROGRAM convert)
  if(CONVERT_PROGRAM)
    set(icon_files)
    foreach(size 48 128 256)
      math(EXPR mark "${size} * 7 / 8")
      set(icon ${CMAKE_BINARY_DIR}/install/icons/${size}x${size}/brisolette-pro.png)
      add_custom_command(OUTPUT ${icon}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/install/icons/${size}x${size}
        COMMAND ${CONVERT_PROGRAM} -size ${size}x${size} "xc:#16181c"
                "(" ${PROJECT_SOURCE_DIR}/Resources/ZB_LogoWH.png -resize ${mark}x ")"
                -gravity center -compose screen -composite PNG32:${icon}
        DEPENDS ${PROJECT_SOURCE_DIR}/Resources/ZB_LogoWH.png VERBATIM)
      list(APPEND icon_files ${icon})
      install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
    add_custom_target(BrisoletteIcons ALL DEPENDS ${icon_files})
  else()
    message(STATUS "convert (imagemagick) not found: the install has no icons")
  endif()

  # A prefix install (not a package's staging folder) refreshes the desktop's caches itself; dpkg's
  # triggers do it for the package.
  install(CODE "
    if(NOT DEFINED ENV{DESTDIR} OR \"\$ENV{DESTDIR}\" STREQUAL \"\")
      find_program(_mime update-mime-database)
      find_program(_desktop update-desktop-database)
      if(_mime)
        execute_process(COMMAND \${_mime} \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/mime\")
      endif()
      if(_desktop)
        execute_process(COMMAND \${_desktop} \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")
      endif()
    endif()")
endif()

# ---- scripts/package: a .deb through CPack ----
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brisolette-pro)
set(CPACK_PACKAGE_VENDOR "Korvel Brenhal")
set(CPACK_PACKAGE_CONTACT "Korvel Brenhal Studio <studio@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Studio für gesprochene Podcasts")
# "1.0 Beta 1" as Debian writes a pre-release, "1.0~beta1", which sorts before the final "1.0".
string(TOLOWER "${BRISOLETTE_RELEASE_STAGE}" stage)
string(REPLACE " " "" stage "${stage}")
if(stage)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION}~${stage})
else()
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
# scripts/setup's runtime packages (the libraries' runtime names, which dpkg-shlibdeps would find too, and
# the programs the app starts); scripts/package passes them in.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${BRISOLETTE_DEB_DEPENDS}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
include(CPack)
