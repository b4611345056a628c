# Installation. The program folder <prefix>/lib/pelloquin holds both programs
# with what they take from their own folder: the start-up helper and the
# converter libraries (loaded by full path from there), the product settings
# "Pelloquin.ini" and the help page. <prefix>/bin links to both programs; a
# program started through a link still finds its real folder, since it reads
# its own path from the system with every link resolved. A desktop finds the
# wizard through its .desktop file and icon.
set(PELLOQUIN_INSTALL_FOLDER lib/pelloquin)
set(PELLOQUIN_INSTALL_FILES ${PROJECT_SOURCE_DIR}/src/ui/install)

install(TARGETS WizardPelloquin pelloquin RUNTIME DESTINATION ${PELLOQUIN_INSTALL_FOLDER})
install(TARGETS jxw2k boxshift LIBRARY DESTINATION ${PELLOQUIN_INSTALL_FOLDER})
install(FILES ${PELLOQUIN_INSTALL_FILES}/Pelloquin.ini ${PROJECT_SOURCE_DIR}/src/ui/help/Pelloquin.htm
        DESTINATION ${PELLOQUIN_INSTALL_FOLDER})
install(FILES ${PELLOQUIN_INSTALL_FILES}/WizardPelloquin.desktop DESTINATION share/applications)
install(FILES ${PELLOQUIN_INSTALL_FILES}/pelloquin.svg DESTINATION share/icons/hicolor/scalable/apps)
install(CODE "
  set(folder \"${PELLOQUIN_INSTALL_FOLDER}\")
  set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(MAKE_DIRECTORY \"\${bin}\")
  foreach(program WizardPelloquin pelloquin)
    message(STATUS \"Installing: \${bin}/\${program} -> ../\${folder}/\${program}\")
    file(CREATE_LINK \"../\${folder}/\${program}\" \"\${bin}/\${program}\" SYMBOLIC)
  endforeach()
")
# The command line's manual page and its bash completion.
install(FILES ${PROJECT_SOURCE_DIR}/docs/pelloquin.1 DESTINATION share/man/man1)
install(FILES ${PROJECT_SOURCE_DIR}/docs/pelloquin.bash-completion DESTINATION share/bash-completion/completions
        RENAME pelloquin)
