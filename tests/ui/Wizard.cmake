# A small installation and the wizard's services, built once for both programs.
add_library(pelloquin_wizard_testsupport STATIC ${CMAKE_CURRENT_LIST_DIR}/WizardTestSupport.cpp)
target_include_directories(pelloquin_wizard_testsupport PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(pelloquin_wizard_testsupport PUBLIC pelloquin_ui pelloquin_store pelloquin_testsupport)

# Tests of the application object, the sheet, the pages and the page flow.
add_executable(test_ui_wizard
  ${CMAKE_CURRENT_LIST_DIR}/WizardTestMain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WizardAppTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SheetTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageFlowTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProcessPageTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MigratePageTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KeyboardAndReaderTest.cpp
)
target_link_libraries(test_ui_wizard PRIVATE pelloquin_wizard_testsupport pelloquin_converter Qt6::Test GTest::gtest)
target_compile_definitions(test_ui_wizard PRIVATE PELLOQUIN_CONVERTER_LIBRARY="$<TARGET_FILE:boxshift>")
add_dependencies(test_ui_wizard boxshift)
pelloquin_add_test_program(test_ui_wizard ui_wizard SHARDS 2 ENVIRONMENT QT_QPA_PLATFORM=offscreen)

# The real program under Xvfb, driven with the keyboard through xdotool, and
# the program as "cmake --install" lays it out.
add_executable(test_ui_wizard_e2e
  ${CMAKE_CURRENT_LIST_DIR}/InstallTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WizardEndToEndTest.cpp
)
target_link_libraries(test_ui_wizard_e2e PRIVATE pelloquin_wizard_testsupport GTest::gtest_main)
target_compile_definitions(test_ui_wizard_e2e PRIVATE PELLOQUIN_WIZARD_BINARY="$<TARGET_FILE:WizardPelloquin>"
                           PELLOQUIN_LSAN_SUPPRESSIONS="${CMAKE_CURRENT_LIST_DIR}/lsan-suppressions.txt"
                           PELLOQUIN_CMAKE_COMMAND="${CMAKE_COMMAND}" PELLOQUIN_BUILD_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(test_ui_wizard_e2e WizardPelloquin pelloquin jxw2k boxshift)
pelloquin_add_test_program(test_ui_wizard_e2e ui_wizard_e2e TIMEOUT 300
                           ENVIRONMENT "XDG_STATE_HOME=${CMAKE_CURRENT_BINARY_DIR}/e2e-state")
