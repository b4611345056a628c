# Tests of the application object, the sheet, the pages and the page flow.
add_executable(test_ui_wizard
  ${CMAKE_CURRENT_LIST_DIR}/WizardTestMain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WizardTestSupport.h
  ${CMAKE_CURRENT_LIST_DIR}/WizardTestSupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WizardAppTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SheetTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageFlowTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProcessPageTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MigratePageTest.cpp
)
target_link_libraries(test_ui_wizard PRIVATE pelloquin_ui pelloquin_store pelloquin_converter pelloquin_testsupport Qt6::Test GTest::gtest)
target_compile_definitions(test_ui_wizard PRIVATE PELLOQUIN_CONVERTER_LIBRARY="$<TARGET_FILE:boxshift>")
add_dependencies(test_ui_wizard boxshift)
# Leaving the wizard starts stand-ins for Zarvell ("ZVL"), which every test
# that looks at the real process table would see.
gtest_discover_tests(test_ui_wizard TEST_PREFIX "ui_wizard." DISCOVERY_TIMEOUT 60
                     PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" RESOURCE_LOCK zvl_processes)

# The real program under Xvfb, driven with the keyboard through xdotool, and
# the program as "cmake --install" lays it out.
add_executable(test_ui_wizard_e2e
  ${CMAKE_CURRENT_LIST_DIR}/InstallTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WizardEndToEndTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WizardTestSupport.cpp
)
target_link_libraries(test_ui_wizard_e2e PRIVATE pelloquin_ui pelloquin_store pelloquin_testsupport GTest::gtest_main)
target_compile_definitions(test_ui_wizard_e2e PRIVATE PELLOQUIN_WIZARD_BINARY="$<TARGET_FILE:WizardPelloquin>"
                           PELLOQUIN_LSAN_SUPPRESSIONS="${CMAKE_CURRENT_LIST_DIR}/lsan-suppressions.txt"
                           PELLOQUIN_CMAKE_COMMAND="${CMAKE_COMMAND}" PELLOQUIN_BUILD_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(test_ui_wizard_e2e WizardPelloquin pelloquin jxw2k boxshift)
gtest_discover_tests(test_ui_wizard_e2e TEST_PREFIX "ui_wizard." DISCOVERY_TIMEOUT 60
                     PROPERTIES RESOURCE_LOCK zvl_processes TIMEOUT 180
                                ENVIRONMENT "XDG_STATE_HOME=${CMAKE_CURRENT_BINARY_DIR}/e2e-state")
