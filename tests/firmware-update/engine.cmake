# The worker of the update engine and the module over it, against the
# simulated reader. Each part registers its programs from a file of its own.
foreach(_part module readerstate reconnect upload run controllers rfc peripherals verify endtoend waits)
  include(${CMAKE_CURRENT_LIST_DIR}/engine_${_part}.cmake OPTIONAL)
endforeach()
