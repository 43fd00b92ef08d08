# The Kermit packets of the WLAN-module transfer and the walker over
# barcode-engine firmware files.
target_sources(kelm_fwformats PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KermitFilePackets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZebraFwFile.cpp)
