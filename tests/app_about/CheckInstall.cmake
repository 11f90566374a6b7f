cmake_minimum_required(VERSION 3.25)

# Installs the build BUILD_DIR into the fresh prefix PREFIX, lists what was
# installed and checks it: the program, its read-me in the documentation
# folder, its desktop entry and its icon where a desktop looks for them, and
# nothing else.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE Result OUTPUT_VARIABLE Output ERROR_VARIABLE Output)
if(NOT Result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${Result}):\n${Output}")
endif()

file(GLOB_RECURSE Installed LIST_DIRECTORIES false RELATIVE ${PREFIX} ${PREFIX}/*)
list(SORT Installed)
list(JOIN Installed "\n  " Listing)
message(STATUS "Installed under ${PREFIX}:\n  ${Listing}")

set(Expected
  bin/Sonorelle
  share/applications/sonorelle.desktop
  share/doc/sonorelle/a_lire.txt
  share/icons/hicolor/scalable/apps/sonorelle.svg)
if(NOT Installed STREQUAL Expected)
  list(JOIN Expected "\n  " ExpectedListing)
  message(FATAL_ERROR "Expected exactly:\n  ${ExpectedListing}")
endif()

# The program can be run: it starts without a display and says why it stops.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                        --unset=QT_QPA_PLATFORM ${PREFIX}/bin/Sonorelle
                RESULT_VARIABLE Result OUTPUT_VARIABLE Output ERROR_VARIABLE Output)
if(NOT Result EQUAL 1 OR NOT Output MATCHES "affichage")
  message(FATAL_ERROR "The installed program did not run as expected (${Result}):\n${Output}")
endif()

# The desktop entry starts that program and shows that icon.
file(STRINGS ${PREFIX}/share/applications/sonorelle.desktop Entry)
foreach(Line "[Desktop Entry]" "Type=Application" "Exec=Sonorelle" "Icon=sonorelle")
  if(NOT Line IN_LIST Entry)
    message(FATAL_ERROR "The desktop entry lacks the line ${Line}")
  endif()
endforeach()
find_program(DesktopFileValidate desktop-file-validate)
if(DesktopFileValidate)
  execute_process(COMMAND ${DesktopFileValidate} ${PREFIX}/share/applications/sonorelle.desktop
                  RESULT_VARIABLE Result OUTPUT_VARIABLE Output ERROR_VARIABLE Output)
  if(NOT Result EQUAL 0)
    message(FATAL_ERROR "desktop-file-validate:\n${Output}")
  endif()
endif()
