# cmake -DFILE=path -DLIMIT=bytes -P check_size.cmake: fails when FILE is larger than LIMIT.
file(SIZE ${FILE} size)
if(size GREATER LIMIT)
  message(FATAL_ERROR "${FILE} is ${size} bytes, over its size goal of ${LIMIT} bytes")
endif()
message(STATUS "${FILE}: ${size} bytes (goal ${LIMIT})")
