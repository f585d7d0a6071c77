# Regenerates the BIG5-HKSCS tables into OUT_DIR and fails unless both files
# equal the committed ones in SOURCE_DIR/encodings byte for byte.
# Usage: cmake -DPYTHON=... -DSOURCE_DIR=... -DOUT_DIR=... -P reproduce_tables.cmake

file(REMOVE_RECURSE "${OUT_DIR}")
execute_process(
    COMMAND "${PYTHON}" "${SOURCE_DIR}/tools/gen_big5hk_tables.py" --out-dir "${OUT_DIR}"
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "gen_big5hk_tables.py failed: ${result}")
endif()

foreach(name big5hk_unicode_tab.h unicode_big5hk_tab_full.cpp)
    execute_process(
        COMMAND "${CMAKE_COMMAND}" -E compare_files
            "${SOURCE_DIR}/encodings/${name}" "${OUT_DIR}/${name}"
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(SEND_ERROR "regenerated ${name} differs from encodings/${name}")
    endif()
endforeach()
