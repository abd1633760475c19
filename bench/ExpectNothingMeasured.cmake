# cmake -DBENCHMARK=<binary> -P ExpectNothingMeasured.cmake
# Passes when the benchmark exits with an error status and says which runs measured nothing.
execute_process(COMMAND ${BENCHMARK} --benchmark_min_time=0.001
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(status EQUAL 0)
  message(FATAL_ERROR "the benchmark measured nothing but exited with status 0")
endif()
if(NOT err MATCHES "measured nothing: ")
  message(FATAL_ERROR "the benchmark failed (${status}) without naming the runs that measured nothing")
endif()
