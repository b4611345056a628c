# Sources of the custom controls, the dialog-unit geometry and the artwork (target_sources on pelloquin_ui).
# The pictures are Qt resources named ":/<kind>/<number>" (resources/README.md);
# reach them through CArtwork, never by path.
target_sources(pelloquin_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Artwork.h
  ${CMAKE_CURRENT_LIST_DIR}/Artwork.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CheckTreeCtrl.h
  ${CMAKE_CURRENT_LIST_DIR}/CheckTreeCtrl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DialogUnits.h
  ${CMAKE_CURRENT_LIST_DIR}/DialogUnits.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HyperLink.h
  ${CMAKE_CURRENT_LIST_DIR}/HyperLink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PictureCtrl.h
  ${CMAKE_CURRENT_LIST_DIR}/PictureCtrl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TreeColorDelegate.h
  ${CMAKE_CURRENT_LIST_DIR}/TreeColorDelegate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TreeCtrlEx.h
  ${CMAKE_CURRENT_LIST_DIR}/TreeCtrlEx.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resources/artwork.qrc
)
# The tree control fills itself through discovery's tree interface.
target_link_libraries(pelloquin_ui PUBLIC pelloquin_maintenance)
