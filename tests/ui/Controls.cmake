# Tests of the custom controls and the artwork.
add_executable(test_ui_controls
  ${CMAKE_CURRENT_LIST_DIR}/ControlsTestMain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ControlsTestSupport.h
  ${CMAKE_CURRENT_LIST_DIR}/ControlsTestSupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ArtworkTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DialogUnitsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HyperLinkTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PictureCtrlTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TreeCtrlTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fixtures/controls-fixtures.qrc
)
set_target_properties(test_ui_controls PROPERTIES AUTOMOC ON AUTORCC ON)
target_link_libraries(test_ui_controls PRIVATE pelloquin_ui pelloquin_testsupport pelloquin_faultenvs Qt6::Test GTest::gtest)
pelloquin_add_test_program(test_ui_controls ui_controls ENVIRONMENT QT_QPA_PLATFORM=offscreen)
