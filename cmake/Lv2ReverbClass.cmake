# Run after the framework's LV2 step has written the bundle's description: that step names
# every effect only by the base class lv2:Plugin, and this adds the class lv2:ReverbPlugin
# to the plug-in in manifest.ttl and dsp.ttl, so that hosts file it with their reverbs.
#
# Usage: cmake -DBUNDLE=path/to/Name.lv2 -P Lv2ReverbClass.cmake
# Stops the build when a description does not hold the one declaration it expects, so that a
# change in the framework's output cannot drop the class unnoticed. Running it twice is safe.
if(NOT BUNDLE)
    message(FATAL_ERROR "Lv2ReverbClass: no BUNDLE given")
endif()

set(base "\ta lv2:Plugin ;\n")
set(amended "\ta lv2:Plugin , lv2:ReverbPlugin ;\n")
foreach(name manifest.ttl dsp.ttl)
    set(file "${BUNDLE}/${name}")
    if(NOT EXISTS "${file}")
        message(FATAL_ERROR "Lv2ReverbClass: ${file} is missing")
    endif()
    file(READ "${file}" text)
    string(FIND "${text}" "${amended}" done)
    if(NOT done EQUAL -1)
        continue()
    endif()
    string(FIND "${text}" "${base}" first)
    string(FIND "${text}" "${base}" last REVERSE)
    if(first EQUAL -1 OR NOT first EQUAL last)
        message(FATAL_ERROR "Lv2ReverbClass: ${file} does not declare the plug-in's class once as expected")
    endif()
    string(REPLACE "${base}" "${amended}" text "${text}")
    file(WRITE "${file}" "${text}")
endforeach()
