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
