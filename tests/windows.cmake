# The Windows tests: the suites that hold for every system (parsers, tables,
# ranges, the classifier, JSON forms, export bytes, the store on real files,
# the loopback sockets), built with the mingw-w64 toolchain into one program
# and run under Wine (scripts/wine-run.sh) by ctest, one ctest test per suite.
# Whole programs (corvana.exe call and serve, the installer) are tested from
# the Linux side by tests/windows/*.sh.
enable_testing()
find_package(GTest REQUIRED CONFIG)
set(CORVANA_WINDOWS_TEST_SOURCES
  tests/classify/classify_test.cpp
  tests/classify/data_tables_test.cpp
  tests/discovery/host_names_test.cpp
  tests/discovery/mdns_test.cpp
  tests/discovery/parsers_test.cpp
  tests/discovery/probes/parsers_test.cpp
  tests/discovery/probes/snmp_ber_test.cpp
  tests/netcore/arp_helper_test.cpp
  tests/netcore/arp_oui_ports_test.cpp
  tests/netcore/range_test.cpp
  tests/platform/command_line_test.cpp
  tests/platform/portable_test.cpp
  tests/platform/socket_waits_test.cpp
  tests/util/json_strings_test.cpp
  tests/util/path_text_test.cpp
  tests/util/text_test.cpp
  tests/app/export_test.cpp
  tests/scanengine/merge_test.cpp
  tests/scanengine/finalize_test.cpp
  tests/scanengine/store/store_test.cpp)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh)
add_executable(corvana_win_tests ${CORVANA_WINDOWS_TEST_SOURCES} tests/support/data_tables_env.cpp)
set_source_files_properties(tests/support/data_tables_env.cpp tests/classify/data_tables_test.cpp PROPERTIES
  COMPILE_DEFINITIONS "CORVANA_DATA_DIR=\"${CMAKE_SOURCE_DIR}/web/data\"")
target_include_directories(corvana_win_tests PRIVATE tests)
target_link_libraries(corvana_win_tests PRIVATE corvana_core GTest::gtest GTest::gtest_main)

# One ctest test per suite: Wine starts a program in about half a second, too
# slow for one start per case.
set(suites)
foreach(source ${CORVANA_WINDOWS_TEST_SOURCES})
  file(STRINGS ${CMAKE_SOURCE_DIR}/${source} lines REGEX "^TEST(_F|_P)?\\(")
  foreach(line ${lines})
    string(REGEX REPLACE "^TEST(_F|_P)?\\(([A-Za-z0-9_]+),.*" "\\2" suite "${line}")
    list(APPEND suites ${suite})
  endforeach()
endforeach()
list(REMOVE_DUPLICATES suites)
# Suites that start the Linux program, left out of the Windows build.
list(REMOVE_ITEM suites ExportCall)
foreach(suite ${suites})
  add_test(NAME windows.${suite} COMMAND corvana_win_tests --gtest_filter=${suite}.*:*/${suite}.*)
  set_tests_properties(windows.${suite} PROPERTIES LABELS windows TIMEOUT 300)
endforeach()

# The network functions on loopback and on a veth pair of the sandbox, with a
# TLS server on the Linux side (tests/platform/net_fixture.sh).
add_executable(corvana_win_net_tests tests/platform/sockets_test.cpp)
target_link_libraries(corvana_win_net_tests PRIVATE corvana_core GTest::gtest GTest::gtest_main)
add_test(NAME windows.Sockets COMMAND bash ${CMAKE_SOURCE_DIR}/tests/platform/net_fixture.sh
         ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh $<TARGET_FILE:corvana_win_net_tests>)
# Alone: its veth pair would stop the other scripts, which refuse to run
# beside any interface but loopback.
set_tests_properties(windows.Sockets PROPERTIES LABELS windows TIMEOUT 300 RUN_SERIAL TRUE)

# Processes (argument quoting against print_argv.exe), the vendor-tool search
# and the usage report's HTTPS against loopback servers.
add_executable(print_argv tests/windows/print_argv.cpp)
target_link_options(print_argv PRIVATE -municode)
target_link_libraries(print_argv PRIVATE shell32)
add_executable(corvana_win_process_tests tests/windows/process_win_test.cpp)
target_link_libraries(corvana_win_process_tests PRIVATE corvana_core GTest::gtest GTest::gtest_main)
add_dependencies(corvana_win_process_tests print_argv)
add_test(NAME windows.Processes COMMAND bash ${CMAKE_SOURCE_DIR}/tests/windows/run_process_tests.sh)
set_tests_properties(windows.Processes PROPERTIES LABELS windows TIMEOUT 300)

# The installer and the portable zip, made from this build, installed and
# uninstalled silently in a Wine prefix of their own.
add_test(NAME windows.Install COMMAND bash -c "bash scripts/package.sh windows >/dev/null && bash tests/windows/install_test.sh"
         WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(windows.Install PROPERTIES LABELS windows TIMEOUT 600)

# The whole program, from the Linux side (curl, sqlite3, python3).
add_test(NAME windows.program COMMAND bash ${CMAKE_SOURCE_DIR}/tests/windows/program_test.sh $<TARGET_FILE:corvana>)
set_tests_properties(windows.program PROPERTIES LABELS windows TIMEOUT 300)

# The central database's client (corvana.exe central init and push) against a
# PostgreSQL 15 server started on the Linux side (psql, sqlite3, openssl).
add_test(NAME windows.Central COMMAND bash ${CMAKE_SOURCE_DIR}/tests/windows/central_test.sh $<TARGET_FILE:corvana>)
set_tests_properties(windows.Central PROPERTIES LABELS windows TIMEOUT 300)
