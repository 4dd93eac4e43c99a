# Every outside library comes from a Debian package that scripts/setup installs.

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(fmt REQUIRED)

if(BRANNIC_TESTS)
    find_package(GTest REQUIRED)
endif()
if(BRANNIC_BENCH)
    find_package(benchmark REQUIRED)
endif()
