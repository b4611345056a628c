# Sources of the application object, the sheet and the pages (target_sources on pelloquin_ui), and the program WizardPelloquin.
target_sources(pelloquin_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/JxPropertySheet.h
  ${CMAKE_CURRENT_LIST_DIR}/JxPropertySheet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MigrateTemplatePage.h
  ${CMAKE_CURRENT_LIST_DIR}/MigrateTemplatePage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModalDialogs.h
  ${CMAKE_CURRENT_LIST_DIR}/ModalDialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageInfo.h
  ${CMAKE_CURRENT_LIST_DIR}/ProcessPage.h
  ${CMAKE_CURRENT_LIST_DIR}/ProcessPage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProgressCtrl.h
  ${CMAKE_CURRENT_LIST_DIR}/ProgressCtrl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StartPage.h
  ${CMAKE_CURRENT_LIST_DIR}/StartPage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TextConversion.h
  ${CMAKE_CURRENT_LIST_DIR}/WizardApp.h
  ${CMAKE_CURRENT_LIST_DIR}/WizardApp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WizardDialogs.h
  ${CMAKE_CURRENT_LIST_DIR}/WizardPage.h
  ${CMAKE_CURRENT_LIST_DIR}/WizardPage.cpp
)
target_link_libraries(pelloquin_ui PUBLIC pelloquin_maintenance pelloquin_migration pelloquin_folderpicker pelloquin_platform)

# The program: a thin main over the library, in the one folder with the
# helper libraries it loads by full path.
add_executable(WizardPelloquin ${CMAKE_CURRENT_LIST_DIR}/WizardMain.cpp)
target_link_libraries(WizardPelloquin PRIVATE pelloquin_ui)
add_dependencies(WizardPelloquin jxw2k boxshift)

# What the program takes from its own folder besides the helper libraries:
# the product settings for template registration and the help page Help
# opens when the compiled help file is not there.
configure_file(${CMAKE_CURRENT_LIST_DIR}/install/Pelloquin.ini ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/Pelloquin.ini COPYONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/help/Pelloquin.htm ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/Pelloquin.htm COPYONLY)

# Renders the pages for the documentation (scripts/screenshots.sh); built
# only when asked for.
add_executable(wizard_screenshots EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/ScreenshotMain.cpp)
target_link_libraries(wizard_screenshots PRIVATE pelloquin_ui)
add_dependencies(wizard_screenshots jxw2k boxshift)

# The wizard's speed against the work it wraps (bench.sh runs it).
if(PELLOQUIN_BENCH)
  add_executable(bench_wizard ${CMAKE_CURRENT_LIST_DIR}/bench/WizardBench.cpp)
  target_link_libraries(bench_wizard PRIVATE pelloquin_ui pelloquin_cli pelloquin_bench_support)
endif()
