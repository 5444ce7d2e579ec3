# Windows: the runnable program folder (<build>/Tessarin) and the installer made from it.

set(resources ${PROJECT_SOURCE_DIR}/resources)
set(generated ${CMAKE_CURRENT_BINARY_DIR}/generated)
# The program folder's own settings: the hot folder and the virtual printer's sessions inside the
# folder the service runs from.
set(TESSARIN_HOT_FOLDER hot)
configure_file(${resources}/program/Tessarin.ini.in ${generated}/Tessarin.ini @ONLY)
set(TESSARIN_VP_OUTPUT VirtualPrinterOutput)
configure_file(${resources}/program/VirtualPrinter.ini.in ${generated}/VirtualPrinter.ini @ONLY)

set(TESSARIN_PROGRAM_FOLDER ${PROJECT_BINARY_DIR}/Tessarin)
set(programs Tessarin tessarind tessarin-makejob tessarin-inspect Korinstal VirtualPrinter VirtualPrinterSetting)
add_custom_target(windows_program_folder ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TESSARIN_PROGRAM_FOLDER}/Language
  COMMAND ${CMAKE_COMMAND} -E copy_if_different
          $<TARGET_FILE:Tessarin> $<TARGET_FILE:tessarind> $<TARGET_FILE:tessarin-makejob>
          $<TARGET_FILE:tessarin-inspect> $<TARGET_FILE:Korinstal> $<TARGET_FILE:VirtualPrinter>
          $<TARGET_FILE:VirtualPrinterSetting> ${generated}/Tessarin.ini ${generated}/VirtualPrinter.ini
          ${resources}/program/vkconfig.ini ${TESSARIN_PROGRAM_FOLDER}/
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${resources}/Language/chinese.ini
          ${resources}/Language/english.ini ${resources}/Language/Language.ini ${TESSARIN_PROGRAM_FOLDER}/Language/
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${resources}/program/Align ${TESSARIN_PROGRAM_FOLDER}/Align
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${resources}/program/Config ${TESSARIN_PROGRAM_FOLDER}/Config
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${resources}/web ${TESSARIN_PROGRAM_FOLDER}/web
  # What is shipped goes without its debug information and symbol tables (the build's own copies keep them).
  COMMAND ${CMAKE_STRIP} --strip-all ${TESSARIN_PROGRAM_FOLDER}/*.exe ${TESSARIN_PROGRAM_FOLDER}/*.dll
  DEPENDS ${programs}
  COMMENT "The program folder ${TESSARIN_PROGRAM_FOLDER}")

# The installer: an NSIS setup program made from the program folder.
find_program(MAKENSIS makensis)
if(MAKENSIS)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(arch x64)
  else()
    set(arch x86)
  endif()
  set(installer ${PROJECT_BINARY_DIR}/Tessarin-${PROJECT_VERSION}-${arch}-setup.exe)
  add_custom_target(windows_installer ALL
    COMMAND ${MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION} -DARCH=${arch} -DOUTFILE=${installer}
            -DPROGRAM_FOLDER=${TESSARIN_PROGRAM_FOLDER} ${CMAKE_CURRENT_SOURCE_DIR}/Tessarin.nsi
    DEPENDS windows_program_folder ${CMAKE_CURRENT_SOURCE_DIR}/Tessarin.nsi
    COMMENT "The installer ${installer}")
endif()
