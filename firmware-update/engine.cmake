# The worker of the update engine and the module over it: the operations and
# their thread, the reader handling, the reconnects, the image upload and
# the version reports; the bodies of the verify and update runs.
target_sources(kelm_fwengine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FwUpdateModule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FwUpdateThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FwUpdateControllerType.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FwUpdateVerify.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FwUpdateRun.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FwUpdateRfcProcedures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FwUpdateControllerProcedures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FwUpdatePeripheralProcedures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FwUpdateReaderState.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FwUpdateReconnect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FwUpdateUpload.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FwUpdateVersionReports.cpp)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/FwUpdateModule.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kelm)
