# Runs the generator on a copy of the mapping data with one value changed
# (9EE5 given the later edition's U+27F2E) and fails unless the generator
# refuses it for its SHA-256 and writes no table.
# Usage: cmake -DPYTHON=... -DSOURCE_DIR=... -DWORK_DIR=... -P refuse_changed_data.cmake

file(REMOVE_RECURSE "${WORK_DIR}")
file(READ "${SOURCE_DIR}/tools/data/big5hkscs2004.txt" data)
string(REPLACE "\n9EE5 47B6\n" "\n9EE5 27F2E\n" changed "${data}")
if(changed STREQUAL data)
    message(FATAL_ERROR "the line 9EE5 47B6 is not in the data file")
endif()
file(WRITE "${WORK_DIR}/changed.txt" "${changed}")

execute_process(
    COMMAND "${PYTHON}" "${SOURCE_DIR}/tools/gen_big5hk_tables.py"
        --data "${WORK_DIR}/changed.txt" --out-dir "${WORK_DIR}/out"
    RESULT_VARIABLE result
    ERROR_VARIABLE errors)
if(result EQUAL 0)
    message(FATAL_ERROR "gen_big5hk_tables.py accepted changed mapping data")
endif()
if(NOT errors MATCHES "changed.txt has SHA-256 [0-9a-f]+, expected [0-9a-f]+")
    message(FATAL_ERROR "gen_big5hk_tables.py failed without naming the SHA-256:\n${errors}")
endif()
if(EXISTS "${WORK_DIR}/out")
    message(FATAL_ERROR "gen_big5hk_tables.py wrote output for refused data")
endif()
