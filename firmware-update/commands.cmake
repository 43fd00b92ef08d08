# The command layer of the update engine: the reader commands of a firmware
# update, exchanged through the application's reader module.
target_sources(kelm_fwengine PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/PaylFwUpdate.cpp)
