# Installation. The program folder <prefix>/lib/pelloquin holds both programs
# with what they take from their own folder: the start-up helper and the
# converter libraries (loaded by full path from there), the product settings
# "Pelloquin.ini" and the help page. <prefix>/bin links to both programs; a
# program started through a link still finds its real folder, since it reads
# its own path from the system with every link resolved.
#
# The command line installs on its own: in a build without the wizard
# (PELLOQUIN_GUI=OFF), and in one where only the command line was built (as
# "./run.sh COMMAND" builds). The wizard's pieces (its link, manual page,
# desktop entry, icons and AppStream metadata) are installed only when the
# wizard itself was, so that no entry ever points at a missing program.
set(PELLOQUIN_INSTALL_FOLDER lib/pelloquin)
set(PELLOQUIN_INSTALL_FILES ${PROJECT_SOURCE_DIR}/src/ui/install)
# The page of the project; the AppStream metadata names it and takes the
# screenshots from below it.
set(PELLOQUIN_HOMEPAGE "https://pelloquin.quorvik.com" CACHE STRING "The project's web page")

install(TARGETS pelloquin RUNTIME DESTINATION ${PELLOQUIN_INSTALL_FOLDER})
if(TARGET WizardPelloquin)
  install(TARGETS WizardPelloquin RUNTIME DESTINATION ${PELLOQUIN_INSTALL_FOLDER} OPTIONAL)
endif()
install(TARGETS jxw2k boxshift LIBRARY DESTINATION ${PELLOQUIN_INSTALL_FOLDER})
install(FILES ${PELLOQUIN_INSTALL_FILES}/Pelloquin.ini ${PROJECT_SOURCE_DIR}/src/ui/help/Pelloquin.htm
        DESTINATION ${PELLOQUIN_INSTALL_FOLDER})

# The shell completion and the scheduled compaction: a systemd user service
# and its weekly timer, off until the user enables the timer. The service
# names the program by its installed path, known only at install time.
install(FILES ${PROJECT_SOURCE_DIR}/docs/pelloquin.bash-completion DESTINATION share/bash-completion/completions
        RENAME pelloquin)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/pelloquin-compact.timer DESTINATION lib/systemd/user)
install(FILES ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION share/doc/pelloquin)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides DESTINATION share/lintian/overrides RENAME pelloquin)

set(PELLOQUIN_WIZARD_ICON_SIZES 16 24 32 48 64 128 256)
set(wizard_file "")
if(TARGET WizardPelloquin)
  set(wizard_file "$<TARGET_FILE:WizardPelloquin>")
endif()
install(CODE "
  # file(INSTALL) puts DESTDIR (the package's staging folder) before the
  # folders it is given; what is written otherwise must name it itself.
  set(prefix \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(installed \"\${CMAKE_INSTALL_PREFIX}\")
  set(folder \"${PELLOQUIN_INSTALL_FOLDER}\")
  set(source \"${PROJECT_SOURCE_DIR}\")
  set(binary \"${PROJECT_BINARY_DIR}\")

  # Manual pages and the package's changelog are installed compressed, as man
  # finds them and as Debian wants them; -n leaves the time out so that two
  # builds give the same bytes.
  function(pelloquin_install_gzipped file folder name)
    set(target \"\${prefix}/\${folder}/\${name}.gz\")
    message(STATUS \"Installing: \${target}\")
    file(MAKE_DIRECTORY \"\${prefix}/\${folder}\")
    execute_process(COMMAND gzip -9n -c \"\${source}/\${file}\" OUTPUT_FILE \"\${target}\" RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR \"gzip could not compress \${source}/\${file}\")
    endif()
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${target}\")
    set(CMAKE_INSTALL_MANIFEST_FILES \"\${CMAKE_INSTALL_MANIFEST_FILES}\" PARENT_SCOPE)
  endfunction()

  function(pelloquin_install_link program)
    file(MAKE_DIRECTORY \"\${prefix}/bin\")
    message(STATUS \"Installing: \${prefix}/bin/\${program} -> ../\${folder}/\${program}\")
    file(CREATE_LINK \"../\${folder}/\${program}\" \"\${prefix}/bin/\${program}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${prefix}/bin/\${program}\")
    set(CMAKE_INSTALL_MANIFEST_FILES \"\${CMAKE_INSTALL_MANIFEST_FILES}\" PARENT_SCOPE)
  endfunction()

  pelloquin_install_link(pelloquin)
  pelloquin_install_gzipped(docs/pelloquin.1 share/man/man1 pelloquin.1)
  pelloquin_install_gzipped(packaging/changelog share/doc/pelloquin changelog)
  file(READ \"\${source}/packaging/pelloquin-compact.service.in\" unit)
  string(REPLACE \"@PELLOQUIN@\" \"\${CMAKE_INSTALL_PREFIX}/bin/pelloquin\" unit \"\${unit}\")
  file(WRITE \"\${binary}/pelloquin-compact.service\" \"\${unit}\")
  file(INSTALL DESTINATION \"\${installed}/lib/systemd/user\" TYPE FILE FILES \"\${binary}/pelloquin-compact.service\")

  if(NOT \"${wizard_file}\" STREQUAL \"\" AND EXISTS \"${wizard_file}\")
    pelloquin_install_link(WizardPelloquin)
    pelloquin_install_gzipped(docs/WizardPelloquin.1 share/man/man1 WizardPelloquin.1)
    file(INSTALL DESTINATION \"\${installed}/share/applications\" TYPE FILE
         FILES \"${PELLOQUIN_INSTALL_FILES}/WizardPelloquin.desktop\")
    file(INSTALL DESTINATION \"\${installed}/share/metainfo\" TYPE FILE
         FILES \"${PROJECT_BINARY_DIR}/com.quorvik.Pelloquin.metainfo.xml\")
    file(INSTALL DESTINATION \"\${installed}/share/icons/hicolor/scalable/apps\" TYPE FILE
         FILES \"${PELLOQUIN_INSTALL_FILES}/pelloquin.svg\")
    foreach(size ${PELLOQUIN_WIZARD_ICON_SIZES})
      file(INSTALL DESTINATION \"\${installed}/share/icons/hicolor/\${size}x\${size}/apps\" TYPE FILE
           FILES \"${PELLOQUIN_INSTALL_FILES}/icons/\${size}/pelloquin.png\")
    endforeach()
  else()
    message(STATUS \"The wizard was not built: installing the command line alone\")
  endif()
")

configure_file(${PROJECT_SOURCE_DIR}/packaging/com.quorvik.Pelloquin.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/com.quorvik.Pelloquin.metainfo.xml @ONLY)
